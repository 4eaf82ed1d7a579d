// TZX images from end to end: the five images of tests/tzx (written by
// another tool) convert to the data they were made from; what `encode`
// writes keeps the console's timing and plays back through tape2wav into a
// WAV that convert reads exactly; encode's choice of output; info on an image.
#include <gtest/gtest.h>

#include <filesystem>

#include "formats/file_form.hpp"
#include "synth/tape_synth.hpp"
#include "synth/tzx_tape.hpp"
#include "tests/kit/json_reader.hpp"
#include "tests/kit/kit_support.hpp"
#include "tzx/player.hpp"

namespace tarnu::kit::test {
namespace {

namespace fs = std::filesystem;

const std::string KIT = KIT_BINARY;
const std::string TZX_DATA = KIT_TZX_DATA;

Command kit(const std::string& args) { return run_command(KIT + " " + args); }

// The line of `text` that starts with `start` (empty when none does).
std::string line_of(const std::string& text, const std::string& start) {
    for (size_t at = 0; at < text.size();) {
        const size_t end = text.find('\n', at);
        const std::string line = text.substr(at, end - at);
        if (line.rfind(start, 0) == 0) return line;
        if (end == std::string::npos) break;
        at = end + 1;
    }
    return "";
}

std::string read_text(const std::string& path) {
    const auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

// What a tape file made from `name` holds: the .dat, or the data of the owner's FIAD file.
std::vector<uint8_t> truth_of(const std::string& name) {
    if (name.rfind("tape-", 0) == 0) return formats::tape_data(read_bytes(data_path(name + ".fiad")), formats::FileForm::Fiad);
    return read_bytes(data_path(name + ".dat"));
}

// The data of the FIAD file convert wrote for tape file `k` (from 1) of `recording`.
std::vector<uint8_t> written(const std::string& folder, const std::string& recording, int k) {
    char name[16];
    std::snprintf(name, sizeof name, "-%02d", k);
    return formats::tape_data(read_bytes(folder + "/" + recording + "/" + recording + name), formats::FileForm::Fiad);
}

TEST(TzxCorpus, EveryImageConvertsToItsData) {
    WorkFolder dir;
    const Command c = kit("convert " + TZX_DATA + " -o out --report report.json");
    ASSERT_EQ(c.status, 0) << c.err << c.out;
    const Json j = parse_json(read_text("report.json"));
    ASSERT_EQ(j["recordings"].items.size(), 5u);
    for (const Json& rec : j["recordings"].items) {
        const std::string stem = fs::path(rec["recording"].text).stem().string();
        SCOPED_TRACE(stem);
        ASSERT_EQ(rec["tape_files"].items.size(), 1u);
        EXPECT_TRUE(rec["tape_files"][0]["complete"].boolean);
        const auto data = written("out", stem, 1), truth = truth_of(stem);
        ASSERT_GE(data.size(), truth.size());
        EXPECT_TRUE(std::equal(truth.begin(), truth.end(), data.begin()));
        EXPECT_EQ(data.size(), (truth.size() + 63) / 64 * 64);
    }
    // info reads each as a tape image with one complete tape file.
    const Command i = kit("info " + TZX_DATA + "/data-20rec.tzx");
    EXPECT_EQ(i.status, 0) << i.err;
    EXPECT_NE(line_of(i.out, TZX_DATA + "/data-20rec.tzx ").find("TZX      -           tape 0:21"), std::string::npos)
        << i.out;
    EXPECT_NE(line_of(i.out, TZX_DATA + "/data-20rec.tzx:1 ").find("on tape  -           20 records"), std::string::npos)
        << i.out;
}

std::vector<std::string> encoded_inputs() {
    return {data_path("tape-slalom.fiad"), data_path("tape-math-functions.fiad"), data_path("data-3rec.dat")};
}

std::string joined(const std::vector<std::string>& v) {
    std::string s;
    for (const auto& x : v) s += " " + x;
    return s;
}

// encode --format tzx, played into a WAV by tape2wav (Debian fuse-emulator-utils,
// which tools/install-deps installs), then read by convert: exactly the data put in.
TEST(TzxRoundTrip, EncodedImagePlaysBackThroughTape2wav) {
    WorkFolder dir;
    ASSERT_EQ(kit("encode" + joined(encoded_inputs()) + " --format auto,tzx -o side.tzx").status, 0);
    const Command t = run_command("tape2wav side.tzx side.wav");
    ASSERT_EQ(t.status, 0) << "tape2wav (Debian fuse-emulator-utils, installed by tools/install-deps): " << t.err;
    for (const char* recording : {"side.wav", "side.tzx"}) {
        SCOPED_TRACE(recording);
        const std::string folder = std::string("out-") + recording;
        const Command c = kit(std::string("convert ") + recording + " -o " + folder);
        ASSERT_EQ(c.status, 0) << c.err << c.out;
        EXPECT_NE(c.out.find("3 tape files (3 complete, 0 incomplete)"), std::string::npos) << c.out;
        EXPECT_EQ(written(folder, "side", 1), truth_of("tape-slalom"));
        EXPECT_EQ(written(folder, "side", 2), truth_of("tape-math-functions"));
        const auto raw = truth_of("data-3rec");
        EXPECT_EQ(written(folder, "side", 3), raw);
    }
}

// The image's pulses, read back as biphase mark (a whole-cell pulse a 0
// bit, two half-cell pulses a 1 bit): the tape images' own bytes, on the
// console's clock of 1,379 bits a second, with the silence the WAV has.
TEST(TzxRoundTrip, KeepsTheConsolesTiming) {
    const std::vector<std::vector<uint8_t>> files = {read_bytes(data_path("data-3rec.dat")),
                                                     read_bytes(data_path("data-20rec.dat"))};
    std::vector<synth::TapeImage> images;
    for (const auto& f : files) images.push_back(synth::tape_image(f));
    tzx::Player p(synth::tzx_recording(images));

    const uint64_t cell = 2538;  // 3,500,000 / 2,538 = 1,379.04 bits a second
    EXPECT_NEAR(static_cast<double>(tzx::T_STATES_PER_SECOND) / static_cast<double>(cell), 1379.0, 0.1);
    std::vector<std::vector<uint8_t>> read;
    std::vector<uint64_t> silences;
    std::vector<bool> bits;
    bool half_pending = false;
    auto end_file = [&] {
        if (bits.empty()) return;
        ASSERT_EQ(bits.size() % 8, 0u);
        std::vector<uint8_t> bytes(bits.size() / 8);
        for (size_t i = 0; i < bits.size(); ++i) bytes[i / 8] |= static_cast<uint8_t>(bits[i] << (7 - i % 8));
        read.push_back(bytes);
        bits.clear();
    };
    int last = 0;
    for (tzx::Span s; p.next(s);) {
        if (s.level == 0) {
            end_file();
            silences.push_back(s.t_states);
            last = 0;
            continue;
        }
        ASSERT_NE(s.level, last) << "two pulses of one level";
        last = s.level;
        if (s.t_states == cell) {
            ASSERT_FALSE(half_pending);
            bits.push_back(false);
        } else {
            ASSERT_EQ(s.t_states, cell / 2);
            if (half_pending) bits.push_back(true);
            half_pending = !half_pending;
        }
    }
    end_file();
    ASSERT_EQ(read.size(), images.size());
    for (size_t k = 0; k < images.size(); ++k) {
        EXPECT_EQ(read[k], images[k].bytes) << "tape file " << k + 1;
        // The leader: 768 zero bytes, 6,144 whole-cell pulses before the data mark.
        EXPECT_EQ(std::find_if(read[k].begin(), read[k].end(), [](uint8_t b) { return b != 0; }) - read[k].begin(), 768);
    }
    EXPECT_EQ(silences, (std::vector<uint64_t>{1'750'000, 17'500'000, 17'500'000}));  // 0.5 s, then 5 s after each
}

struct Choice {
    std::string args;
    int status;
    const char* writes;  // "ZXTape!" or "RIFF", or nothing
};

TEST(TzxEncode, WhatItWritesFollowsFormatOrTheName) {
    const std::string in = data_path("data-3rec.dat") + " ";
    const std::vector<Choice> cases = {
        {in + "-o a.tzx", 0, "ZXTape!"},
        {in + "-o a.TZX", 0, "ZXTape!"},
        {in + "--format tzx -o a.wav", 0, "ZXTape!"},
        {in + "--format raw,tzx -o a.bin", 0, "ZXTape!"},
        {in + "--format tzx --format raw -o a.bin", 0, "ZXTape!"},
        {in + "--format wav -o a.tzx", 0, "RIFF"},
        {in + "-o a.wav", 0, "RIFF"},
        {in + "--format tzx,wav -o a.tzx", 2, nullptr},
        {in + "--format raw,fiad -o a.tzx", 2, nullptr},
        {in + "--rate 48000 -o a.tzx", 2, nullptr},
        {in + "--shape canonical --format tzx -o a.wav", 2, nullptr},
        {in + "--format mp3 -o a.tzx", 2, nullptr},
    };
    for (const Choice& c : cases) {
        SCOPED_TRACE(c.args);
        WorkFolder dir;
        const Command r = kit("encode " + c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        const std::string out = c.args.substr(c.args.rfind(' ') + 1);
        if (!c.writes) {
            EXPECT_FALSE(fs::exists(out));
            EXPECT_NE(r.err.find("tarnu-kit: --"), std::string::npos) << r.err;
            continue;
        }
        const auto b = read_bytes(out);
        EXPECT_EQ(std::string(b.begin(), b.begin() + static_cast<long>(std::string(c.writes).size())), c.writes);
    }
}

// A tape file with record 2 destroyed in both copies: info shows it on
// the image, not consistent, with its records' levels.
TEST(TzxInfo, ShowsEachTapeFileWithItsRecordsLevels) {
    WorkFolder dir;
    std::vector<uint8_t> data(3 * 64);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 % 120);
    synth::TapeImage worn = synth::tape_image(data);
    for (size_t copy : {worn.copy_offsets[2], worn.copy_offsets[3]}) worn.bytes[copy + 10] ^= 0x55;
    write_bytes("good.tzx", synth::tzx_recording({synth::tape_image(data)}));
    write_bytes("worn.tzx", synth::tzx_recording({worn}));

    const Command good = kit("info good.tzx");
    EXPECT_EQ(good.status, 0) << good.err;
    EXPECT_NE(line_of(good.out, "good.tzx ").find("TZX      -           tape 0:12"), std::string::npos) << good.out;
    EXPECT_NE(line_of(good.out, "good.tzx:1 ").find("on tape  -           3 records"), std::string::npos) << good.out;

    const Command bad = kit("info --json worn.tzx");
    EXPECT_EQ(bad.status, 1);
    EXPECT_NE(bad.err.find("worn.tzx:1: not every record settled: record 1 agree, 2 bad, 3 agree"), std::string::npos)
        << bad.err;
    const Json j = parse_json(bad.out);
    const Json& image = j.items.at(0);
    EXPECT_EQ(image["form"].text, "TZX");
    EXPECT_EQ(image["version"].text, "1.20");
    EXPECT_FALSE(image["consistent"].boolean);
    ASSERT_EQ(image["tape_files"].items.size(), 1u);
    EXPECT_EQ(image["tape_files"][0]["records"].integer(), 3);
    EXPECT_EQ(image["tape_files"][0]["levels"].text, "record 1 agree, 2 bad, 3 agree");
}

}  // namespace
}  // namespace tarnu::kit::test
