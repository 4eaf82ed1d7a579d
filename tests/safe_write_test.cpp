// Writing a file whole or not at all, as tarnu's saves and tarnu-kit's
// outputs do: a link is written through, also when the file it names is not
// there yet, and a signal that ends the program while the temporary file
// exists leaves nothing behind.
#include <gtest/gtest.h>

#include <dirent.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "app/exit_signals.hpp"
#include "tests/support.hpp"
#include "safe_write/atomic_write.hpp"

namespace tarnu::test {
namespace {

using namespace std::chrono_literals;

int temporary_files(const std::string& folder) {
    DIR* d = ::opendir(folder.c_str());
    if (d == nullptr) return 0;
    int n = 0;
    while (const dirent* e = ::readdir(d))
        if (std::strncmp(e->d_name, ".tarnu-", 7) == 0) ++n;
    ::closedir(d);
    return n;
}

bool is_link(const std::string& path) {
    struct stat st{};
    return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

TEST(SafeWrite, LinkToAFileNotYetThereCreatesIt) {
    ScratchDir dir;
    ASSERT_EQ(::mkdir("sub", 0755), 0);
    const struct { const char* link; const char* to; const char* created; } cases[] = {
        {"plain", "target", "target"},
        {"sub/up", "../above", "above"},      // relative to the link's folder
        {"first", "second", "third"},         // a link to a link
    };
    ASSERT_EQ(::symlink("third", "second"), 0);
    for (const auto& c : cases) {
        ASSERT_EQ(::symlink(c.to, c.link), 0);
        EXPECT_EQ(write_file_atomically(c.link, {1, 2, 3}), "") << c.link;
        EXPECT_TRUE(is_link(c.link)) << c.link << " stays a link";
        EXPECT_EQ(read_bytes(c.created), (std::vector<uint8_t>{1, 2, 3})) << c.link;
    }
    EXPECT_EQ(temporary_files("."), 0);
}

TEST(SafeWrite, LinkIntoAMissingFolderIsRefused) {
    ScratchDir dir;
    ASSERT_EQ(::symlink("nodir/target", "link"), 0);
    const std::string why = write_file_atomically("link", {1});
    EXPECT_NE(why.find("a link into a folder that does not exist"), std::string::npos) << why;
    EXPECT_TRUE(is_link("link"));
    EXPECT_FALSE(exists("nodir"));
    ASSERT_EQ(::symlink("loop", "loop"), 0);
    EXPECT_NE(write_file_atomically("loop", {1}), "");
    EXPECT_TRUE(is_link("loop"));
}

// A child writes a large file again and again until a signal ends it: the
// signal lands while a temporary file exists, which must then be gone. A
// program with its own exit handlers (tarnu) ends with 128 + the signal, one
// without (tarnu-kit) by the signal, as it would have anyway.
TEST(SafeWrite, SignalDuringAWriteLeavesNoTemporaryFile) {
    const struct { int sig; bool own_handlers; } cases[] = {
        {SIGTERM, false}, {SIGINT, false}, {SIGHUP, false}, {SIGTERM, true}, {SIGINT, true}};
    for (const auto& c : cases) {
        ScratchDir dir;
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            if (c.own_handlers) install_exit_signals();
            const std::vector<uint8_t> big(16 << 20, 0x55);
            for (;;)
                if (!write_file_atomically("out.bin", big).empty()) ::_exit(3);
        }
        const auto end = std::chrono::steady_clock::now() + 10s;
        while (!exists("out.bin") && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(1ms);
        // Well inside the next write.
        while (temporary_files(".") == 0 && std::chrono::steady_clock::now() < end) std::this_thread::yield();
        ::kill(pid, c.sig);
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        if (c.own_handlers) {
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + c.sig) << c.sig << " " << status;
        } else {
            EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.sig) << c.sig << " " << status;
        }
        EXPECT_EQ(temporary_files("."), 0) << c.sig;
        EXPECT_EQ(read_bytes("out.bin").size(), size_t{16} << 20) << "the last whole write stays";
    }
}

// Several threads write at once (as a batch conversion does): a signal
// removes every temporary file, not only the latest one.
TEST(SafeWrite, SignalDuringWritesOfSeveralThreadsLeavesNoTemporaryFile) {
    ScratchDir dir;
    constexpr int THREADS = 4;
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        install_exit_signals();
        const std::vector<uint8_t> big(8 << 20, 0x55);
        std::vector<std::thread> writers;
        for (int t = 0; t < THREADS; ++t)
            writers.emplace_back([&big, t] {
                const std::string name = "out" + std::to_string(t) + ".bin";
                for (;;)
                    // A write the signal's cleanup cut short fails; the
                    // ending is the handler's to decide.
                    if (!write_file_atomically(name, big).empty()) ::pause();
            });
        for (auto& w : writers) w.join();
        ::_exit(4);
    }
    const auto end = std::chrono::steady_clock::now() + 10s;
    while (temporary_files(".") < THREADS && std::chrono::steady_clock::now() < end) std::this_thread::yield();
    EXPECT_GE(temporary_files("."), 2) << "the writes should overlap";
    ::kill(pid, SIGTERM);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 128 + SIGTERM) << status;
    EXPECT_EQ(temporary_files("."), 0);
}

// A write beyond the process's file size limit is a failure reported like
// any other, with no temporary file left and the program still running.
TEST(SafeWrite, FileSizeLimitIsAFailureNotAnEnd) {
    ScratchDir dir;
    write_bytes("out.bin", {7});
    const pid_t pid = ::fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
        const rlimit limit{4096, 4096};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string why = write_file_atomically("out.bin", std::vector<uint8_t>(16384, 1));
        ::_exit(why == "the file is larger than this process may write" ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(temporary_files("."), 0);
    EXPECT_EQ(read_bytes("out.bin"), std::vector<uint8_t>{7});
}

}  // namespace
}  // namespace tarnu::test
