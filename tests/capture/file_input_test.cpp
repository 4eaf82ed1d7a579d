// A recording played as a sound input: exactly the reader's frames, in
// blocks of about 10 ms, at the pace asked for.
#include "capture/file_input.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <filesystem>
#include <thread>

namespace tarnu::capture {
namespace {

using Clock = std::chrono::steady_clock;

// Has no closing slash, so each use adds its own.
const std::string DATA = CAPTURE_TEST_DATA;

// The expected samples, read without FileInput. Blocks of 1000 frames differ from the 441 or 480
// that FileInput gives, so equal results do not rest on equal blocks. read() counts frames, hence
// the factor `ch`; the last, shorter block adds only what was read.
std::vector<float> reader_frames(const std::string& path) {
    audio::SoundReader reader(path);
    const auto ch = static_cast<size_t>(reader.info().channels);
    std::vector<float> out, block(1000 * ch);
    for (size_t n; (n = reader.read(block.data(), 1000)) > 0;)
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * ch));
    return out;
}

// Reads `input` to its end: every sample, and the largest block.
std::vector<float> drain(SoundInput& input, size_t& largest) {
    std::vector<float> all, block;
    largest = 0;
    while (true) {
        // Emptied before each read, so that `largest` measures one block and no sample is added
        // twice.
        block.clear();
        // False means the end, whatever the reason, so callers look at failure() as well.
        if (!input.read(block)) break;
        largest = std::max(largest, block.size());
        all.insert(all.end(), block.begin(), block.end());
    }
    return all;
}

// A short stereo recording at 48 kHz, 24-bit, its channels unlike.
std::string stereo_file(double seconds) {
    // The process id keeps test programs running side by side apart. Calls within one process
    // share the path, so each test removes the file when done.
    const std::string path = ::testing::TempDir() + "tarnu-stereo-" + std::to_string(::getpid()) + ".wav";
    SF_INFO info{};
    info.samplerate = 48000;
    info.channels = 2;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_24;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    const auto frames = static_cast<size_t>(seconds * 48000);
    std::vector<float> x(frames * 2);
    for (size_t i = 0; i < frames; ++i) {
        // The channels differ in level and pitch, so swapped or mixed channels would show in a
        // comparison.
        x[2 * i] = static_cast<float>(0.5 * std::sin(0.13 * static_cast<double>(i)));
        x[2 * i + 1] = static_cast<float>(0.1 * std::sin(0.021 * static_cast<double>(i)));
    }
    sf_writef_float(f, x.data(), static_cast<sf_count_t>(frames));
    // Closing completes the file, which must be done before a reader opens it.
    sf_close(f);
    return path;
}

TEST(FileInput, GivesExactlyTheReadersFramesInTenMillisecondBlocks) {
    struct Case {
        std::string path;
        double rate;
        int channels;
    };
    const std::string stereo = stereo_file(0.5);
    const Case cases[] = {{DATA + "/data-3rec.square-a.wav", 44100, 1},  // 8-bit unsigned
                          {DATA + "/real-print.s16.wav", 44100, 1},
                          {stereo, 48000, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        FileInput input(c.path, 0);
        EXPECT_EQ(input.format().rate, c.rate);
        EXPECT_EQ(input.format().channels, c.channels);
        // 441 frames at 44.1 kHz, 480 at 48 kHz.
        EXPECT_EQ(input.block_frames(), static_cast<size_t>(std::lround(c.rate / 100)));
        size_t largest = 0;
        const std::vector<float> got = drain(input, largest);
        EXPECT_EQ(got, reader_frames(c.path));
        // `largest` counts samples, so a stereo block at 48 kHz is 960. Equality shows that no
        // block is longer and at least one is full; the last may be shorter.
        EXPECT_EQ(largest, input.block_frames() * static_cast<size_t>(c.channels));
        EXPECT_EQ(input.failure(), "");
    }
    std::filesystem::remove(stereo);
}

// Real time takes the recording's length, twice as fast half of it, speed 0
// no waiting at all.
TEST(FileInput, PlaysAtThePaceAskedFor) {
    const std::string path = stereo_file(0.6);
    struct Case {
        double speed, least, most;  // seconds
    };
    // For 0.6 s of sound the three ranges do not overlap, so one speed cannot pass for another.
    // Only real time has a wide upper limit, which leaves room for a busy machine.
    for (const Case& c : {Case{1, 0.6, 5}, Case{2, 0.3, 0.59}, Case{0, 0, 0.29}}) {
        SCOPED_TRACE(c.speed);
        FileInput input(path, c.speed);
        size_t largest = 0;
        const auto start = Clock::now();
        drain(input, largest);
        const double took = std::chrono::duration<double>(Clock::now() - start).count();
        EXPECT_GE(took, c.least);
        EXPECT_LE(took, c.most);
    }
    std::filesystem::remove(path);
}

TEST(FileInput, StopEndsAReadThatWaits) {
    FileInput input(DATA + "/tape-slalom.wav", 1);
    std::vector<float> out;
    // One block is read first, so the stop arrives while the playing is under way.
    ASSERT_TRUE(input.read(out));
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        input.stop();
    });
    const auto start = Clock::now();
    // No end is set here: the loop runs until read() returns false, which stop() must bring about
    // from the other thread.
    while (input.read(out)) {
    }
    // Joined before `input` goes out of scope, since the thread holds a reference to it;
    // destroying an unjoined thread would also end the program.
    stopper.join();
    EXPECT_LT(std::chrono::duration<double>(Clock::now() - start).count(), 2.0);
    // A stop is no failure, and it lasts: a later read gives false again.
    EXPECT_EQ(input.failure(), "");
    EXPECT_FALSE(input.read(out));
}

TEST(FileInput, AFileThatIsNoRecordingIsRefused) {
    // The constructor itself throws, and with the same type for a file of another kind as for one
    // that is absent.
    EXPECT_THROW(FileInput(DATA + "/data-3rec.dat", 1), audio::AudioError);
    EXPECT_THROW(FileInput(DATA + "/no-such-file.wav", 1), audio::AudioError);
}

}  // namespace
}  // namespace tarnu::capture
