// The capture's FLAC: lossless at 16 bits, readable whenever the writing
// ends (closed, killed mid-write, or stopped by a full disk).
#include "capture/flac_writer.hpp"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "audio/input/audio_input.hpp"

namespace tarnu::capture {
namespace {

constexpr double RATE = 44100;
constexpr int CHANNELS = 2;

// Frame `i` of a known signal: a tone on channel 1, another at another
// level on channel 2, changing with the frame, so that any frame lost or
// moved shows.
float known(int64_t i, int c) {
    const double t = static_cast<double>(i) / RATE;
    return static_cast<float>(c == 0 ? 0.6 * std::sin(2 * M_PI * 1379 * t) : 0.25 * std::sin(2 * M_PI * 689.5 * t + 1));
}

std::vector<float> known_block(int64_t from, size_t frames) {
    std::vector<float> x(frames * CHANNELS);
    for (size_t f = 0; f < frames; ++f)
        for (int c = 0; c < CHANNELS; ++c) x[f * CHANNELS + static_cast<size_t>(c)] = known(from + static_cast<int64_t>(f), c);
    return x;
}

// Every frame of the file as the converter's reader gives it.
std::vector<float> read_back(const std::string& path, int& channels) {
    audio::SoundReader reader(path);
    channels = reader.info().channels;
    std::vector<float> out, block(4096 * static_cast<size_t>(channels));
    for (size_t n; (n = reader.read(block.data(), 4096)) > 0;)
        out.insert(out.end(), block.begin(), block.begin() + static_cast<std::ptrdiff_t>(n * static_cast<size_t>(channels)));
    return out;
}

// The file holds the known signal's first frames as stored, and how many.
int64_t known_frames_in(const std::string& path) {
    int channels = 0;
    const std::vector<float> got = read_back(path, channels);
    EXPECT_EQ(channels, CHANNELS);
    const auto frames = static_cast<int64_t>(got.size() / CHANNELS);
    for (int64_t i = 0; i < frames; ++i)
        for (int c = 0; c < CHANNELS; ++c)
            if (got[static_cast<size_t>(i * CHANNELS + c)] != FlacWriter::as_stored(known(i, c))) {
                ADD_FAILURE() << "frame " << i << " channel " << c + 1 << " differs";
                return i;
            }
    return frames;
}

bool on_path(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Other programs read the file too, where they are installed.
void other_readers_accept(const std::string& path) {
    if (on_path("flac")) {
        EXPECT_EQ(std::system(("flac --test --silent '" + path + "' 2>/dev/null").c_str()), 0) << "flac --test";
    }
    if (on_path("sox")) {
        EXPECT_EQ(std::system(("sox '" + path + "' -n 2>/dev/null").c_str()), 0) << "sox";
    }
}

class FlacFile : public ::testing::Test {
protected:
    void SetUp() override {
        folder_ = ::testing::TempDir() + "tarnu-flac-" + std::to_string(::getpid());
        std::filesystem::remove_all(folder_);
        std::filesystem::create_directories(folder_);
        path_ = folder_ + "/capture.flac";
    }
    void TearDown() override { std::filesystem::remove_all(folder_); }
    std::string folder_, path_;
};

TEST_F(FlacFile, KeepsEverySampleAsSixteenBitsOnceClosed) {
    FlacWriter w(path_, RATE, CHANNELS);
    int64_t at = 0;
    // Blocks of odd sizes: the file does not depend on how they came.
    for (size_t n : {1u, 441u, 4095u, 4097u, 10000u, 3u}) {
        ASSERT_TRUE(w.write(known_block(at, n)));
        at += static_cast<int64_t>(n);
    }
    ASSERT_TRUE(w.close()) << w.failure();
    EXPECT_EQ(w.frames(), at);
    EXPECT_EQ(known_frames_in(path_), at);
    audio::SoundReader reader(path_);
    EXPECT_EQ(reader.frames_hint(), at);
    EXPECT_EQ(reader.info().rate, RATE);
    other_readers_accept(path_);
}

TEST_F(FlacFile, StoresFullScaleClippedAndSamplesExactly) {
    struct Case {
        float in, stored;
    };
    const Case cases[] = {{0, 0},          {1, 32767.0f / 32768}, {-1, -1},       {2, 32767.0f / 32768},
                          {-3, -1},        {0.5f, 0.5f},          {1.0f / 32768, 1.0f / 32768},
                          {0.4f / 32768, 0}, {0.6f / 32768, 1.0f / 32768}};
    std::vector<float> x;
    for (const Case& c : cases) {
        EXPECT_EQ(FlacWriter::as_stored(c.in), c.stored) << c.in;
        x.push_back(c.in);
    }
    {
        FlacWriter w(path_, RATE, 1);
        ASSERT_TRUE(w.write(x));
        ASSERT_TRUE(w.close());
    }
    int channels = 0;
    const std::vector<float> got = read_back(path_, channels);
    ASSERT_EQ(got.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) EXPECT_EQ(got[i], cases[i].stored) << cases[i].in;
}

TEST_F(FlacFile, NeverWritesOverAFileThatIsThere) {
    { FlacWriter first(path_, RATE, CHANNELS); }
    const auto size = std::filesystem::file_size(path_);
    try {
        FlacWriter second(path_, RATE, CHANNELS);
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find(path_ + ": already exists"), std::string::npos) << e.what();
    }
    EXPECT_EQ(std::filesystem::file_size(path_), size);
    try {
        FlacWriter nowhere(folder_ + "/no/such/folder.flac", RATE, CHANNELS);
        FAIL() << "opened";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("cannot be created"), std::string::npos) << e.what();
    }
}

// A child writes the known signal in 10 ms blocks, never closing; killed
// with SIGKILL once it has written a few seconds, it leaves a file that
// holds all but the last moment of what it was given.
TEST_F(FlacFile, AKilledCaptureLeavesAReadableFileUpToItsLastMoment) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        FlacWriter w(path_, RATE, CHANNELS);
        for (int64_t at = 0;; at += 441) {
            if (!w.write(known_block(at, 441))) ::_exit(1);
            const int64_t written = at + 441;
            if (::write(report[1], &written, sizeof written) != sizeof written) ::_exit(1);
        }
    }
    ::close(report[1]);
    int64_t written = 0;
    while (written < 3 * static_cast<int64_t>(RATE)) ASSERT_EQ(::read(report[0], &written, sizeof written), sizeof written);
    ASSERT_EQ(::kill(child, SIGKILL), 0);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status));
    // What the child wrote after its last report is in the file too.
    for (int64_t more; ::read(report[0], &more, sizeof more) == sizeof more;) written = more;
    ::close(report[0]);

    const int64_t kept = known_frames_in(path_);
    // The kill may come between a block's writing and its report: one block more.
    EXPECT_LE(kept, written + 441);
    // The encoder's last, unfinished frame (4,096 frames) is all it loses.
    EXPECT_GE(kept, written - 4096) << "written " << written;
    // Its header leaves the length open, and the reader says it does not
    // know it (a length taken as 2^63 frames sent convert's choice of the
    // channel, which samples a long recording in parts, on forever).
    EXPECT_EQ(audio::SoundReader(path_).frames_hint(), 0);
    other_readers_accept(path_);
}

// A disk that fills: the child may grow files to 64 kB only (SIGXFSZ
// ignored, so that writes fail with EFBIG as on a full disk); the writing
// fails with a plain message, and the file stays readable up to there.
TEST_F(FlacFile, AFullDiskEndsTheWritingClearlyAndKeepsTheFileReadable) {
    int report[2];
    ASSERT_EQ(::pipe(report), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ::close(report[0]);
        ::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) ::_exit(2);
        FlacWriter w(path_, RATE, CHANNELS);
        int64_t at = 0;
        while (w.write(known_block(at, 441))) {
            at += 441;
            if (at > 60 * static_cast<int64_t>(RATE)) ::_exit(3);  // never failed
        }
        const bool closed = w.close();
        const std::string why = w.failure();
        if (::write(report[1], &at, sizeof at) != sizeof at || ::write(report[1], why.data(), why.size()) < 0) ::_exit(4);
        ::_exit(closed ? 5 : 0);
    }
    ::close(report[1]);
    int64_t written = 0;
    ASSERT_EQ(::read(report[0], &written, sizeof written), sizeof written);
    std::string why;
    char buf[512];
    for (ssize_t n; (n = ::read(report[0], buf, sizeof buf)) > 0;) why.append(buf, static_cast<size_t>(n));
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    ASSERT_EQ(WEXITSTATUS(status), 0) << "2: no limit, 3: never failed, 5: closed as if well";
    EXPECT_NE(why.find(path_ + ": the capture could not be written on after"), std::string::npos) << why;
    EXPECT_NE(why.find("as large as"), std::string::npos) << why;
    EXPECT_LE(std::filesystem::file_size(path_), 64u * 1024);
    const int64_t kept = known_frames_in(path_);
    EXPECT_GT(kept, 0);
    EXPECT_LE(kept, written);
    other_readers_accept(path_);
}

}  // namespace
}  // namespace tarnu::capture
