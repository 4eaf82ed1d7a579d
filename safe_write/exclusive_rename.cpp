#include "safe_write/exclusive_rename.hpp"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace tarnu {

namespace {

// The errors by which a file system or kernel says it lacks a way, rather
// than that the way failed.
bool not_offered(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP; }

int by_rename_noreplace(const char* from, const char* to) {
#ifdef RENAME_NOREPLACE
    return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0 ? 0 : errno;
#else
    // A C library without it (the browser's): the hard link does the same.
    (void)from;
    (void)to;
    return ENOSYS;
#endif
}

int by_hard_link(const char* from, const char* to) {
    if (::link(from, to) != 0) return errno;
    // The file is under both names now; the old one goes (should that fail,
    // the caller's cleanup removes it, and the final name keeps the file).
    ::unlink(from);
    return 0;
}

// For file systems without either (some network and FAT-like ones): the
// empty claim is under the final name for a moment, so it is renamed over at
// once, and removed again when that fails.
int by_claim(const char* from, const char* to) {
    const int fd = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return errno;
    ::close(fd);
    if (::rename(from, to) != 0) {
        const int err = errno;
        ::unlink(to);
        return err;
    }
    return 0;
}

}  // namespace

int rename_no_replace(const char* from, const char* to, NoReplaceMethod first) {
    int err = ENOSYS;
    if (first == NoReplaceMethod::rename_noreplace) {
        err = by_rename_noreplace(from, to);
        if (!not_offered(err)) return err;
    }
    if (first != NoReplaceMethod::claim) {
        err = by_hard_link(from, to);
        // EPERM: a file system without hard links (vfat, for one).
        if (!not_offered(err) && err != EPERM && err != EMLINK) return err;
    }
    return by_claim(from, to);
}

}  // namespace tarnu
