#include "safe_write/atomic_write.hpp"

#include "app/exit_signals.hpp"
#include "safe_write/exclusive_rename.hpp"
#include "safe_write/stale_temporaries.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnu {

const char* const EXISTS_ALREADY = "exists already";

bool name_taken(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0;
}

namespace {
std::string folder_of(const std::string& path) {
    const size_t slash = path.rfind('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

std::string describe(int err) {
    if (err == ENOENT) return "the folder does not exist";
    if (err == EACCES || err == EPERM) return "permission denied";
    if (err == ENOSPC) return "the disk is full";
    if (err == EISDIR) return "it is a folder";
    if (err == EROFS) return "the file system is read-only";
    if (err == EFBIG) return "the file is larger than this process may write";
    if (err == ENAMETOOLONG) return "the name is too long for the file system";
    if (err == EEXIST) return EXISTS_ALREADY;
    return std::strerror(err);
}

// A link is written through: the file it points to is written, not the
// link, and is created when it does not exist yet. Links to links are
// followed as the system follows them.
bool resolve_link(const std::string& requested, std::string& path) {
    path = requested;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st{};
        if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return true;
        char buf[PATH_MAX];
        const ssize_t n = ::readlink(path.c_str(), buf, sizeof buf);
        if (n <= 0 || static_cast<size_t>(n) >= sizeof buf) return false;
        const std::string target(buf, static_cast<size_t>(n));
        path = target[0] == '/' ? target : folder_of(path) + "/" + target;
    }
    return false;
}

// Signals are held back in this thread while the temporary file is created
// and handed to the exit handler: a handler running here would wait for the
// creation it interrupted.
class HeldSignals {
public:
    HeldSignals() {
        sigset_t set;
        ::sigemptyset(&set);
        for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&set, s);
        ::sigprocmask(SIG_BLOCK, &set, &before_);
    }
    ~HeldSignals() { ::sigprocmask(SIG_SETMASK, &before_, nullptr); }
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;

private:
    sigset_t before_;
};

// A write past the process's file size limit would raise SIGXFSZ, which
// ends the program with the temporary file left behind; ignored, the write
// fails with EFBIG instead and is reported like any other failure.
class XfszIgnored {
public:
    XfszIgnored() {
        struct sigaction ign{};
        ign.sa_handler = SIG_IGN;
        ::sigemptyset(&ign.sa_mask);
        ::sigaction(SIGXFSZ, &ign, &before_);
    }
    ~XfszIgnored() { ::sigaction(SIGXFSZ, &before_, nullptr); }
    XfszIgnored(const XfszIgnored&) = delete;
    XfszIgnored& operator=(const XfszIgnored&) = delete;

private:
    struct sigaction before_{};
};

// The temporary file is removed on every way out: a failure, and a signal
// that ends the program while it exists. While it exists it is locked, which
// tells a later run's cleanup of stale temporary files that it is in use.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& folder) : name_(folder + "/.tarnu-XXXXXX") {
        HeldSignals held;
        const SignalTempFile made = make_signal_temp_file(name_.data());
        fd_ = made.fd;
        signal_token_ = made.token;
        if (fd_ >= 0) ::flock(fd_, LOCK_EX | LOCK_NB);
    }
    ~TemporaryFile() {
        if (fd_ >= 0) ::close(fd_);
        if (!renamed_) ::unlink(name_.c_str());
        forget_signal_temp_file(signal_token_);
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    int fd() const { return fd_; }
    const char* name() const { return name_.c_str(); }
    // Closes the file; errno tells why when it fails.
    bool close() {
        const int fd = fd_;
        fd_ = -1;
        return ::close(fd) == 0;
    }
    bool rename_to(const std::string& path) {
        renamed_ = ::rename(name_.c_str(), path.c_str()) == 0;
        return renamed_;
    }
    // 0, EEXIST when `path` is taken, otherwise why it failed.
    int rename_to_new(const std::string& path) {
        const int err = rename_no_replace(name_.c_str(), path.c_str());
        renamed_ = err == 0;
        return err;
    }

private:
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
    int signal_token_ = -1;  // its slot with the exit handler
};
}  // namespace

std::string write_file_atomically(const std::string& requested, const std::vector<uint8_t>& bytes, WriteRule rule) {
    AtomicFile f;
    std::string why = f.open(requested, rule);
    if (why.empty()) why = f.write(bytes.data(), bytes.size());
    if (why.empty()) why = f.commit();
    return why;
}

struct AtomicFile::State {
    State(const std::string& path, mode_t mode, Existing existing)
        : target(path), mode(mode), existing(existing), temp(folder_of(path)) {}
    std::string target;
    mode_t mode;
    Existing existing;
    XfszIgnored xfsz;
    TemporaryFile temp;
};

AtomicFile::AtomicFile() = default;
AtomicFile::~AtomicFile() = default;

void AtomicFile::abandon() { state_.reset(); }

std::string AtomicFile::fail(int err) {
    abandon();
    return describe(err);
}

std::string AtomicFile::open(const std::string& requested, WriteRule rule) {
    abandon();
    std::string path = requested;
    if (rule.link == AtLink::follow && !resolve_link(requested, path)) return "it is a link that cannot be followed";
    const bool link = path != requested;
    struct stat st{};
    const int found = rule.link == AtLink::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st);
    if (found == 0) {
        // What is not a file is named as such before anything else, asked
        // or not: a folder or a pipe is never "replaced".
        if (S_ISDIR(st.st_mode)) return describe(EISDIR);
        // A device, a pipe or a socket is never replaced by a file: renaming
        // over /dev/null, say, would destroy it. A link replaced by the file
        // gives it no mode of its own: the new file gets the usual one.
        if (!S_ISREG(st.st_mode) && !S_ISLNK(st.st_mode)) return "it is not a regular file";
        if (rule.existing == Existing::keep) return EXISTS_ALREADY;
    }
    mode_t mode = st.st_mode & 07777;
    if (found != 0 || !S_ISREG(st.st_mode)) {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    remove_stale_temporaries_once(folder_of(path));
    auto state = std::make_unique<State>(path, mode, rule.existing);
    if (state->temp.fd() < 0) {
        const int err = errno;
        if (link && err == ENOENT) return "it is a link into a folder that does not exist (" + path + ")";
        return describe(err);
    }
    state_ = std::move(state);
    return {};
}

std::string AtomicFile::write(const uint8_t* bytes, size_t n) {
    if (!state_) return "the file is not open";
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::write(state_->temp.fd(), bytes + done, n - done);
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<size_t>(w);
    }
    return {};
}

std::string AtomicFile::write_at(int64_t offset, const uint8_t* bytes, size_t n) {
    if (!state_) return "the file is not open";
    size_t done = 0;
    while (done < n) {
        const ssize_t w = ::pwrite(state_->temp.fd(), bytes + done, n - done,
                                   static_cast<off_t>(offset) + static_cast<off_t>(done));
        if (w < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<size_t>(w);
    }
    return {};
}

std::string AtomicFile::commit() {
    if (!state_) return "the file is not open";
    TemporaryFile& temp = state_->temp;
    if (::fchmod(temp.fd(), state_->mode) != 0) return fail(errno);
    if (::fsync(temp.fd()) != 0) return fail(errno);
    if (!temp.close()) return fail(errno);
    if (state_->existing == Existing::keep) {
        if (const int err = temp.rename_to_new(state_->target); err != 0) return fail(err);
    } else if (!temp.rename_to(state_->target)) {
        return fail(errno);
    }
    state_.reset();
    return {};
}

}  // namespace tarnu
