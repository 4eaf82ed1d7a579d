// Hostile inputs through the tarnu-kit program: whatever is named as input,
// every subcommand ends in bounded time with one line on standard error that
// names the file and says what is wrong, and the exit status says what kind
// of failure it was.
#include <gtest/gtest.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <fstream>

#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

// A run that blocks (on a FIFO, say) fails the test instead of hanging it.
Command kit(const std::string& args) { return run_command("timeout 20 " + std::string(KIT_BINARY) + " " + args); }

size_t lines(const std::string& s) { return static_cast<size_t>(std::count(s.begin(), s.end(), '\n')); }

// Two seconds of a tone as a sound file in a format libsndfile writes (a
// tone, so that a FLAC encoder must code every sample).
void write_sound(const std::string& path, int format) {
    std::vector<float> x(2 * 44100);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(0.5 * std::sin(0.2 * static_cast<double>(i)));
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = format;
    SNDFILE* s = sf_open(path.c_str(), SFM_WRITE, &info);
    ASSERT_NE(s, nullptr) << sf_strerror(nullptr);
    sf_writef_float(s, x.data(), static_cast<sf_count_t>(x.size()));
    sf_close(s);
}

void put_le(std::vector<uint8_t>& b, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A WAV file whose format chunk announces MPEG layer 3 (format tag 0x55),
// holding `data`.
std::vector<uint8_t> mpeg_wav(const std::vector<uint8_t>& data) {
    std::vector<uint8_t> fmt;
    for (uint32_t v : {0x55u, 1u}) put_le(fmt, v, 2);
    put_le(fmt, 44100, 4);
    put_le(fmt, 16000, 4);
    for (uint32_t v : {1u, 0u, 12u, 1u}) put_le(fmt, v, 2);
    put_le(fmt, 2, 4);
    for (uint32_t v : {417u, 1u, 1393u}) put_le(fmt, v, 2);
    std::vector<uint8_t> w = {'R', 'I', 'F', 'F'};
    put_le(w, static_cast<uint32_t>(4 + 8 + fmt.size() + 8 + data.size()), 4);
    for (char c : std::string("WAVEfmt ")) w.push_back(static_cast<uint8_t>(c));
    put_le(w, static_cast<uint32_t>(fmt.size()), 4);
    w.insert(w.end(), fmt.begin(), fmt.end());
    for (char c : std::string("data")) w.push_back(static_cast<uint8_t>(c));
    put_le(w, static_cast<uint32_t>(data.size()), 4);
    w.insert(w.end(), data.begin(), data.end());
    return w;
}

// Every kind of input that is not a file: the check happens before the
// input is opened, so the FIFO with no writer cannot block.
struct NotAFile {
    const char* name;
    const char* path;
    const char* says;
};

class InputThatIsNoFile : public ::testing::TestWithParam<NotAFile> {};

TEST_P(InputThatIsNoFile, IsRefusedByEverySubcommand) {
    WorkFolder dir;
    ASSERT_EQ(::mkfifo("fifo", 0600), 0);
    ASSERT_EQ(::mkdir("folder", 0700), 0);
    ASSERT_EQ(::symlink("fifo", "link-to-fifo"), 0);
    write_bytes("plain", {1, 2, 3});
    const std::string path = GetParam().path;
    const std::string expected = "tarnu-kit: " + path + ": " + GetParam().says + "\n";
    for (const std::string& cmd : {"prepare " + path + " out.wav", "prepare " + path + " -o out.wav",
                                  "calibrate " + path, "calibrate --as-is " + path, "encode " + path + " -o out.wav",
                                  "info " + path}) {
        const Command c = kit(cmd);
        EXPECT_EQ(c.status, 1) << cmd;
        EXPECT_EQ(c.err, expected) << cmd;
    }
    EXPECT_FALSE(std::ifstream("out.wav").good());
}
INSTANTIATE_TEST_SUITE_P(Kit, InputThatIsNoFile,
                         ::testing::ValuesIn(std::vector<NotAFile>{
                             {"fifo", "fifo", "it is a pipe (FIFO), not a file"},
                             {"link_to_fifo", "link-to-fifo", "it is a pipe (FIFO), not a file"},
                             {"endless_device", "/dev/zero", "it is a device, not a file"},
                             {"empty_device", "/dev/null", "it is a device, not a file"},
                             {"folder", "folder", "it is a folder, not a file"},
                             {"missing", "nothing.wav", "the file does not exist"},
                             {"under_a_file", "plain/x", "a folder on its path is a file"},
                         }),
                         [](const auto& i) { return i.param.name; });

// Recordings whose contents are wrong: one line that says what is wrong
// with the file, never libsndfile's claim that an existing file does not
// exist, never a decoder's own notes.
struct BadRecording {
    const char* name;
    std::vector<uint8_t> (*make)();
    const char* says;  // the line after "tarnu-kit: FILE: " begins so
};

class DamagedRecording : public ::testing::TestWithParam<BadRecording> {};

std::vector<uint8_t> flac() {
    write_sound("good.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    return read_bytes("good.flac");
}

TEST_P(DamagedRecording, IsOneLineSayingWhatIsWrong) {
    WorkFolder dir;
    write_bytes("bad.rec", GetParam().make());
    for (const char* cmd : {"prepare bad.rec out.wav", "calibrate bad.rec"}) {
        const Command c = kit(cmd);
        EXPECT_EQ(c.status, 1) << cmd;
        EXPECT_EQ(lines(c.err), 1u) << cmd << ": " << c.err;
        EXPECT_EQ(c.err.rfind("tarnu-kit: bad.rec: " + std::string(GetParam().says), 0), 0u) << cmd << ": " << c.err;
        EXPECT_EQ(c.err.find("does not exist"), std::string::npos) << c.err;
    }
}
INSTANTIATE_TEST_SUITE_P(
    Kit, DamagedRecording,
    ::testing::ValuesIn(std::vector<BadRecording>{
        {"flac_without_streaminfo",
         [] {
             auto b = flac();
             std::fill(b.begin() + 8, b.begin() + 42, uint8_t{0});
             return b;
         },
         "not a recording in a form that can be read"},
        {"flac_cut_in_its_header",
         [] {
             auto b = flac();
             b.resize(30);
             return b;
         },
         "not a recording in a form that can be read"},
        {"flac_with_damaged_frames",
         [] {
             auto b = flac();
             for (size_t i = 200; i < b.size(); i += 37) b[i] ^= 0x5a;
             return b;
         },
         "the sound data is damaged about "},
        {"wav_claiming_mpeg_holding_pcm",
         [] {
             const auto pcm = read_bytes(data_path("real-print.s16.wav"));
             return mpeg_wav({pcm.begin() + 44, pcm.begin() + 50044});
         },
         "damaged or cut short"},
        // Refused before libsndfile opens them: its failed open leaves
        // libvorbis's half-read headers allocated (the sanitizer run sees
        // such a leak).
        {"ogg_whose_setup_header_page_fails_its_checksum", [] { return read_bytes(data_path("ogg-leak.ogg.bad")); },
         "damaged Ogg file: page 2 (byte 58) fails its checksum"},
        {"ogg_with_one_byte_of_its_headers_changed",
         [] {
             write_sound("good.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
             auto b = read_bytes("good.ogg");
             b[58 + 27 + 40] ^= 0x10;  // inside the second page, past its header and lacing
             return b;
         },
         "damaged Ogg file: page 2 (byte 58) fails its checksum"},
        {"ogg_cut_in_its_headers",
         [] {
             write_sound("good.ogg", SF_FORMAT_OGG | SF_FORMAT_VORBIS);
             auto b = read_bytes("good.ogg");
             b.resize(200);
             return b;
         },
         "damaged Ogg file: page 2 (byte 58) is cut off"},
        {"wav_with_format_tag_0x55_in_a_plain_format_chunk",
         [] {
             auto b = read_bytes(data_path("real-print.s16.wav"));
             b[20] = 0x55;
             return b;
         },
         "its header is damaged"},
    }),
    [](const auto& i) { return i.param.name; });

// Damaged MP3 data inside a WAV: the MPEG decoder's notes on its damaged
// frames ("Note: Illegal Audio-MPEG-Header", "error: dequantization
// failed!") never reach the terminal; whatever comes of it is the kit's own.
TEST(HostileInput, MpegDecoderNotesAreKeptOffTheTerminal) {
    WorkFolder dir;
    write_sound("t.mp3", SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III);
    auto mp3 = read_bytes("t.mp3");
    ASSERT_GT(mp3.size(), 1000u);
    for (size_t i = 300; i < mp3.size(); i += 53) mp3[i] ^= 0xff;
    write_bytes("damaged.mp3", mp3);
    write_bytes("mpeg.wav", mpeg_wav(mp3));
    for (const char* cmd : {"prepare damaged.mp3 out.wav", "prepare mpeg.wav out.wav", "calibrate mpeg.wav"}) {
        const Command c = kit(cmd);
        EXPECT_LE(lines(c.err), 1u) << cmd << ": " << c.err;
        if (!c.err.empty()) {
            EXPECT_EQ(c.err.rfind("tarnu-kit: ", 0), 0u) << cmd << ": " << c.err;
        }
        EXPECT_NE(c.status, -1) << cmd;
    }
}

// Either the run works, or it ends with one line about the file: never a
// message that names no file, never a crash.
void expect_success_or_one_line(const Command& c, const std::string& file) {
    EXPECT_TRUE(c.status == 0 || c.status == 1) << c.status;
    if (c.status == 1) {
        EXPECT_EQ(lines(c.err), 1u) << c.err;
        EXPECT_EQ(c.err.rfind("tarnu-kit: " + file + ": ", 0), 0u) << c.err;
    }
}

// STREAMINFO's 36-bit count of samples set to `total`.
std::vector<uint8_t> flac_claiming(uint64_t total) {
    auto b = flac();
    b[21] = static_cast<uint8_t>((b[21] & 0xF0) | ((total >> 32) & 0x0F));
    for (int i = 0; i < 4; ++i) b[22 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (24 - 8 * i));
    return b;
}

// A FLAC whose header gives no length: libsndfile then reports the largest
// count there is.
TEST(HostileInput, SampleCountBeyondAnyMemoryNamesTheFile) {
    WorkFolder dir;
    write_bytes("unknown.flac", flac_claiming(0));
    expect_success_or_one_line(kit("prepare unknown.flac out.wav"), "unknown.flac");
}

// A header that asks for far more memory than there is.
TEST(HostileInput, RunningOutOfMemoryNamesTheFile) {
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer cannot run under a memory limit";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    GTEST_SKIP() << "AddressSanitizer cannot run under a memory limit";
#endif
#endif
    WorkFolder dir;
    write_bytes("huge.flac", flac_claiming((uint64_t{1} << 36) - 1));
    expect_success_or_one_line(
        run_command("ulimit -v 1000000; " + std::string(KIT_BINARY) + " prepare huge.flac out.wav"), "huge.flac");
}

TEST(HostileInput, TiFileLargerThanAnyTiFileIsNotRead) {
    WorkFolder dir;
    { std::ofstream("big.bin").put('x'); }
    ASSERT_EQ(::truncate("big.bin", 17 * 1024 * 1024), 0);
    for (const char* cmd : {"encode big.bin -o out.wav", "info big.bin"}) {
        const Command c = kit(cmd);
        EXPECT_EQ(c.status, 1) << cmd;
        EXPECT_EQ(c.err, "tarnu-kit: big.bin: it holds 17825792 bytes, too many for a TI file (at most 16 MiB)\n")
            << cmd;
    }
}

struct BadUsage {
    const char* name;
    const char* args;
    const char* says;
};
class UsageMessage : public ::testing::TestWithParam<BadUsage> {};

TEST_P(UsageMessage, SaysWhatIsWrongInWords) {
    WorkFolder dir;
    const Command c = kit(GetParam().args);
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.err, std::string("tarnu-kit: ") + GetParam().says + " (see tarnu-kit --help)\n");
}
INSTANTIATE_TEST_SUITE_P(
    Kit, UsageMessage,
    ::testing::ValuesIn(std::vector<BadUsage>{
        {"channel_0", "prepare in.wav out.wav --channel 0", "--channel: channels are counted from 1 (0 names no channel)"},
        {"channel_negative", "calibrate in.wav --channel -2",
         "--channel: channels are counted from 1 (-2 names no channel)"},
        {"output_twice", "prepare in.wav a.wav -o b.wav", "prepare: the output is named twice (a.wav and -o b.wav)"},
        {"no_output", "prepare in.wav", "the WAV file to write (prepare IN -o OUT.wav) is required"},
        {"quiet_and_verbose", "info x -q -v", "--quiet excludes --verbose"},
    }),
    [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace tarnu::kit::test
