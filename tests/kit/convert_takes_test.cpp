// Several takes of one tape merged by tarnu-kit convert --takes, and the two
// channels of one stereo recording read as two readings: each take (or
// channel) loses records for good, merged they give every record.
//
// A take loses record r (counted over the whole recording from 0) when
// both its copies are silenced for 20 ms at the same data byte: no reading
// and no rebuild gets it back from that take. Take k loses the records
// with r mod 3 = k; the takes also differ in form as re-recordings do: one
// as recorded, one 2 % fast with 0.7 s more lead-in as 16-bit WAV, one 2 %
// slow as a 48 kHz stereo FLAC.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <filesystem>
#include <string>
#include <vector>

#include "archive/convert_recording.hpp"
#include "archive/takes.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/known_data.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"
#include "tests/kit/json_reader.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {
namespace fs = std::filesystem;

struct Tape {
    std::vector<float> x;       // at 44,100 samples per second
    std::vector<uint8_t> data;  // what its one tape file holds
    size_t last_known = 64;     // bytes of the last record known
};

Tape bundled(const std::string& name) {
    Tape t;
    const audio::Recording rec = audio::read_recording(data_path(name));
    t.x = audio::resample(rec.samples, rec.rate, 44100.0);
    const KnownData known = known_data(data_path(name));
    t.data = known.data;
    if (!known.whole_records && t.data.size() % 64) t.last_known = t.data.size() % 64;
    t.data.resize((t.data.size() + 63) / 64 * 64);
    return t;
}

Tape synthetic(uint32_t seed, int records = 12) {
    Tape t;
    t.data = learn::sample_data(static_cast<size_t>(records) * 64, seed);
    t.x = degrade::tape_of_images({synth::tape_image(t.data)}, degrade::Kind::Square, 44100.0, 90.0, 1.0);
    return t;
}

// Both copies of the records r with r % every == k silenced for `ms` at data byte `byte`.
std::vector<float> losing(const Tape& t, int k, int every = 3, int byte = 30, double ms = 20.0) {
    std::vector<float> x = t.x;
    const auto places = degrade::record_places_found(t.x, byte, byte);
    EXPECT_EQ(places.size() * 64, t.data.size());
    for (size_t r = 0; r < places.size(); ++r)
        if (static_cast<int>(r % static_cast<size_t>(every)) == k)
            degrade::dual_dropouts(x, {places[r]}, ms);
    return x;
}

void write_sound(const std::string& path, const std::vector<std::vector<float>>& channels, int rate, int format) {
    size_t frames = 0;
    for (const auto& c : channels) frames = std::max(frames, c.size());
    std::vector<float> interleaved(frames * channels.size(), 0.0f);
    for (size_t c = 0; c < channels.size(); ++c)
        for (size_t i = 0; i < channels[c].size(); ++i)
            interleaved[i * channels.size() + c] = std::clamp(channels[c][i], -1.0f, 1.0f);
    auto f = degrade::create_sound(path, rate, static_cast<int>(channels.size()), format);
    ASSERT_TRUE(f) << path;
    sf_writef_float(f.get(), interleaved.data(), static_cast<sf_count_t>(frames));
}

// The three takes of the tape, as `stem`.take1.wav, .take2.wav, .take3.flac.
std::vector<std::string> write_takes(const Tape& t, const std::string& stem) {
    const std::vector<std::string> paths = {stem + ".take1.wav", stem + ".take2.wav", stem + ".take3.flac"};
    write_sound(paths[0], {losing(t, 0)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    std::vector<float> fast = degrade::speed(losing(t, 1), 1.02);
    fast.insert(fast.begin(), static_cast<size_t>(0.7 * 44100), 0.0f);
    write_sound(paths[1], {fast}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const std::vector<float> slow = audio::resample(degrade::speed(losing(t, 2), 0.98), 44100.0, 48000.0);
    write_sound(paths[2], {std::vector<float>(slow.size(), 0.0f), slow}, 48000, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    return paths;
}

// `got` holds the tape's data (a FIAD file's runs on to its last sector's end).
bool exact(const Tape& t, const std::vector<uint8_t>& got, bool padded = false) {
    const auto known = static_cast<std::ptrdiff_t>(t.data.size() - (64 - t.last_known));
    return (padded ? got.size() >= t.data.size() : got.size() == t.data.size()) &&
           std::equal(got.begin(), got.begin() + known, t.data.begin());
}

// No record called settled holds other data than the tape's.
void expect_never_silently_wrong(const Tape& t, const archive::RecordingResult& r, const std::string& what) {
    for (const auto& f : r.files)
        for (const auto& rec : f.records) {
            if (!archive::settled(rec.evidence())) continue;
            const size_t from = static_cast<size_t>(rec.number - 1) * 64;
            ASSERT_LE(from + 64, t.data.size()) << what;
            const size_t n = from + 64 == t.data.size() ? t.last_known : 64;
            EXPECT_TRUE(std::equal(rec.data.begin(), rec.data.begin() + static_cast<std::ptrdiff_t>(n),
                                   t.data.begin() + static_cast<std::ptrdiff_t>(from)))
                << what << ": record " << rec.number << " called settled with wrong data";
        }
}

std::string text_of(const std::string& path) {
    const auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

struct TakesCase {
    const char* name;
    Tape (*tape)();
};

class ConvertTakes : public ::testing::TestWithParam<TakesCase> {};

TEST_P(ConvertTakes, ThreeTakesEachLosingAThirdMergeExactly) {
    WorkFolder dir;
    const Tape t = GetParam().tape();
    const auto paths = write_takes(t, "tape");

    // Alone, each take loses its third: never settled wrongly, never complete.
    std::vector<std::vector<bool>> gave(paths.size());
    for (size_t k = 0; k < paths.size(); ++k) {
        const archive::RecordingResult alone = archive::convert_recording(paths[k]);
        ASSERT_EQ(alone.files.size(), 1u) << paths[k];
        EXPECT_FALSE(alone.files[0].complete()) << paths[k];
        expect_never_silently_wrong(t, alone, paths[k]);
        for (const auto& rec : alone.files[0].records) gave[k].push_back(archive::settled(rec.evidence()));
    }

    const Command c = run_command(std::string(KIT_BINARY) + " convert --takes " + paths[0] + " " + paths[1] + " " +
                                  paths[2] + " --report r.json");
    ASSERT_EQ(c.status, 0) << c.err << c.out;
    const auto fiad = read_bytes("tape/tape-01");
    ASSERT_GT(fiad.size(), 128u);
    EXPECT_TRUE(exact(t, {fiad.begin() + 128, fiad.end()}, true)) << c.out;

    const Json j = parse_json(text_of("r.json"));
    const Json& rec = j["recordings"][0];
    const Json& takes = rec["takes"];
    ASSERT_EQ(takes.items.size(), 3u);
    // A take gave a record alone where no other take settled it.
    for (size_t k = 0; k < 3; ++k) {
        long alone = 0;
        for (size_t r = 0; r < gave[k].size(); ++r) {
            bool other = false;
            for (size_t o = 0; o < 3; ++o) other = other || (o != k && r < gave[o].size() && gave[o][r]);
            alone += gave[k][r] && !other ? 1 : 0;
        }
        EXPECT_EQ(takes[k]["alone"].integer(), alone) << "take " << k + 1;
    }
    const Json& records = rec["tape_files"][0]["records"];
    ASSERT_EQ(records.items.size() * 64, t.data.size());
    for (size_t r = 0; r < records.items.size(); ++r) {
        // The two takes that kept it agree; the one that lost it gave it not.
        EXPECT_EQ(records[r]["level"].text, "agree") << "record " << r + 1;
        EXPECT_NE(records[r]["take"].integer(), static_cast<long>(r % 3) + 1) << "record " << r + 1;
    }
}

Tape synthetic_tape() { return synthetic(71); }
Tape math_functions() { return bundled("tape-math-functions.wav"); }
Tape astron_belt() { return bundled("tape-astron-belt.wav"); }
Tape slalom() { return bundled("tape-slalom.wav"); }

INSTANTIATE_TEST_SUITE_P(Tapes, ConvertTakes,
                         ::testing::Values(TakesCase{"synthetic", synthetic_tape},
                                           TakesCase{"math_functions", math_functions},
                                           TakesCase{"astron_belt", astron_belt}, TakesCase{"slalom", slalom}),
                         [](const auto& info) { return std::string(info.param.name); });

// Files named NAME.takeN.EXT are grouped by folder and NAME, in the order
// of N as a number; other names are not takes.
TEST(ConvertTakesNames, FilesAreGroupedByNameInTheOrderOfTheirNumbers) {
    std::vector<std::string> others;
    const auto groups = archive::group_takes(
        {"d/side.take10.wav", "d/side.TAKE2.flac", "e/side.take1.wav", "d/side.take.wav", "d/x.take3", "d/.take1.wav",
         "d/side.take1b.wav", "d/side.a.take1.ogg"},
        &others);
    ASSERT_EQ(groups.size(), 3u);
    EXPECT_EQ(groups[0].name, (fs::path("d") / "side").string());
    EXPECT_EQ(groups[0].takes, (std::vector<std::string>{"d/side.TAKE2.flac", "d/side.take10.wav"}));
    EXPECT_EQ(groups[1].name, (fs::path("d") / "side.a").string());
    EXPECT_EQ(groups[2].takes, (std::vector<std::string>{"e/side.take1.wav"}));
    EXPECT_EQ(others, (std::vector<std::string>{"d/side.take.wav", "d/x.take3", "d/.take1.wav", "d/side.take1b.wav"}));
}

// Takes of two different programs are not merged: said, both named, exit 1, nothing written.
TEST(ConvertTakesRefused, TakesOfTwoProgramsMergeNothing) {
    WorkFolder dir;
    write_sound("a.wav", {synthetic(5).x}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("b.wav", {synthetic(6).x}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Command c = run_command(std::string(KIT_BINARY) + " convert --takes a.wav b.wav --report r.json");
    EXPECT_EQ(c.status, 1) << c.out;
    EXPECT_NE((c.out + c.err).find("do not hold the same tape"), std::string::npos) << c.out << c.err;
    EXPECT_NE((c.out + c.err).find("take 2 (b.wav)"), std::string::npos) << c.out << c.err;
    EXPECT_FALSE(fs::exists("a")) << "a tape file was written";
    const Json j = parse_json(text_of("r.json"));
    EXPECT_TRUE(j["recordings"][0]["tape_files"].items.empty());
    // Named by its takes, not by a recording that does not exist.
    EXPECT_EQ(j["recordings"][0]["recording"].text, "a.wav + b.wav");
    // Not merged, and said so: both takes were read.
    EXPECT_EQ(j["summary"]["merges_not_made"].integer(), 1);
    EXPECT_EQ(j["summary"]["unreadable"].integer(), 0);
    EXPECT_EQ((c.out + c.err).find(".takes"), std::string::npos) << c.out << c.err;
}

// The folder form: NAME.takeN.* grouped as takes of NAME. Where every take
// lost the same record, it is bad, and the report says where to record
// it again in each take.
TEST(ConvertTakesFolder, TakesNamedSoAreGroupedAndBadRecordsSayWhereToRecordAgain) {
    WorkFolder dir;
    const Tape t = synthetic(9, 6);
    fs::create_directory("shelf");
    // Record 2 (r = 1) lost in both takes; records 1 and 4 only in take 1.
    std::vector<float> one = losing(t, 1, 3), two = losing(t, 1, 6);
    write_sound("shelf/side.take1.wav", {one}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    two.insert(two.begin(), 44100, 0.0f);  // a second more before the tape
    write_sound("shelf/side.take2.wav", {two}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Command c = run_command(std::string(KIT_BINARY) + " convert --takes shelf --report r.json");
    EXPECT_EQ(c.status, 1) << c.out;
    const Json j = parse_json(text_of("r.json"));
    ASSERT_EQ(j["recordings"].items.size(), 1u);
    const Json& rec = j["recordings"][0];
    const Json& records = rec["tape_files"][0]["records"];
    ASSERT_EQ(records.items.size(), 6u);
    for (size_t r = 0; r < 6; ++r) {
        EXPECT_EQ(records[r]["level"].text == "bad", r == 1) << "record " << r + 1;
        // Lost in take 1 alone: take 2 gave it.
        if (r == 4) {
            EXPECT_EQ(records[r]["take"].integer(), 2);
        }
    }
    EXPECT_EQ(rec["takes"][0]["alone"].integer(), 0);
    EXPECT_EQ(rec["takes"][1]["alone"].integer(), 1);  // record 5
    const Json& again = records[1]["record_again"];
    ASSERT_EQ(again.items.size(), 2u);
    // The same stretch of tape, a second later in take 2.
    const double from1 = again[0]["from_seconds"].number, from2 = again[1]["from_seconds"].number;
    EXPECT_NEAR(from2 - from1, 1.0, 0.05);
    EXPECT_GT(again[0]["to_seconds"].number, from1);
    EXPECT_NE(c.out.find("record again"), std::string::npos) << c.out;
}

// Takes that start and end at different points: take 1 holds tape files 1
// and 2, take 2 files 2 and 3; each loses half of file 2's records. Merged:
// three tape files, the second whole from both takes.
TEST(ConvertTakesPlacing, TakesThatStartAndEndElsewhereShareTheFileBothHold) {
    WorkFolder dir;
    const std::vector<std::vector<uint8_t>> files = {learn::sample_data(4 * 64, 3), learn::sample_data(6 * 64, 4),
                                                     learn::sample_data(3 * 64, 5)};
    const std::vector<float> x = degrade::tape(files, degrade::Kind::Square, 44100.0, 90.0, 2.0);
    const auto places = degrade::record_places_found(x, 30, 30);
    ASSERT_EQ(places.size(), 13u);
    std::vector<float> one = x, two = x;
    for (size_t r = 4; r < 10; ++r) degrade::dual_dropouts(r % 2 == 0 ? one : two, {places[r]}, 20.0);
    const auto half_second = static_cast<int64_t>(0.5 * 44100);
    one.resize(static_cast<size_t>(places[9].second + half_second));
    two.erase(two.begin(), two.begin() + static_cast<std::ptrdiff_t>(places[3].second + half_second));
    write_sound("p.take1.wav", {one}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("p.take2.wav", {two}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);

    const archive::RecordingResult merged = archive::convert_takes({"p.take1.wav", "p.take2.wav"}, "p.takes");
    ASSERT_TRUE(merged.error.empty()) << merged.error;
    ASSERT_EQ(merged.files.size(), 3u);
    for (size_t f = 0; f < 3; ++f) {
        EXPECT_TRUE(merged.files[f].complete()) << "tape file " << f + 1;
        EXPECT_EQ(merged.files[f].data(), files[f]) << "tape file " << f + 1;
    }
    ASSERT_EQ(merged.takes.size(), 2u);
    EXPECT_EQ(merged.takes[0].alone, 4 + 3);  // file 1, and the records of file 2 that take 2 lost
    EXPECT_EQ(merged.takes[1].alone, 3 + 3);
}

// Every other record lost in both takes, at another place in each: no
// take rebuilds it from its own two copies, which lack the same bytes; one
// take's first copy with the other's second does.
TEST(ConvertTakesRebuild, CopiesOfTwoTakesRebuildARecordNeitherHoldsAlone) {
    WorkFolder dir;
    const Tape t = synthetic(17, 8);
    write_sound("r.take1.wav", {losing(t, 0, 2, 12, 6.0)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("r.take2.wav", {losing(t, 0, 2, 44, 6.0)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (const char* take : {"r.take1.wav", "r.take2.wav"}) {
        const archive::RecordingResult alone = archive::convert_recording(take);
        ASSERT_EQ(alone.files.size(), 1u);
        EXPECT_FALSE(alone.files[0].complete()) << take;
        expect_never_silently_wrong(t, alone, take);
    }
    const archive::RecordingResult merged = archive::convert_takes({"r.take1.wav", "r.take2.wav"}, "r.takes");
    ASSERT_EQ(merged.files.size(), 1u) << merged.error;
    expect_never_silently_wrong(t, merged, "merged");
    // The rebuild is strict and may still decline a record (one of the
    // four here); the ones it gives are rebuilt from both takes' copies,
    // the others agree.
    int rebuilt = 0;
    for (const auto& rec : merged.files[0].records) {
        if (rec.number % 2 == 0) EXPECT_EQ(rec.evidence(), archive::Evidence::agree) << "record " << rec.number;
        else if (rec.evidence() == archive::Evidence::rebuilt) ++rebuilt;
        else EXPECT_EQ(rec.evidence(), archive::Evidence::bad) << "record " << rec.number;
    }
    EXPECT_GE(rebuilt, 3);
}

// One stereo recording, the same tape on both channels, each losing other
// records for good: read as two readings, it decodes exactly without --takes.
TEST(ConvertChannels, BothChannelsWithDifferentDamageDecodeExactly) {
    WorkFolder dir;
    const Tape t = synthetic(23, 12);
    write_sound("stereo.wav", {losing(t, 0, 2), losing(t, 1, 2)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    for (int channel : {1, 2}) {
        archive::EngineOptions one;
        one.channel = channel;
        const archive::RecordingResult alone = archive::convert_recording("stereo.wav", one);
        ASSERT_EQ(alone.files.size(), 1u);
        EXPECT_FALSE(alone.files[0].complete()) << "channel " << channel;
        expect_never_silently_wrong(t, alone, "channel " + std::to_string(channel));
    }
    const archive::RecordingResult both = archive::convert_recording("stereo.wav");
    ASSERT_EQ(both.files.size(), 1u);
    EXPECT_TRUE(both.files[0].complete());
    EXPECT_TRUE(exact(t, both.files[0].data()));
    expect_never_silently_wrong(t, both, "both channels");
    // One copy of the tape read through two channels: the records are
    // backed by both copies, never by one copy read twice.
    for (const auto& rec : both.files[0].records) {
        EXPECT_EQ(rec.evidence(), archive::Evidence::agree) << "record " << rec.number;
        EXPECT_NE(rec.reading.find("channel"), std::string::npos) << rec.reading;
    }
}

// Silence (0) of `ms` milliseconds from `at` seconds.
std::vector<float> silenced(std::vector<float> x, double at, double ms) {
    const auto from = static_cast<size_t>(at * 44100);
    const auto to = std::min(x.size(), from + static_cast<size_t>(ms * 44.1));
    std::fill(x.begin() + static_cast<std::ptrdiff_t>(from), x.begin() + static_cast<std::ptrdiff_t>(to), 0.0f);
    return x;
}

// Strongest first: agree, one copy, rebuilt; 3 for a record not settled.
int rank(archive::Evidence e) {
    using archive::Evidence;
    return e == Evidence::agree ? 0 : e == Evidence::one_copy ? 1 : e == Evidence::rebuilt ? 2 : 3;
}

struct LossCase {
    const char* name;
    double at[2];  // where each take loses its stretch, in seconds
    double ms;
};

class ConvertTakesAtLeastAsTheBest : public ::testing::TestWithParam<LossCase> {};

// Two takes of a real recording, each losing a stretch at another place: a
// record that a take settles alone is settled in the merge, never at a
// weaker level, and the merge, whole, ends with status 0.
TEST_P(ConvertTakesAtLeastAsTheBest, EveryRecordATakeSettlesIsSettledInTheMerge) {
    WorkFolder dir;
    const LossCase& c = GetParam();
    const Tape t = bundled("tape-astron-belt.wav");
    const std::vector<std::string> paths = {"belt.take1.wav", "belt.take2.wav"};
    std::vector<std::vector<int>> ranks(2);
    for (size_t k = 0; k < 2; ++k) {
        write_sound(paths[k], {silenced(t.x, c.at[k], c.ms)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        const archive::RecordingResult alone = archive::convert_recording(paths[k]);
        ASSERT_EQ(alone.files.size(), 1u) << paths[k];
        expect_never_silently_wrong(t, alone, paths[k]);
        for (const auto& rec : alone.files[0].records) ranks[k].push_back(rank(rec.evidence()));
    }
    // The case shows the fault only where the takes alone differ somewhere.
    bool differ = false;
    for (size_t r = 0; r < std::min(ranks[0].size(), ranks[1].size()); ++r)
        differ = differ || (ranks[0][r] == 3) != (ranks[1][r] == 3);
    ASSERT_TRUE(differ) << "both takes settle the same records alone";

    const archive::RecordingResult merged = archive::convert_takes(paths, "belt");
    ASSERT_EQ(merged.files.size(), 1u) << merged.error;
    expect_never_silently_wrong(t, merged, "merged");
    const auto& records = merged.files[0].records;
    for (size_t r = 0; r < records.size(); ++r) {
        const int best = std::min(r < ranks[0].size() ? ranks[0][r] : 3, r < ranks[1].size() ? ranks[1][r] : 3);
        EXPECT_LE(rank(records[r].evidence()), best) << "record " << r + 1 << ": " << records[r].doubt;
    }
    EXPECT_TRUE(merged.files[0].complete());
    EXPECT_TRUE(exact(t, merged.files[0].data()));

    const Command cmd = run_command(std::string(KIT_BINARY) + " convert --takes belt.take1.wav belt.take2.wav");
    EXPECT_EQ(cmd.status, 0) << cmd.out << cmd.err;
    EXPECT_TRUE(fs::exists("belt/belt-01")) << cmd.out;
}

INSTANTIATE_TEST_SUITE_P(Losses, ConvertTakesAtLeastAsTheBest,
                         ::testing::Values(
                             // 50 ms lost in each, 0.2 s apart: one take alone settles record 19.
                             LossCase{"dropouts", {20.0, 20.2}, 50.0},
                             // 1.2 s of silence inside the tape file, at another place in each.
                             LossCase{"silences", {15.0, 30.0}, 1200.0}),
                         [](const auto& info) { return std::string(info.param.name); });

// The tape image with a false block (its checksum fails) taken in after
// copy `after` (from 0): every later block one place on.
synth::TapeImage with_false_block(synth::TapeImage img, size_t after) {
    std::vector<uint8_t> block(8, 0x00);
    block.push_back(0xFF);
    for (int k = 0; k < 64; ++k) block.push_back(static_cast<uint8_t>(37 * k + 11));
    block.push_back(static_cast<uint8_t>(synth::checksum(block.data() + 9) + 1));
    const size_t at = img.copy_offsets[after] + 66;
    img.bytes.insert(img.bytes.begin() + static_cast<std::ptrdiff_t>(at), block.begin(), block.end());
    for (size_t c = after + 1; c < img.copy_offsets.size(); ++c) img.copy_offsets[c] += block.size();
    return img;
}

// The signal of one image, both copies of the records r with r % 3 == k
// silenced for 20 ms at data byte 30.
std::vector<float> image_losing(const synth::TapeImage& img, int k) {
    std::vector<int64_t> bits;
    std::vector<float> x = degrade::tape_of_images({img}, degrade::Kind::Square, 44100.0, 90.0, 1.0, &bits);
    std::vector<degrade::CopyPlace> places;
    for (size_t r = 0; r < img.copy_offsets.size() / 2; ++r)
        if (static_cast<int>(r % 3) == k)
            places.push_back({bits[8 * (img.copy_offsets[2 * r] + 31)], bits[8 * (img.copy_offsets[2 * r + 1] + 31)]});
    degrade::dual_dropouts(x, places, 20.0);
    return x;
}

// A take read with a false block among its blocks (its blocks placed one
// place off from there on, and read as one record more than the header
// counts) merges by the data of its blocks with a take read right, in
// either order, and gives the records that take lost.
TEST(ConvertTakesFlawed, ATakeWithAFalseBlockMergesWhereItsBlocksMatchByData) {
    WorkFolder dir;
    const std::vector<uint8_t> data = learn::sample_data(20 * 64, 41);
    const synth::TapeImage good = synth::tape_image(data);
    write_sound("good.wav", {image_losing(good, 0)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("flawed.wav", {image_losing(with_false_block(good, 11), 1)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    Tape t;
    t.data = data;
    // Alone, the flawed take does not give the tape's data.
    const archive::RecordingResult alone = archive::convert_recording("flawed.wav");
    ASSERT_FALSE(alone.files.empty());
    EXPECT_FALSE(alone.files[0].complete() && exact(t, alone.files[0].data()));
    expect_never_silently_wrong(t, alone, "the flawed take");

    for (const std::vector<std::string>& order : {std::vector<std::string>{"good.wav", "flawed.wav"},
                                                 std::vector<std::string>{"flawed.wav", "good.wav"}}) {
        const archive::RecordingResult merged = archive::convert_takes(order, "m");
        ASSERT_EQ(merged.files.size(), 1u) << order[0] << ": " << merged.error;
        expect_never_silently_wrong(t, merged, order[0]);
        EXPECT_TRUE(merged.files[0].complete()) << order[0];
        EXPECT_TRUE(exact(t, merged.files[0].data())) << order[0];
        // The records the good take lost came from the flawed one.
        const size_t flawed = order[0] == "flawed.wav" ? 0 : 1;
        EXPECT_EQ(merged.takes[flawed].alone, 7) << order[0];
        EXPECT_TRUE(merged.takes[flawed].error.empty()) << merged.takes[flawed].error;
    }
}

// Takes that hold two tape files in another order each: matched by data,
// each file merged from both.
TEST(ConvertTakesFlawed, TakesWithTheirFilesInAnotherOrderMergeEachFile) {
    WorkFolder dir;
    const std::vector<uint8_t> a = learn::sample_data(6 * 64, 51), b = learn::sample_data(5 * 64, 52);
    const std::vector<float> ab = degrade::tape({a, b}, degrade::Kind::Square, 44100.0, 90.0, 2.0);
    const std::vector<float> ba = degrade::tape({b, a}, degrade::Kind::Square, 44100.0, 90.0, 2.0);
    // The records of each file with an even (odd) number within it, for good.
    const auto lose = [](std::vector<float> x, size_t first_file_records, size_t k) {
        const auto places = degrade::record_places_found(x, 30, 30);
        EXPECT_EQ(places.size(), 11u);
        for (size_t r = 0; r < places.size(); ++r)
            if ((r < first_file_records ? r : r - first_file_records) % 2 == k) degrade::dual_dropouts(x, {places[r]}, 20.0);
        return x;
    };
    write_sound("s.take1.wav", {lose(ab, 6, 0)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("s.take2.wav", {lose(ba, 5, 1)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const archive::RecordingResult merged = archive::convert_takes({"s.take1.wav", "s.take2.wav"}, "s");
    ASSERT_EQ(merged.files.size(), 2u) << merged.error;
    EXPECT_TRUE(merged.files[0].complete());
    EXPECT_TRUE(merged.files[1].complete());
    EXPECT_EQ(merged.files[0].data(), a);
    EXPECT_EQ(merged.files[1].data(), b);
}

// Stereo takes with a program of its own on each channel, each take losing
// other records of both: both programs merged from both takes.
TEST(ConvertTakesChannels, AProgramOnEachChannelIsMergedFromEveryTake) {
    WorkFolder dir;
    const Tape left = synthetic(81, 6), right = synthetic(82, 8);
    write_sound("c.take1.wav", {losing(left, 0, 2), losing(right, 1, 2)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("c.take2.wav", {losing(left, 1, 2), losing(right, 0, 2)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const archive::RecordingResult merged = archive::convert_takes({"c.take1.wav", "c.take2.wav"}, "c");
    ASSERT_EQ(merged.files.size(), 2u) << merged.error;
    for (const auto& f : merged.files) {
        EXPECT_TRUE(f.complete()) << "channel " << f.channel;
        const Tape& t = f.records.size() == 6 ? left : right;
        EXPECT_TRUE(exact(t, f.data())) << "channel " << f.channel;
        EXPECT_GT(f.channel, 0);
    }
    EXPECT_NE(merged.files[0].channel, merged.files[1].channel);
}

struct LeftOutCase {
    const char* name;
    // What the third take is: a recording of another program, or no recording at all.
    bool unreadable;
    const char* said;
};

class ConvertTakesLeftOut : public ::testing::TestWithParam<LeftOutCase> {};

// A take that cannot be read, or that holds another tape, is left out and
// said; the other takes merge and are written; the run ends with status 1.
TEST_P(ConvertTakesLeftOut, TheOtherTakesMergeAllTheSame) {
    WorkFolder dir;
    const LeftOutCase& c = GetParam();
    const Tape t = synthetic(61, 6);
    write_sound("p.take1.wav", {losing(t, 0, 2)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("p.take2.wav", {losing(t, 1, 2)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    if (c.unreadable) write_bytes("p.take3.wav", {'R', 'I', 'F', 'F', 1, 2, 3});
    else write_sound("p.take3.wav", {synthetic(62, 6).x}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Command cmd = run_command(std::string(KIT_BINARY) + " convert --takes p.take1.wav p.take2.wav p.take3.wav --report r.json");
    EXPECT_EQ(cmd.status, 1) << cmd.out << cmd.err;
    const auto fiad = read_bytes("p/p-01");
    ASSERT_GT(fiad.size(), 128u) << cmd.out;
    EXPECT_TRUE(exact(t, {fiad.begin() + 128, fiad.end()}, true));
    EXPECT_NE(cmd.out.find(std::string("take 3 (p.take3.wav) ") + c.said), std::string::npos) << cmd.out;
    const Json j = parse_json(text_of("r.json"));
    EXPECT_FALSE(j["recordings"][0]["takes"][2]["error"].text.empty());
    EXPECT_TRUE(j["recordings"][0]["takes"][1]["error"].text.empty());
    EXPECT_EQ(j["summary"]["takes_left_out"].integer(), 1);
}

INSTANTIATE_TEST_SUITE_P(Takes, ConvertTakesLeftOut,
                         ::testing::Values(LeftOutCase{"unreadable", true, "cannot be read"},
                                           LeftOutCase{"another_tape", false, "holds no tape file that the other takes hold"}),
                         [](const auto& info) { return std::string(info.param.name); });

// `--takes FOLDER`: the takes named so are merged, and a recording beside
// them that is not a take is converted on its own, with nothing said
// against it.
TEST(ConvertTakesFolder, ARecordingThatIsNoTakeIsConvertedOnItsOwn) {
    WorkFolder dir;
    fs::create_directory("shelf");
    const Tape t = synthetic(71, 6), other = synthetic(72, 4);
    write_sound("shelf/side.take1.wav", {losing(t, 0, 2)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("shelf/side.take2.wav", {losing(t, 1, 2)}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    write_sound("shelf/other.wav", {other.x}, 44100, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    const Command c = run_command(std::string(KIT_BINARY) + " convert --takes shelf --report r.json");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    for (const auto& [path, tape] : {std::pair<std::string, const Tape*>{"side/side-01", &t}, {"other/other-01", &other}}) {
        const auto fiad = read_bytes(path);
        ASSERT_GT(fiad.size(), 128u) << path << "\n" << c.out;
        EXPECT_TRUE(exact(*tape, {fiad.begin() + 128, fiad.end()}, true)) << path;
    }
    const Json j = parse_json(text_of("r.json"));
    ASSERT_EQ(j["recordings"].items.size(), 2u);
    std::vector<std::string> names;
    for (const auto& r : j["recordings"].items) names.push_back(r["recording"].text);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{(fs::path("shelf") / "other.wav").string(),
                                               (fs::path("shelf") / "side.take1.wav").string() + " + " +
                                                   (fs::path("shelf") / "side.take2.wav").string()}));
    EXPECT_TRUE(j["left_out"].items.empty());
    EXPECT_EQ(c.out.find("left out"), std::string::npos) << c.out;
}

}  // namespace
}  // namespace tarnu::kit::test
