// The rules a write follows about what is already under its name: kept or
// replaced, a link written through or replaced, the name taken in one step
// so that writers at the same moment have one winner; and the stale
// temporary files of a killed run, removed by a later one.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <dirent.h>
#include <cstring>
#include <thread>

#include "tests/support.hpp"
#include "safe_write/atomic_write.hpp"
#include "safe_write/exclusive_rename.hpp"
#include "safe_write/output_guard.hpp"
#include "safe_write/stale_temporaries.hpp"

namespace tarnu::test {
namespace {

using namespace std::chrono_literals;

const std::vector<uint8_t> OLD = {'o', 'l', 'd'};

bool is_link(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

std::vector<std::string> temporary_files(const std::string& folder) {
    std::vector<std::string> names;
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return names;
    while (const dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, ".tarnu-", 7) == 0) names.push_back(e->d_name);
    ::closedir(d);
    return names;
}

// Sets the time `path` (not what a link points to) was last changed to
// `hours` ago.
void age(const std::string& path, int hours) {
    const timespec then{static_cast<time_t>(::time(nullptr) - hours * 3600), 0};
    const timespec times[2] = {then, then};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

// Every method, on every kind of thing under the name: a free name is
// taken, a taken one (a link to nothing too) is left as it was.
TEST(WriteRules, EveryWayOfTakingANameKeepsWhatIsThere) {
    const NoReplaceMethod methods[] = {NoReplaceMethod::rename_noreplace, NoReplaceMethod::hard_link,
                                       NoReplaceMethod::claim};
    enum Under { nothing, file, dangling_link, folder };
    for (const NoReplaceMethod m : methods) {
        for (const Under u : {nothing, file, dangling_link, folder}) {
            ScratchDir dir;
            write_bytes("new", {1, 2});
            if (u == file) write_bytes("name", OLD);
            if (u == dangling_link) {
                ASSERT_EQ(::symlink("nowhere", "name"), 0);
            }
            if (u == folder) {
                ASSERT_EQ(::mkdir("name", 0755), 0);
            }
            const int err = rename_no_replace("new", "name", m);
            const std::string what = "method " + std::to_string(static_cast<int>(m)) + ", case " + std::to_string(u);
            if (u == nothing) {
                EXPECT_EQ(err, 0) << what;
                EXPECT_EQ(read_bytes("name"), (std::vector<uint8_t>{1, 2})) << what;
                EXPECT_FALSE(exists("new")) << what;
                continue;
            }
            EXPECT_EQ(err, EEXIST) << what;
            EXPECT_EQ(read_bytes("new"), (std::vector<uint8_t>{1, 2})) << what;
            if (u == file) {
                EXPECT_EQ(read_bytes("name"), OLD) << what;
            }
            if (u == dangling_link) {
                EXPECT_TRUE(is_link("name")) << what;
                EXPECT_FALSE(exists("nowhere")) << what;
            }
        }
    }
}

// Threads that take one name at the same moment: exactly one gets it, by
// every method, and the name holds that one's file.
TEST(WriteRules, WritersOfOneNameAtOnceHaveOneWinner) {
    constexpr int WRITERS = 8, TRIALS = 10;
    for (const NoReplaceMethod m : {NoReplaceMethod::rename_noreplace, NoReplaceMethod::hard_link,
                                    NoReplaceMethod::claim}) {
        ScratchDir dir;
        for (int t = 0; t < TRIALS; ++t) {
            ::unlink("name");
            for (int k = 0; k < WRITERS; ++k) write_bytes("from" + std::to_string(k), {static_cast<uint8_t>(k)});
            std::atomic<int> ready{0};
            std::atomic<bool> go{false};
            std::vector<int> result(WRITERS, -1);
            std::vector<std::thread> threads;
            for (int k = 0; k < WRITERS; ++k)
                threads.emplace_back([&, k] {
                    ready.fetch_add(1);
                    while (!go.load()) std::this_thread::yield();
                    result[static_cast<size_t>(k)] = rename_no_replace(("from" + std::to_string(k)).c_str(), "name", m);
                });
            while (ready.load() < WRITERS) std::this_thread::yield();
            go = true;
            for (auto& th : threads) th.join();
            int winners = 0, winner = -1;
            for (int k = 0; k < WRITERS; ++k) {
                const int r = result[static_cast<size_t>(k)];
                EXPECT_TRUE(r == 0 || r == EEXIST) << r;
                if (r == 0) {
                    ++winners;
                    winner = k;
                }
            }
            ASSERT_EQ(winners, 1) << "method " << static_cast<int>(m) << ", trial " << t;
            EXPECT_EQ(read_bytes("name"), std::vector<uint8_t>{static_cast<uint8_t>(winner)});
        }
    }
}

// Whole writes through write_file_atomically, at the same moment, none
// replacing: one winner, the others told the name exists, no temporary
// file left behind.
TEST(WriteRules, WholeWritesAtOnceWithoutReplacingHaveOneWinner) {
    constexpr int WRITERS = 6;
    ScratchDir dir;
    std::atomic<bool> go{false};
    std::vector<std::string> why(WRITERS);
    std::vector<std::thread> threads;
    for (int k = 0; k < WRITERS; ++k)
        threads.emplace_back([&, k] {
            while (!go.load()) std::this_thread::yield();
            why[static_cast<size_t>(k)] =
                write_file_atomically("out.bin", std::vector<uint8_t>(1 << 16, static_cast<uint8_t>(k)),
                                      {Existing::keep, AtLink::follow});
        });
    go = true;
    for (auto& th : threads) th.join();
    int winners = 0;
    for (const auto& w : why) {
        if (w.empty()) ++winners;
        else EXPECT_EQ(w, EXISTS_ALREADY);
    }
    EXPECT_EQ(winners, 1);
    EXPECT_EQ(read_bytes("out.bin").size(), size_t{1} << 16);
    EXPECT_TRUE(temporary_files(".").empty());
}

// What each rule does with what is under the name.
TEST(WriteRules, LinksAndExistingFilesByTheRule) {
    struct Case {
        const char* name;
        WriteRule rule;
        const char* under;      // "file", "link" (to a file `target`), "dangling" (to `target`, missing)
        const char* why;        // what the write returns
        bool name_is_link;      // after the write
        const char* target;     // what `target` holds after it ("" when missing)
    };
    const Case cases[] = {
        {"replace_through_link", {Existing::replace, AtLink::follow}, "link", "", true, "new"},
        {"replace_the_link", {Existing::replace, AtLink::replace}, "link", "", false, "old"},
        {"keep_file", {Existing::keep, AtLink::follow}, "file", EXISTS_ALREADY, false, ""},
        {"keep_through_link", {Existing::keep, AtLink::follow}, "link", EXISTS_ALREADY, true, "old"},
        {"keep_the_link", {Existing::keep, AtLink::replace}, "link", EXISTS_ALREADY, true, "old"},
        // A link to nothing: a name the user gave creates what it points
        // to, as `>` does; a name of the program's own is taken.
        {"keep_dangling_followed", {Existing::keep, AtLink::follow}, "dangling", "", true, "new"},
        {"keep_dangling_link", {Existing::keep, AtLink::replace}, "dangling", EXISTS_ALREADY, true, ""},
        {"replace_dangling_link", {Existing::replace, AtLink::replace}, "dangling", "", false, ""},
    };
    for (const Case& c : cases) {
        ScratchDir dir;
        const std::string under = c.under;
        if (under == "file") write_bytes("name", OLD);
        if (under == "link") write_bytes("target", OLD);
        if (under != "file") {
            ASSERT_EQ(::symlink("target", "name"), 0);
        }
        const std::vector<uint8_t> fresh = {'n', 'e', 'w'};
        EXPECT_EQ(write_file_atomically("name", fresh, c.rule), c.why) << c.name;
        EXPECT_EQ(is_link("name"), c.name_is_link) << c.name;
        const std::string target = c.target;
        if (target.empty()) {
            EXPECT_TRUE(under == "file" || !exists("target")) << c.name;
        } else {
            EXPECT_EQ(read_bytes("target"), (target == "new" ? fresh : OLD)) << c.name;
        }
        if (!c.name_is_link && *c.why == '\0') {
            EXPECT_EQ(read_bytes("name"), fresh) << c.name;
        }
        if (under == "file") {
            EXPECT_EQ(read_bytes("name"), OLD) << c.name;
        }
        EXPECT_TRUE(temporary_files(".").empty()) << c.name;
    }
}

// The guard knows inputs and outputs of the run by identity, whatever the
// name they are given by.
TEST(WriteRules, GuardKnowsFilesByIdentity) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    write_bytes("in.wav", OLD);
    ASSERT_EQ(::symlink("in.wav", "soft"), 0);
    ASSERT_EQ(::link("in.wav", "hard"), 0);
    OutputGuard guard(true);
    guard.add_input("in.wav");
    for (const char* name : {"in.wav", "./in.wav", "sub/../in.wav", "soft", "hard"})
        EXPECT_EQ(guard.refusal(name).rfind("it is the input in.wav;", 0), 0u) << name;
    // Replacing the link itself does not touch the input.
    EXPECT_EQ(guard.refusal("soft", AtLink::replace), "");
    EXPECT_EQ(guard.refusal("free"), "");
    EXPECT_EQ(guard.refusal("sub"), "it is a folder");
    EXPECT_EQ(guard.write("out", {1}), "");
    EXPECT_EQ(guard.write("./out", {2}).rfind("it is out, written by this run", 0), 0u);
    EXPECT_EQ(read_bytes("out"), std::vector<uint8_t>{1});
    EXPECT_EQ(read_bytes("in.wav"), OLD);
    OutputGuard careful(false);
    EXPECT_EQ(careful.write("out", {3}), "exists already, not replaced (--force replaces it)");
    EXPECT_EQ(read_bytes("out"), std::vector<uint8_t>{1});
}

// A file this run wrote counts as its own only while the name it wrote
// still names it. Another run (with --force) may replace it, and the file
// it was may then stand under another name: moved there, or, once it is
// gone, its inode given to a file made anew. Neither is this run's to keep.
TEST(WriteRules, GuardForgetsAFileAnotherRunReplaced) {
    ScratchDir dir;
    OutputGuard guard(true);
    ASSERT_EQ(guard.write("a", {1}, AtLink::replace), "");
    ASSERT_EQ(guard.write("b", {2}), "");
    // Still under its name, and so under a hard link too: this run's.
    ASSERT_EQ(::link("a", "a-link"), 0);
    EXPECT_EQ(guard.refusal("a-link", AtLink::replace).rfind("it is a, written by this run", 0), 0u);
    // Another run's file moved over "a": the one this run wrote now stands as "moved".
    ASSERT_EQ(::rename("a", "moved"), 0);
    write_bytes("a", OLD);
    EXPECT_EQ(guard.refusal("moved", AtLink::replace), "");
    EXPECT_EQ(guard.write("moved", {3}, AtLink::replace), "");
    EXPECT_EQ(read_bytes("moved"), std::vector<uint8_t>{3});
    // "b" gone altogether: nothing under that name is this run's.
    ASSERT_EQ(::rename("b", "b-moved"), 0);
    EXPECT_EQ(guard.refusal("b-moved"), "");
    // What it wrote and still stands is kept as before.
    EXPECT_EQ(guard.refusal("moved", AtLink::replace).rfind("it is moved, written by this run", 0), 0u);
}

// Only plainly stale files are removed: the exact name, a regular file of
// this user, unchanged for an hour and not held by a writer at work.
TEST(StaleTemporaries, OnlyPlainlyStaleOnesAreRemoved) {
    struct Case {
        const char* name;
        const char* kind;  // "file", "link", "folder", "foreign" (another user's), "held" (a writer's lock on it)
        int hours;
        bool removed;
    };
    const Case cases[] = {
        {".tarnu-aB3xY9", "file", 2, true},
        {".tarnu-aB3xY8", "file", 0, false},      // may be a run at work
        {".tarnu-aB3xY", "file", 2, false},       // five characters
        {".tarnu-aB3xY77", "file", 2, false},     // seven
        {".tarnu-aB_xY7", "file", 2, false},      // not a letter or digit
        {"tarnu-aB3xY7", "file", 2, false},       // not hidden
        {".tarnu-link01", "link", 2, false},
        {".tarnu-fold01", "folder", 2, false},
        {".tarnu-other1", "foreign", 2, false},
        {".tarnu-held01", "held", 2, false},
    };
    ScratchDir dir;
    write_bytes("linked", OLD);
    int held = -1;
    for (const Case& c : cases) {
        const std::string kind = c.kind;
        if (kind == "link") {
            ASSERT_EQ(::symlink("linked", c.name), 0);
        } else if (kind == "folder") {
            ASSERT_EQ(::mkdir(c.name, 0755), 0);
        } else {
            write_bytes(c.name, OLD);
        }
        if (kind == "foreign") {
            if (::geteuid() != 0) continue;  // only root can give a file away
            ASSERT_EQ(::chown(c.name, 4242, 4242), 0);
        }
        if (kind == "held") {
            held = ::open(c.name, O_RDONLY);
            ASSERT_EQ(::flock(held, LOCK_EX), 0);
        }
        age(c.name, c.hours);
    }
    EXPECT_EQ(remove_stale_temporaries("."), 1);
    for (const Case& c : cases) {
        struct stat st{};
        EXPECT_EQ(::lstat(c.name, &st) != 0, c.removed) << c.name;
    }
    EXPECT_EQ(read_bytes("linked"), OLD);
    ::close(held);
}

// A run killed by SIGKILL in the middle of a write leaves its temporary
// file; a later run's first write into that folder removes it once it is
// old, and a fresh one (a run that may be at work) is left.
TEST(StaleTemporaries, KilledRunsFileIsRemovedByALaterRun) {
    ScratchDir dir;
    std::vector<std::string> left;
    int status = 0;
    // The kill may land in the moment between one write's rename and the
    // next one's temporary file: then it is tried again.
    for (int attempt = 0; attempt < 5 && left.empty(); ++attempt) {
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            const std::vector<uint8_t> big(16 << 20, 0x55);
            for (;;) write_file_atomically("out.bin", big);
        }
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (temporary_files(".").empty() && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        ::kill(pid, SIGKILL);
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        left = temporary_files(".");
    }
    ASSERT_EQ(left.size(), 1u) << "SIGKILL cannot be caught: the file stays";
    // A later run, while the file is fresh, and after an hour and more.
    for (const int hours : {0, 2}) {
        age(left[0], hours);
        const pid_t later = ::fork();
        ASSERT_GE(later, 0);
        if (later == 0) ::_exit(write_file_atomically("other.bin", {1}).empty() ? 0 : 1);
        ASSERT_EQ(::waitpid(later, &status, 0), later);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(temporary_files(".").size(), hours == 0 ? 1u : 0u) << hours << " hours old";
    }
}

}  // namespace
}  // namespace tarnu::test
