#include "wav/atomic_write.hpp"

#include "app/exit_signals.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tarnu {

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
// that ends the program while it exists.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::string& folder) : name_(folder + "/.tarnu-XXXXXX") {
        HeldSignals held;
        const SignalTempFile made = make_signal_temp_file(name_.data());
        fd_ = made.fd;
        signal_token_ = made.token;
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

private:
    std::string name_;
    int fd_ = -1;
    bool renamed_ = false;
    int signal_token_ = -1;  // its slot with the exit handler
};
}  // namespace

std::string write_file_atomically(const std::string& requested, const std::vector<uint8_t>& bytes,
                                  Existing existing) {
    struct stat st{};
    // (What is not a regular file is never replaced: open() says why.)
    if (existing == Existing::keep && ::stat(requested.c_str(), &st) == 0 && S_ISREG(st.st_mode))
        return "a file of that name exists";
    AtomicFile f;
    std::string why = f.open(requested);
    if (why.empty()) why = f.write(bytes.data(), bytes.size());
    if (why.empty()) why = f.commit();
    return why;
}

struct AtomicFile::State {
    State(const std::string& path, mode_t mode) : target(path), mode(mode), temp(folder_of(path)) {}
    std::string target;
    mode_t mode;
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

std::string AtomicFile::open(const std::string& requested) {
    abandon();
    std::string path;
    if (!resolve_link(requested, path)) return "it is a link that cannot be followed";
    const bool link = path != requested;
    struct stat st{};
    mode_t mode = 0;
    if (::stat(path.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) return describe(EISDIR);
        // A device, a pipe or a socket is never replaced by a file: renaming
        // over /dev/null, say, would destroy it.
        if (!S_ISREG(st.st_mode)) return "it is not a regular file";
        mode = st.st_mode & 07777;
    } else {
        const mode_t mask = ::umask(0);
        ::umask(mask);
        mode = 0666 & ~mask;
    }
    auto state = std::make_unique<State>(path, mode);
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
    if (!temp.rename_to(state_->target)) return fail(errno);
    state_.reset();
    return {};
}

}  // namespace tarnu
