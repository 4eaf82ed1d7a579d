// Standard error kept back while a sound library speaks for itself, with
// recordings opened on several threads at once: whatever order the guards
// end in, standard error comes back.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <thread>

#include "audio/input/sound_file_errors.hpp"

namespace tarnu::kit {
namespace {
using tarnu::audio::LibraryNoiseGuard;

ino_t stderr_inode() {
    struct stat st{};
    ::fstat(STDERR_FILENO, &st);
    return st.st_ino;
}

TEST(LibraryNoiseGuard, OverlappingGuardsGiveStandardErrorBack) {
    const ino_t before = stderr_inode();
    auto first = std::make_unique<LibraryNoiseGuard>();
    EXPECT_NE(stderr_inode(), before);
    std::unique_ptr<LibraryNoiseGuard> second;
    std::thread([&] { second = std::make_unique<LibraryNoiseGuard>(); }).join();
    first.reset();  // the earlier one ends first: the later one still keeps it back
    EXPECT_NE(stderr_inode(), before);
    std::thread([&] { second.reset(); }).join();
    EXPECT_EQ(stderr_inode(), before);
    { const LibraryNoiseGuard idle(false); }
    EXPECT_EQ(stderr_inode(), before);
}

}  // namespace
}  // namespace tarnu::kit
