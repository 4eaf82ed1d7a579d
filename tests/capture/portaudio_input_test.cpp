// The sound input through PortAudio, against a PulseAudio server of the
// test's own: what is played into its null sink is read from the sink's
// monitor, and the server killed mid-read ends the reading with a failure.
#include "capture/portaudio_input.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <functional>
#include <future>
#include <thread>

#include "pulse_server.hpp"

namespace tarnu::capture {
namespace {

using Clock = std::chrono::steady_clock;

std::vector<int16_t> read_pcm16(const std::string& path, int& channels) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return {};
    channels = info.channels;
    std::vector<int16_t> out(static_cast<size_t>(info.frames * info.channels));
    out.resize(static_cast<size_t>(sf_readf_short(f, out.data(), info.frames) * info.channels));
    sf_close(f);
    return out;
}

void write_pcm16(const std::string& path, const std::vector<int16_t>& x) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(f, nullptr);
    sf_writef_short(f, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(f);
}

// The lag of `x` in `y` (frames of y before x's first; below 0: y misses
// x's start): where a stretch from x's middle correlates best.
int64_t best_lag(const std::vector<int16_t>& x, const std::vector<float>& y) {
    constexpr size_t PROBE = 512;
    const size_t from = x.size() / 2;
    size_t best = 0;
    double best_score = -1;
    for (size_t k = 0; k + PROBE <= y.size(); ++k) {
        double xy = 0, yy = 0;
        for (size_t j = 0; j < PROBE; ++j) {
            xy += static_cast<double>(x[from + j]) * y[k + j];
            yy += static_cast<double>(y[k + j]) * y[k + j];
        }
        const double score = yy > 0 ? xy / std::sqrt(yy) : 0;
        if (score > best_score) {
            best_score = score;
            best = k;
        }
    }
    return static_cast<int64_t>(best) - static_cast<int64_t>(from);
}

// Standard error, while `work` runs, caught in a file.
template <typename Work>
std::string stderr_of(Work work) {
    std::fflush(stderr);
    char path[] = "/tmp/tarnu-stderr-XXXXXX";
    const int fd = ::mkstemp(path);
    const int saved = ::dup(2);
    ::dup2(fd, 2);
    work();
    std::fflush(stderr);
    ::dup2(saved, 2);
    ::close(saved);
    std::string text;
    char buf[4096];
    ::lseek(fd, 0, SEEK_SET);
    for (ssize_t n; (n = ::read(fd, buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(fd);
    ::unlink(path);
    return text;
}

class PulseInput : public ::testing::Test {
protected:
    void SetUp() override {
        if (!sound_input_built()) GTEST_SKIP() << "built without PortAudio";
        if (!test::PulseServer::installed()) GTEST_SKIP() << "pulseaudio or paplay is not installed (tools/install-deps installs them)";
        server_ = std::make_unique<test::PulseServer>();
    }
    std::unique_ptr<test::PulseServer> server_;
};

TEST_F(PulseInput, ListsTheServersInputsWithoutChatterOnStandardError) {
    std::vector<DeviceInfo> devices;
    const std::string noise = stderr_of([&] { devices = list_devices(); });
    EXPECT_EQ(noise, "");
    const auto pulse = std::find_if(devices.begin(), devices.end(), [](const DeviceInfo& d) { return d.name == "pulse"; });
    ASSERT_NE(pulse, devices.end()) << "ALSA's pulse plugin gives no device";
    EXPECT_GE(pulse->input_channels, 2);
    EXPECT_GT(pulse->default_rate, 0);
    EXPECT_EQ(std::count_if(devices.begin(), devices.end(), [](const DeviceInfo& d) { return d.is_default; }), 1);
    for (const DeviceInfo& d : devices) EXPECT_GT(d.input_channels, 0) << d.name;
}

// The tape played through the server comes back sample for sample: 16-bit
// mono into a 16-bit null sink at full volume, its monitor read as two
// channels, both the played signal unchanged. The server drops the first
// few milliseconds of a playback from the monitor (the sink has rendered
// them as silence already when the player joins), so the recording is
// played after half a second of silence.
TEST_F(PulseInput, ReadsWhatIsPlayedIntoTheSinkSampleForSample) {
    int file_channels = 0;
    std::vector<int16_t> played = read_pcm16(std::string(CAPTURE_TEST_DATA) + "/real-print.s16.wav", file_channels);
    ASSERT_EQ(file_channels, 1);
    ASSERT_FALSE(played.empty());
    played.insert(played.begin(), 22050, 0);
    const std::string wav = ::testing::TempDir() + "tarnu-played.wav";
    write_pcm16(wav, played);

    auto input = open_device("pulse", 44100, 2);
    ASSERT_EQ(input->format().channels, 2);
    // Played once the recording runs (the server starts it a little after
    // the stream opens).
    std::vector<float> got;
    ASSERT_TRUE(input->read(got)) << input->failure();
    server_->play(wav);
    const auto until = Clock::now() + std::chrono::seconds(20);
    const size_t enough = (played.size() + 44100) * 2;
    while (got.size() < enough && Clock::now() < until) ASSERT_TRUE(input->read(got)) << input->failure();
    EXPECT_EQ(server_->wait_played(), 0);
    EXPECT_EQ(input->overruns(), 0);

    // Where the played signal starts in what was read: the lag at which a
    // stretch from its middle correlates best, then every sample compared.
    std::vector<float> left(got.size() / 2);
    for (size_t i = 0; i < left.size(); ++i) left[i] = got[2 * i];
    const int64_t found = best_lag(played, left);
    ASSERT_GE(found, 0) << "the first " << -found << " frames played are not in the capture";
    const auto lag = static_cast<size_t>(found);
    ASSERT_GE(left.size(), lag + played.size()) << "the capture ended before the played signal";
    size_t differ = 0, first_differ = played.size();
    double scale_sum = 0, scale_n = 0;
    for (size_t i = 0; i < played.size(); ++i)
        for (size_t c = 0; c < 2; ++c) {
            const float v = got[(lag + i) * 2 + c] * 32768;
            if (v != static_cast<float>(played[i])) {
                ++differ;
                first_differ = std::min(first_differ, i);
            }
            if (std::abs(played[i]) > 1000) {
                scale_sum += v / played[i];
                ++scale_n;
            }
        }
    EXPECT_EQ(differ, 0u) << "first at frame " << first_differ << " of the played; read / played on average "
                          << scale_sum / scale_n;
}

// PortAudio reports the failing stream on standard error by itself: none
// of that reaches the terminal.
TEST_F(PulseInput, AServerThatDiesEndsTheReadingWithAFailure) {
    std::string why;
    const std::string noise = stderr_of([&] {
        auto input = open_device("", 44100, 2);
        std::vector<float> got;
        const auto start = Clock::now();
        while (Clock::now() - start < std::chrono::milliseconds(300)) ASSERT_TRUE(input->read(got)) << input->failure();
        server_->kill_now();
        auto ended = std::async(std::launch::async, [&] {
            while (input->read(got)) {
            }
            return input->failure();
        });
        ASSERT_EQ(ended.wait_for(std::chrono::seconds(10)), std::future_status::ready) << "read() hangs";
        why = ended.get();
        // Standard error is back for the caller to say so.
        std::fprintf(stderr, "said\n");
        input.reset();
    });
    EXPECT_NE(why.find("the sound input stopped delivering samples"), std::string::npos) << why;
    EXPECT_EQ(noise, "said\n");
}

// From another thread, while read() waits for the server's first samples
// (an idle null sink takes a second or two to deliver them).
TEST_F(PulseInput, StopEndsAWaitingRead) {
    auto input = open_device("pulse", 44100, 1);
    std::vector<float> got;
    std::thread stopper([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        input->stop();
    });
    const auto start = Clock::now();
    while (input->read(got)) {
    }
    const double took = std::chrono::duration<double>(Clock::now() - start).count();
    stopper.join();
    EXPECT_LT(took, 1.0);
    EXPECT_EQ(input->failure(), "");
    EXPECT_FALSE(input->read(got));
    EXPECT_EQ(stderr_of([] { std::fprintf(stderr, "said\n"); }), "said\n") << "standard error is not back";
}

// A reader that falls behind by more than the ring holds (some four to six
// seconds) loses frames: they are counted, and the frames read and lost
// together are those the server delivered.
TEST_F(PulseInput, FramesLostToAReaderThatFellBehindAreCounted) {
    auto input = open_device("pulse", 44100, 2);
    std::vector<float> got;
    ASSERT_TRUE(input->read(got)) << input->failure();
    const auto start = Clock::now();
    got.clear();
    EXPECT_EQ(input->overruns(), 0);
    std::this_thread::sleep_for(std::chrono::seconds(7));
    EXPECT_GT(input->overruns(), 0);
    EXPECT_GT(input->frames_lost(), 0);
    // Caught up: a read that gets less than a tenth of a second.
    for (size_t before = 0; before == 0 || got.size() - before > 2 * 4410;) {
        before = got.size();
        ASSERT_TRUE(input->read(got)) << input->failure();
    }
    const double delivered = std::chrono::duration<double>(Clock::now() - start).count() * 44100;
    const double accounted = static_cast<double>(got.size() / 2 + static_cast<size_t>(input->frames_lost()));
    EXPECT_NEAR(accounted, delivered, 0.25 * 44100);
}

TEST_F(PulseInput, RefusesChannelsAndRatesNoCaptureCanHave) {
    struct Case {
        double rate;
        int channels;
        const char* why;
    };
    const Case cases[] = {{44100, 0, "at least one channel"},
                          {1000, 2, "cannot hold a tape signal"},
                          {std::nan(""), 2, "cannot hold a tape signal"},
                          {44100, 1000, "input channel(s), not 1000"}};
    for (const Case& c : cases) {
        try {
            open_device("pulse", c.rate, c.channels);
            ADD_FAILURE() << "opened at " << c.rate << " with " << c.channels;
        } catch (const DeviceError& e) {
            EXPECT_NE(std::string(e.what()).find(c.why), std::string::npos) << e.what();
        }
    }
}

TEST_F(PulseInput, NamesTheInputsWhenTheOneAskedForIsNotThere) {
    try {
        open_device("no such deck", 44100, 2);
        FAIL() << "opened";
    } catch (const DeviceError& e) {
        const std::string why = e.what();
        EXPECT_NE(why.find("\"no such deck\""), std::string::npos) << why;
        EXPECT_NE(why.find("\"pulse\""), std::string::npos) << why;
    }
}

TEST(NoSoundInput, BuiltWithoutPortAudioSaysSoAndPointsToRecordings) {
    if (sound_input_built()) GTEST_SKIP() << "built with PortAudio";
    for (const auto& ask : {std::function<void()>([] { list_devices(); }), std::function<void()>([] { open_device("", 44100, 2); })}) {
        try {
            ask();
            FAIL() << "no failure";
        } catch (const DeviceError& e) {
            const std::string why = e.what();
            EXPECT_NE(why.find("built without sound input"), std::string::npos) << why;
            EXPECT_NE(why.find("--from FILE"), std::string::npos) << why;
        }
    }
}

TEST(NoSoundInput, SaysThereIsNoneWithoutCrashing) {
    if (!sound_input_built()) GTEST_SKIP() << "built without PortAudio";
    test::point_at_no_server();
    std::vector<DeviceInfo> devices;
    const std::string noise = stderr_of([&] { devices = list_devices(); });
    EXPECT_EQ(noise, "");
    if (!devices.empty()) GTEST_SKIP() << "this machine has a sound input of its own: " << devices.front().name;
    try {
        open_device("", 44100, 2);
        FAIL() << "opened";
    } catch (const DeviceError& e) {
        EXPECT_NE(std::string(e.what()).find("no sound input found"), std::string::npos) << e.what();
    }
}

}  // namespace
}  // namespace tarnu::capture
