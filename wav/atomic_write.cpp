#include "wav/atomic_write.hpp"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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
    return std::strerror(err);
}

// A link is written through: the file it points to is replaced, not the link.
std::string resolve_link(const std::string& path) {
    struct stat st{};
    if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) {
        char buf[PATH_MAX];
        if (::realpath(path.c_str(), buf) != nullptr) return buf;
    }
    return path;
}
}  // namespace

std::string write_file_atomically(const std::string& requested, const std::vector<uint8_t>& bytes) {
    const std::string path = resolve_link(requested);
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
    std::string tmpl = folder_of(path) + "/.tarnu-XXXXXX";
    std::vector<char> name(tmpl.begin(), tmpl.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return describe(errno);
    auto fail = [&](int err) {
        ::close(fd);
        ::unlink(name.data());
        return describe(err);
    };
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return fail(errno);
        }
        done += static_cast<size_t>(n);
    }
    if (::fchmod(fd, mode) != 0) return fail(errno);
    if (::fsync(fd) != 0) return fail(errno);
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(name.data());
        return describe(err);
    }
    if (::rename(name.data(), path.c_str()) != 0) {
        const int err = errno;
        ::unlink(name.data());
        return describe(err);
    }
    return {};
}

}  // namespace tarnu
