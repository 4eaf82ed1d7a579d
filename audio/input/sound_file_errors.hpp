// What libsndfile and the decoders behind it report, turned into the one
// line the user gets: what is wrong with the file, in plain words. Some of
// libsndfile's own texts are wrong for the way the kit opens files (it says
// "File does not exist or is not a regular file" for a damaged file that
// exists), and the MPEG decoder prints notes of its own on standard error.
#pragma once

#include <string>

namespace tarnu::audio {

// Why libsndfile could not open a file that is known to exist and to be a
// regular file. `code` and `message` are what sf_error() and sf_strerror()
// gave.
std::string open_failure(int code, const std::string& message);

// Why reading stopped part way, `seconds` into the recording.
std::string read_failure(const std::string& message, double seconds);

// While one lives, standard error goes nowhere. For the few library calls
// whose decoders print on their own (the MPEG decoder's "Note: Illegal
// Audio-MPEG-Header ..."); nothing of this program writes meanwhile, or
// it writes through a descriptor of its own (as convert does, whose
// recordings are read while it reports).
class LibraryNoiseGuard {
public:
    explicit LibraryNoiseGuard(bool active = true);
    ~LibraryNoiseGuard();
    LibraryNoiseGuard(const LibraryNoiseGuard&) = delete;
    LibraryNoiseGuard& operator=(const LibraryNoiseGuard&) = delete;

private:
    bool active_ = false;
};

}  // namespace tarnu::audio
