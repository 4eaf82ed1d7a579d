// tarnu-kit capture end to end: a recording played as the sound input, and
// a tape played into a PulseAudio server of the test's own and recorded
// from its monitor. Its tape files are those convert writes for the FLAC
// it keeps; two playings each missing a stretch merge to the whole file;
// an interrupt, a full disk and a sound input that goes away leave a FLAC
// that plays and say what happened.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "measure/damage/degrade.hpp"
#include "measure/damage/tape_faults.hpp"
#include "pulse_server.hpp"
#include "synth/tape_synth.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::capture {
namespace {

namespace fs = std::filesystem;
namespace degrade = kit::degrade;
using kit::test::Command;
using kit::test::run_command;
using kit::WorkFolder;

const std::string KIT = KIT_BINARY;

std::vector<uint8_t> data_of(int records, int seed) {
    std::vector<uint8_t> d(static_cast<size_t>(64 * records));
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 31 + static_cast<size_t>(seed) * 7) % 253);
    return d;
}

// Copy `copy` (0, 1) of `records` (from 1) of the image at `first` lost for 40 ms.
void lose(std::vector<float>& x, const synth::TapeImage& image, size_t first, const std::vector<int64_t>& starts,
          std::initializer_list<int> records) {
    for (const int r : records)
        for (int copy = 0; copy < 2; ++copy) {
            const size_t byte = first + image.copy_offsets[static_cast<size_t>(2 * (r - 1) + copy)] + 10;
            degrade::dropout(x, starts[byte * 8], 1764, 0.0, 20);
        }
}

void write_wav(const std::string& path, const std::vector<float>& x, int channels) {
    auto f = degrade::create_sound(path, 44100, channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    ASSERT_TRUE(f);
    std::vector<float> frames;
    for (const float v : x)
        for (int c = 0; c < channels; ++c) frames.push_back(c == 0 ? v : -0.9f * v);
    sf_writef_float(f.get(), frames.data(), static_cast<sf_count_t>(x.size()));
}

// Three tape files 2 s apart, record 2 of the second lost in both copies.
std::vector<synth::TapeImage> three_files() {
    return {synth::tape_image(data_of(4, 1)), synth::tape_image(data_of(3, 2)), synth::tape_image(data_of(5, 3))};
}

void write_three(const std::string& path, int channels) {
    const auto images = three_files();
    std::vector<int64_t> starts;
    auto x = degrade::tape_of_images(images, degrade::Kind::Square, 44100.0, 90.0, 2.0, &starts);
    lose(x, images[1], images[0].bytes.size(), starts, {2});
    write_wav(path, x, channels);
}

std::map<std::string, std::vector<uint8_t>> files_in(const std::string& folder) {
    std::map<std::string, std::vector<uint8_t>> out;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(folder, ec)) {
        std::ifstream in(e.path(), std::ios::binary);
        out[e.path().filename().string()] = {std::istreambuf_iterator<char>(in), {}};
    }
    return out;
}

std::string text_of(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

int64_t flac_frames(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    if (!f) return -1;
    std::vector<float> block(4096 * static_cast<size_t>(info.channels));
    int64_t n = 0;
    while (const sf_count_t got = sf_readf_float(f, block.data(), 4096)) n += got;
    sf_close(f);
    return n;
}

std::vector<uint8_t> tape_data(const std::vector<uint8_t>& fiad) {
    return fiad.size() > 128 ? std::vector<uint8_t>(fiad.begin() + 128, fiad.end()) : std::vector<uint8_t>{};
}

// The FIAD file's sectors begin with `data` (the last one padded).
bool holds(const std::vector<uint8_t>& fiad, const std::vector<uint8_t>& data) {
    const auto got = tape_data(fiad);
    return got.size() >= data.size() && std::equal(data.begin(), data.end(), got.begin());
}

// A command run in the background, its output in files.
struct Running {
    pid_t pid = -1;
    explicit Running(const std::string& command) {
        pid = ::fork();
        if (pid == 0) {
            ::execl("/bin/sh", "sh", "-c", ("exec " + command + " >out.txt 2>err.txt").c_str(), static_cast<char*>(nullptr));
            ::_exit(127);
        }
    }
    int wait() {
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

TEST(CaptureCli, FromARecordingGivesWhatConvertGivesOfTheCapture) {
    for (const int channels : {1, 2}) {
        SCOPED_TRACE(std::to_string(channels) + " channel(s)");
        WorkFolder dir;
        write_three("tape.wav", channels);
        const Command c = run_command(KIT + " capture --from tape.wav --speed max -o cap --name tape --report cap.json");
        EXPECT_EQ(c.status, 1) << c.out << c.err;  // record 2 of file 2 is lost
        // Said as each tape file is written, with what to play again.
        EXPECT_NE(c.out.find("written: cap/tape/tape-01"), std::string::npos) << c.out;
        EXPECT_NE(c.out.find("file 2: record 2 bad: play again from 0:"), std::string::npos) << c.out;
        EXPECT_LT(c.out.find("written: cap/tape/tape-01"), c.out.find("file 2: record 2 bad")) << c.out;
        const Command conv = run_command(KIT + " convert cap/tape.flac -o conv --report conv.json");
        EXPECT_EQ(conv.status, 1);
        const auto captured = files_in("cap/tape"), converted = files_in("conv/tape");
        EXPECT_EQ(captured.size(), 3u);
        EXPECT_EQ(captured, converted);
        // The same report, but for the folder the files went to.
        std::string report = text_of("conv.json");
        report.replace(report.find("\"conv/tape\""), 11, "\"cap/tape\"");
        EXPECT_EQ(text_of("cap.json"), report);
        // The FLAC holds the recording's samples exactly: convert of the
        // recording itself writes the same files.
        EXPECT_EQ(run_command(KIT + " convert tape.wav -o orig").status, 1);
        EXPECT_EQ(files_in("orig/tape"), captured);
        EXPECT_EQ(tape_data(captured.at("tape-01")), data_of(4, 1));
    }
}

TEST(CaptureCli, PlayingsEachMissingAStretchMergeToTheWholeFile) {
    WorkFolder dir;
    const std::vector<uint8_t> data = data_of(12, 5);
    const std::vector<synth::TapeImage> images{synth::tape_image(data)};
    std::vector<int64_t> starts;
    const auto clean = degrade::tape_of_images(images, degrade::Kind::Square, 44100.0, 90.0, 2.0, &starts);
    auto first = clean, second = clean;
    lose(first, images[0], 0, starts, {3, 4});
    lose(second, images[0], 0, starts, {8, 9});
    write_wav("first.wav", first, 1);
    write_wav("second.wav", second, 1);
    const Command a = run_command(KIT + " capture --from first.wav --speed max --takes shelf --name belt");
    EXPECT_EQ(a.status, 1) << a.out << a.err;
    EXPECT_NE(a.out.find("file 1: records 3-4 bad: play again from"), std::string::npos) << a.out;
    const Command b = run_command(KIT + " capture --from second.wav --speed max --takes shelf");
    EXPECT_EQ(b.status, 0) << b.out << b.err;
    EXPECT_TRUE(fs::exists("shelf/belt.take1.flac"));
    EXPECT_TRUE(fs::exists("shelf/belt.take2.flac"));
    const auto merged = files_in("shelf/belt");
    ASSERT_EQ(merged.size(), 1u) << b.out;
    EXPECT_EQ(merged.begin()->first, "belt-01");
    EXPECT_TRUE(holds(merged.begin()->second, data));
    // As convert --takes merges the two FLACs.
    EXPECT_EQ(run_command(KIT + " convert --takes shelf/belt.take1.flac shelf/belt.take2.flac -o conv").status, 0);
    EXPECT_EQ(files_in("conv/belt"), merged);
}

// In one capture, the stretch named played again after the tape file:
// the playing again (without its leader and header) is merged into the
// tape file, which comes out whole; convert of the capture merges it too.
TEST(CaptureCli, AStretchPlayedAgainInTheSameCaptureIsMergedIntoItsTapeFile) {
    WorkFolder dir;
    const std::vector<uint8_t> data = data_of(12, 6);
    const std::vector<synth::TapeImage> images{synth::tape_image(data)};
    std::vector<int64_t> starts;
    const auto clean = degrade::tape_of_images(images, degrade::Kind::Square, 44100.0, 90.0, 2.0, &starts);
    auto worn = clean;
    lose(worn, images[0], 0, starts, {3, 4});
    // Records 2 to 6 again, from a little before the first copy of record 2
    // to a little after the second copy of record 6.
    const int64_t from = starts[images[0].copy_offsets[2] * 8] - 13000;
    const int64_t to = starts[images[0].copy_offsets[11] * 8 + 73 * 8 - 1] + 13000;
    worn.insert(worn.end(), clean.begin() + from, clean.begin() + to);
    worn.insert(worn.end(), 2 * 44100, 0.0f);
    write_wav("again.wav", worn, 1);
    const Command c = run_command(KIT + " capture --from again.wav --speed max -o cap --name again");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_NE(c.out.find("plays tape file 1 again: merged into it"), std::string::npos) << c.out;
    const auto written = files_in("cap/again");
    ASSERT_EQ(written.size(), 1u) << c.out;
    EXPECT_EQ(written.begin()->first, "again-01");
    EXPECT_EQ(tape_data(written.begin()->second), data);
    EXPECT_EQ(run_command(KIT + " convert cap/again.flac -o conv").status, 0);
    EXPECT_EQ(files_in("conv/again"), written);
}

// Ctrl-C while the second tape file plays: the first is written whole,
// the second said unread, the FLAC holds what was played.
TEST(CaptureCli, AnInterruptEndsTheCaptureCleanly) {
    WorkFolder dir;
    write_three("tape.wav", 2);
    Running capture(KIT + " capture --from tape.wav --speed 2 -o cap --name tape");
    std::this_thread::sleep_for(std::chrono::seconds(7));  // 14 s of the recording: inside the second file
    // The samples kept for the readings lie beside the capture, on the disk
    // it fills, not in a temporary folder that may be memory.
    bool beside = false;
    for (const auto& e : fs::directory_iterator("cap"))
        beside = beside || e.path().filename().string().rfind(".tarnu-stream-", 0) == 0;
    EXPECT_TRUE(beside);
    ::kill(capture.pid, SIGINT);
    const int status = capture.wait();
    const std::string out = text_of("out.txt"), err = text_of("err.txt");
    EXPECT_EQ(status, 1) << out << err;
    EXPECT_NE(out.find("capture ended at 0:1"), std::string::npos) << out;
    const auto written = files_in("cap/tape");
    ASSERT_TRUE(written.count("tape-01")) << out;
    EXPECT_EQ(tape_data(written.at("tape-01")), data_of(4, 1));
    const int64_t frames = flac_frames("cap/tape.flac");
    EXPECT_GT(frames, 10 * 44100);
    EXPECT_LT(frames, 20 * 44100);
    for (const auto& e : fs::directory_iterator("cap"))
        EXPECT_NE(e.path().filename().string().rfind(".tarnu-stream-", 0), 0u) << "left behind: " << e.path();
}

// The disk fills (a file size limit here): the capture stops with a
// message naming the FLAC, which reads to where the writing stopped.
TEST(CaptureCli, AFullDiskStopsTheCaptureWithTheFlacReadable) {
    WorkFolder dir;
    write_three("tape.wav", 2);
    // 1,000 blocks of 512 bytes: some 11 s of 16-bit stereo FLAC of a square wave.
    const Command c = run_command("sh -c 'trap \"\" XFSZ; ulimit -f 1000; exec " + KIT +
                                  " capture --from tape.wav --speed max -o cap --name tape'");
    EXPECT_EQ(c.status, 1) << c.out << c.err;
    EXPECT_NE(c.err.find("cap/tape.flac"), std::string::npos) << c.err;
    const int64_t frames = flac_frames("cap/tape.flac");
    EXPECT_GT(frames, 44100);
}

TEST(CaptureCli, FromTheDeckThroughASoundServer) {
    if (!test::PulseServer::installed()) GTEST_SKIP() << "pulseaudio and paplay are not installed (tools/install-deps)";
    WorkFolder dir;
    const std::vector<uint8_t> data = data_of(3, 9);
    const auto x = degrade::tape_of_images({synth::tape_image(data)}, degrade::Kind::Square, 44100.0, 90.0, 1.5);
    write_wav("deck.wav", x, 2);
    test::PulseServer server;
    Running capture(KIT + " capture -o cap --name deck");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    server.play("deck.wav");
    EXPECT_EQ(server.wait_played(), 0);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    ::kill(capture.pid, SIGINT);
    const int status = capture.wait();
    const std::string out = text_of("out.txt"), err = text_of("err.txt");
    EXPECT_EQ(status, 0) << out << err;
    const auto written = files_in("cap/deck");
    ASSERT_EQ(written.size(), 1u) << out << err;
    EXPECT_TRUE(holds(written.begin()->second, data));
    EXPECT_EQ(run_command(KIT + " convert cap/deck.flac -o conv").status, 0);
    EXPECT_EQ(files_in("conv/deck"), written);
}

TEST(CaptureCli, ASoundInputThatGoesAwayEndsTheCaptureWithTheFlacKept) {
    if (!test::PulseServer::installed()) GTEST_SKIP() << "pulseaudio and paplay are not installed (tools/install-deps)";
    WorkFolder dir;
    const auto x = degrade::tape_of_images({synth::tape_image(data_of(20, 4))}, degrade::Kind::Square, 44100.0, 90.0, 1.0);
    write_wav("deck.wav", x, 2);
    std::optional<test::PulseServer> server(std::in_place);
    Running capture(KIT + " capture -o cap --name deck");
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
    server->play("deck.wav");
    std::this_thread::sleep_for(std::chrono::seconds(3));
    server->kill_now();
    const int status = capture.wait();
    const std::string out = text_of("out.txt"), err = text_of("err.txt");
    EXPECT_EQ(status, 1) << out << err;
    EXPECT_NE(err.find("cap/deck.flac"), std::string::npos) << err;
    // What the sound server still held when it went is lost with it.
    EXPECT_GT(flac_frames("cap/deck.flac"), 44100);
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif

// Peak resident memory of a capture, in KiB (-1: it did not end with status 0).
long capture_peak_kib(const std::string& recording) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execl(KIT_BINARY, KIT_BINARY, "capture", "-q", "--from", recording.c_str(), "--speed", "max", "-o", "cap",
                "--name", "long", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    int status = 0;
    struct rusage use{};
    if (::wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
    return use.ru_maxrss;
}

// However long the capture runs: four times the tape files, the same memory.
TEST(CaptureCli, ALongCaptureRunsInBoundedMemory) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    WorkFolder dir;
    long kib[2] = {0, 0};
    const int files[2] = {3, 12};
    for (int i = 0; i < 2; ++i) {
        {
            std::vector<synth::TapeImage> images;
            for (int f = 0; f < files[i]; ++f) images.push_back(synth::tape_image(data_of(40, 20 + f)));
            write_wav("long.wav", degrade::tape_of_images(images, degrade::Kind::Square, 44100.0, 90.0, 1.0), 2);
        }
        fs::remove_all("cap");
        kib[i] = capture_peak_kib("long.wav");
        ASSERT_GT(kib[i], 0) << "capture failed with " << files[i] << " tape files";
        EXPECT_EQ(files_in("cap/long").size(), static_cast<size_t>(files[i]));
    }
    EXPECT_LT(kib[1], 64 * 1024) << "peak resident memory " << kib[1] << " KiB";
    EXPECT_LT(kib[1] - kib[0], 3 * 1024) << "peak resident memory " << kib[0] << " KiB with 3 tape files, " << kib[1]
                                         << " KiB with 12";
}

TEST(CaptureCli, NoSoundInputIsSaidPlainly) {
    WorkFolder dir;
    test::point_at_no_server();
    const Command c = run_command(KIT + " capture -o cap");
    EXPECT_EQ(c.status, 1) << c.out << c.err;
    EXPECT_NE(c.err.find("tarnu-kit: "), std::string::npos) << c.err;
    EXPECT_EQ(c.err.find("Expression"), std::string::npos) << c.err;  // no library's chatter
    EXPECT_FALSE(fs::exists("cap") && !fs::is_empty("cap")) << "nothing is left behind";
}

}  // namespace
}  // namespace tarnu::capture
