#include "audio/input/sound_file_errors.hpp"

#include <fcntl.h>
#include <sndfile.h>
#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <mutex>

namespace tarnu::audio {

namespace {

bool has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// libsndfile's text without its "Error : " and "Error in WAV/W64/RF64 file. "
// prefixes and its final period, starting in lower case.
std::string detail(std::string m) {
    for (const char* prefix : {"Error : ", "Error in WAV/W64/RF64 file. ", "Error in WAV file. "})
        if (m.rfind(prefix, 0) == 0) m.erase(0, std::string(prefix).size());
    while (!m.empty() && (m.back() == '.' || m.back() == ' ' || m.back() == '\n')) m.pop_back();
    if (m.size() > 1 && std::isupper(static_cast<unsigned char>(m[0])) &&
        std::islower(static_cast<unsigned char>(m[1])))
        m[0] = static_cast<char>(std::tolower(static_cast<unsigned char>(m[0])));
    return m;
}

const char* const READABLE = "WAV, FLAC, AIFF, Ogg, MP3, ...";

}  // namespace

std::string open_failure(int code, const std::string& message) {
    // The file exists and is a regular file (checked before it was opened):
    // these texts come from a header that leads the reader past the end.
    if (has(message, "does not exist") || has(message, "regular file") || has(message, "no data could be read"))
        return std::string("damaged or cut short: no sound can be read from it");
    if (code == SF_ERR_UNRECOGNISED_FORMAT || has(message, "unimplemented format") || has(message, "unknown format"))
        return std::string("not a recording in a form that can be read (") + READABLE + "), or its header is damaged";
    if (code == SF_ERR_UNSUPPORTED_ENCODING || has(message, "nsupported"))
        return "its sound is coded in a way that cannot be read (" + detail(message) + ")";
    if (code == SF_ERR_SYSTEM) return "read error (" + detail(message) + ")";
    return "its header is damaged (" + detail(message) + ")";
}

std::string read_failure(const std::string& message, double seconds) {
    char at[32];
    std::snprintf(at, sizeof at, "%.1f", seconds);
    return std::string("the sound data is damaged about ") + at + " s into the recording (" + detail(message) + ")";
}

// Standard error is one for the whole process, and recordings are read on
// several threads at once: the first guard in sends it to /dev/null, the
// last one out gives it back. (Each saving and restoring it on its own, an
// earlier guard's end would restore it under a later one, and the later
// one's end would leave it at /dev/null for good.)
namespace {
std::mutex guard_mutex;
int guards = 0;
int saved_stderr = -1;
}  // namespace

LibraryNoiseGuard::LibraryNoiseGuard(bool active) : active_(active) {
    if (!active_) return;
    std::lock_guard lock(guard_mutex);
    if (guards++ > 0) return;
    std::fflush(stderr);
    const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (null < 0) return;
    saved_stderr = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
    if (saved_stderr >= 0 && ::dup2(null, STDERR_FILENO) < 0) {
        ::close(saved_stderr);
        saved_stderr = -1;
    }
    ::close(null);
}

LibraryNoiseGuard::~LibraryNoiseGuard() {
    if (!active_) return;
    std::lock_guard lock(guard_mutex);
    if (--guards > 0 || saved_stderr < 0) return;
    std::fflush(stderr);
    ::dup2(saved_stderr, STDERR_FILENO);
    ::close(saved_stderr);
    saved_stderr = -1;
}

}  // namespace tarnu::audio
