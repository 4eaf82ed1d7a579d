#include "safe_write/stale_temporaries.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <mutex>
#include <set>
#include <string>

namespace tarnu {

namespace {

bool letter_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

// Removes `name` in the folder open as `dir` when it passes every test; the
// tests are made on the open file itself, so that what is removed is what
// was looked at.
bool remove_if_stale(int dir, const char* name, time_t before) {
    const int fd = ::openat(dir, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return false;
    struct stat st{};
    bool stale = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_mtime < before;
    // A writer still at work holds its lock.
    stale = stale && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
    struct stat now{};
    // Still the file opened under that name.
    stale = stale && ::fstatat(dir, name, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == st.st_dev &&
            now.st_ino == st.st_ino;
    const bool removed = stale && ::unlinkat(dir, name, 0) == 0;
    ::close(fd);
    return removed;
}

}  // namespace

bool temporary_file_name(const std::string& name) {
    constexpr std::string_view prefix = ".tarnu-";
    if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
    for (size_t i = prefix.size(); i < name.size(); ++i)
        if (!letter_or_digit(name[i])) return false;
    return true;
}

int remove_stale_temporaries(const std::string& folder, std::chrono::seconds age) {
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0) return 0;
    DIR* d = ::fdopendir(dir);
    if (d == nullptr) {
        ::close(dir);
        return 0;
    }
    const time_t before = std::time(nullptr) - static_cast<time_t>(age.count());
    int removed = 0;
    while (const dirent* e = ::readdir(d))
        if (temporary_file_name(e->d_name) && remove_if_stale(dir, e->d_name, before)) ++removed;
    ::closedir(d);
    return removed;
}

void remove_stale_temporaries_once(const std::string& folder) {
    // Folders known by their full path: "." is another folder after a
    // chdir(), and a folder's inode may be another folder's once that is
    // gone.
    char* full = ::realpath(folder.c_str(), nullptr);
    if (full == nullptr) return;
    const std::string key = full;
    std::free(full);
    static std::mutex mutex;
    static std::set<std::string> done;
    {
        std::lock_guard lock(mutex);
        if (!done.insert(key).second) return;
    }
    remove_stale_temporaries(folder);
}

}  // namespace tarnu
