// What convert takes as its recordings, and what it says of them: tarnu's
// bit template files left out, a recording named twice or through links
// converted once and said so, the channel read and an unread second
// program named, and progress from the first pass on.
#include <gtest/gtest.h>

#include <algorithm>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "archive/convert/batch.hpp"
#include "archive/convert_recording.hpp"
#include "archive/convert/inputs.hpp"
#include "archive/readings/decode_model.hpp"
#include "measure/damage/degrade.hpp"
#include "tests/kit/json_reader.hpp"
#include "tests/kit/kit_support.hpp"
#include "kit/wav_out.hpp"
#include "synth/tape_synth.hpp"
#include "wav/default_templates.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {

namespace fs = std::filesystem;

Command kit(const std::string& args) { return run_command(std::string(KIT_BINARY) + " " + args); }

std::string text_of(const std::string& path) {
    const auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

std::vector<uint8_t> plain_data(int records, int seed) {
    std::vector<uint8_t> d(static_cast<size_t>(64 * records));
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 37 + static_cast<size_t>(seed) * 11) % 127);
    return d;
}

std::vector<uint8_t> short_tape(int seed) { return canonical_wav(synth::recording({plain_data(2, seed)})); }

std::vector<uint8_t> wav_16() { return wav_from_deviations(std::vector<float>(32, 10.0f), 44100, 16); }

std::vector<uint8_t> template_file(size_t samples) {
    std::vector<uint8_t> t(samples);
    for (size_t k = 0; k < samples; ++k) t[k] = DEFAULT_TEMPLATES[0][k % 32];
    return canonical_wav(t);
}

// Which files named like templates are left out: by their name and form.
struct TemplateCase {
    const char* name;
    const char* file;
    std::vector<uint8_t> (*bytes)();
    bool left_out;
};
class TemplateFiles : public ::testing::TestWithParam<TemplateCase> {};

TEST_P(TemplateFiles, AreLeftOutByNameAndForm) {
    WorkFolder dir;
    fs::create_directories("shelf");
    write_bytes("shelf/side.wav", short_tape(1));
    write_bytes(std::string("shelf/") + GetParam().file, GetParam().bytes());
    const archive::InputList l = archive::expand_inputs({"shelf"});
    const std::string path = std::string("shelf/") + GetParam().file;
    EXPECT_EQ(archive::is_bit_template(path), GetParam().left_out);
    const bool taken = std::find(l.recordings.begin(), l.recordings.end(), path) != l.recordings.end();
    EXPECT_EQ(taken, !GetParam().left_out);
    ASSERT_EQ(l.left_out.size(), GetParam().left_out ? 1u : 0u);
    if (GetParam().left_out) {
        EXPECT_EQ(l.left_out[0], path + ": a bit template file of tarnu, not a recording: left out");
    }
    EXPECT_TRUE(l.problems.empty());
}
INSTANTIATE_TEST_SUITE_P(
    Convert, TemplateFiles,
    ::testing::ValuesIn(std::vector<TemplateCase>{
        {"as_calibrate_writes_it", "bit0pos1.wav", [] { return template_file(32); }, true},
        {"each_of_the_four", "bit1neg1.wav", [] { return template_file(32); }, true},
        {"the_longest_tarnu_reads", "bit0neg1.wav", [] { return template_file(64); }, true},
        {"in_capitals", "BIT1POS1.WAV", [] { return template_file(32); }, true},
        {"one_sample_too_many", "bit0pos1.wav", [] { return template_file(65); }, false},
        {"a_recording_under_that_name", "bit0pos1.wav", [] { return short_tape(2); }, false},
        {"16_bit", "bit0pos1.wav", [] { return wav_16(); }, false},
        {"template_form_under_another_name", "bit2pos1.wav", [] { return template_file(32); }, false},
    }),
    [](const auto& i) { return i.param.name; });

TEST(ConvertInputs, FolderWhereTarnuRanConvertsItsRecordingOnly) {
    WorkFolder dir;
    fs::create_directories("demo");
    write_bytes("demo/demo.wav", short_tape(3));
    for (const char* t : {"bit0pos1.wav", "bit0neg1.wav", "bit1pos1.wav", "bit1neg1.wav"})
        write_bytes(std::string("demo/") + t, template_file(32));
    const Command c = kit("convert demo -o out --report r.json");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_EQ(c.err, "");
    EXPECT_NE(c.out.find("demo/bit0pos1.wav: a bit template file of tarnu, not a recording: left out\n"),
              std::string::npos)
        << c.out;
    EXPECT_NE(c.out.find("1 recording, 1 tape file (1 complete"), std::string::npos) << c.out;
    const Json j = parse_json(text_of("r.json"));
    EXPECT_EQ(j["summary"]["recordings"].integer(), 1);
    EXPECT_EQ(j["summary"]["inputs_left_out"].integer(), 4);
    EXPECT_EQ(j["left_out"].items.size(), 4u);
    // Only templates: no recording, and said so.
    fs::remove("demo/demo.wav");
    const Command only = kit("convert demo -o out2");
    EXPECT_EQ(only.status, 1);
    EXPECT_NE(only.err.find("demo: no recording found in the folder (only bit template files)"), std::string::npos)
        << only.err;
}

// One file under several names is converted once, and the report says which
// names were left out and why.
struct SameFileCase {
    const char* name;
    std::vector<std::string> (*make)();  // the inputs to name
    int recordings;
    std::vector<std::string> left_out;
};
class SameFile : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(SameFile, IsConvertedOnceAndSaidSo) {
    WorkFolder dir;
    write_bytes("rec.wav", short_tape(4));
    write_bytes("other.wav", short_tape(5));
    const std::vector<std::string> inputs = GetParam().make();
    std::string args;
    for (const auto& i : inputs) args += " " + i;
    const Command c = kit("convert" + args + " -o out --report r.json");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    const Json j = parse_json(text_of("r.json"));
    EXPECT_EQ(j["summary"]["recordings"].integer(), GetParam().recordings);
    EXPECT_EQ(j["summary"]["inputs_not_taken"].integer(), 0);
    EXPECT_EQ(j["summary"]["inputs_left_out"].integer(), static_cast<int64_t>(GetParam().left_out.size()));
    ASSERT_EQ(j["left_out"].items.size(), GetParam().left_out.size());
    for (size_t k = 0; k < GetParam().left_out.size(); ++k) {
        EXPECT_EQ(j["left_out"][k].text, GetParam().left_out[k]);
        EXPECT_NE(c.out.find(GetParam().left_out[k] + "\n"), std::string::npos) << c.out;
    }
    if (!GetParam().left_out.empty()) {
        EXPECT_NE(c.out.find(std::to_string(GetParam().left_out.size()) + " input"), std::string::npos) << c.out;
    }
}
INSTANTIATE_TEST_SUITE_P(
    Convert, SameFile,
    ::testing::ValuesIn(std::vector<SameFileCase>{
        {"named_twice", [] { return std::vector<std::string>{"rec.wav", "rec.wav"}; }, 1,
         {"rec.wav: named again: converted once"}},
        {"through_a_symbolic_link",
         [] {
             fs::create_symlink("rec.wav", "link.wav");
             return std::vector<std::string>{"rec.wav", "link.wav", "other.wav"};
         },
         2, {"link.wav: the same file as rec.wav: converted once, under that name"}},
        {"through_a_hard_link",
         [] {
             fs::create_hard_link("rec.wav", "hard.wav");
             return std::vector<std::string>{"hard.wav", "rec.wav"};
         },
         1, {"rec.wav: the same file as hard.wav: converted once, under that name"}},
        {"in_a_folder_and_by_name",
         [] {
             fs::create_directories("box");
             fs::rename("other.wav", "box/other.wav");
             return std::vector<std::string>{"box/other.wav", "box"};
         },
         1, {"box/other.wav: named again: converted once"}},
        {"different_files_alike_in_content",
         [] {
             fs::copy_file("rec.wav", "copy.wav");
             return std::vector<std::string>{"rec.wav", "copy.wav"};
         },
         2, {}},
    }),
    [](const auto& i) { return i.param.name; });

TEST(ConvertInputs, ManyLinksToFewFilesAreEachConvertedOnce) {
    WorkFolder dir;
    std::string args;
    for (int f = 0; f < 3; ++f) {
        const std::string name = "rec" + std::to_string(f) + ".wav";
        write_bytes(name, short_tape(10 + f));
        for (int k = 0; k < 11; ++k) {
            const std::string link = "l" + std::to_string(f) + "-" + std::to_string(k) + ".wav";
            if (k % 2) fs::create_symlink(name, link);
            else fs::create_hard_link(name, link);
            args += " " + link;
        }
        args += " " + name;
    }
    const Command c = kit("convert" + args + " -o out --report r.json -q");
    EXPECT_EQ(c.status, 0) << c.err;
    const Json j = parse_json(text_of("r.json"));
    EXPECT_EQ(j["summary"]["recordings"].integer(), 3);
    EXPECT_EQ(j["summary"]["inputs_left_out"].integer(), 33);
}

// Two programs side by side in a stereo recording: each channel that
// carries a program of its own is converted, its outputs named by channel;
// the same tape on both channels stays one tape, and noise on the other
// channel is not a program.
struct StereoCase {
    const char* name;
    int other;  // what the second channel holds: 0 silence, 1 the same tape inverted, 2 another tape, 3 noise
    std::vector<std::string> outputs;
};
class StereoPrograms : public ::testing::TestWithParam<StereoCase> {};

TEST_P(StereoPrograms, EachProgramIsConvertedAndNamedByItsChannel) {
    WorkFolder dir;
    auto first = degrade::tape({plain_data(3, 1)}, degrade::Kind::Square, 48000.0, 90.0, 1.0);
    std::vector<float> second(first.size(), 0.0f);
    if (GetParam().other == 1)
        for (size_t i = 0; i < first.size(); ++i) second[i] = -first[i];
    if (GetParam().other == 2) {
        // Saved on another machine: 2 % faster, so that even the two
        // leaders, which start together, drift apart as real ones do.
        second = degrade::tape({plain_data(2, 7), plain_data(1, 8)}, degrade::Kind::Square, 47000.0, 60.0, 1.0);
        first.resize(std::max(first.size(), second.size()), 0.0f);
    }
    if (GetParam().other == 3) {
        uint32_t state = 5;
        for (float& v : second) {
            state = state * 1664525u + 1013904223u;
            v = 0.3f * (static_cast<float>(state >> 8) / 16777216.0f - 0.5f);
        }
    }
    write_bytes("st.wav", degrade::wav16_stereo_with_list(first, second, 48000));
    const Command c = kit("convert st.wav -o out --report r.json");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    EXPECT_NE(c.out.find("st.wav -> out/st/ (0:"), std::string::npos) << c.out;
    EXPECT_EQ(c.out.find("warning: channel"), std::string::npos) << c.out;
    std::vector<std::string> written;
    for (const auto& e : fs::directory_iterator("out/st")) written.push_back(e.path().filename().string());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, GetParam().outputs);
    const Json j = parse_json(text_of("r.json"));
    EXPECT_EQ(j["recordings"][0]["channels"].integer(), 2);
    EXPECT_EQ(j["recordings"][0]["unread_channels"].items.size(), 0u);
    const Json& files = j["recordings"][0]["tape_files"];
    ASSERT_EQ(files.items.size(), GetParam().outputs.size());
    if (GetParam().other == 2) {
        // Each program's data, from its own channel.
        EXPECT_EQ(read_bytes("out/st/st-ch1-01").size(), 128u + 256u);
        const auto ch2 = read_bytes("out/st/st-ch2-01");
        ASSERT_EQ(ch2.size(), 128u + 256u);
        const auto want = plain_data(2, 7);
        EXPECT_TRUE(std::equal(want.begin(), want.end(), ch2.begin() + 128));
        EXPECT_NE(files[0]["channel"].integer(), files[1]["channel"].integer());
    }
}
INSTANTIATE_TEST_SUITE_P(Convert, StereoPrograms,
                         ::testing::ValuesIn(std::vector<StereoCase>{
                             {"other_silent", 0, {"st-01"}},
                             {"same_tape_twice", 1, {"st-01"}},
                             {"another_program", 2, {"st-ch1-01", "st-ch2-01", "st-ch2-02"}},
                             {"noise", 3, {"st-01"}},
                         }),
                         [](const auto& i) { return i.param.name; });

// The share of a stereo recording's work moves during the pass that
// chooses its channel, before the first sample reaches the decoder; the
// batch's progress moves with it.
TEST(ConvertInputs, ProgressMovesBeforeTheFirstSample) {
    WorkFolder dir;
    const auto x = degrade::tape({plain_data(4, 2)}, degrade::Kind::Square, 96000.0, 90.0, 1.0);
    write_bytes("st.wav", degrade::wav16_stereo_with_list(std::vector<float>(x.size(), 0.0f), x, 96000));
    std::vector<double> shares;
    int64_t samples_at_first_share = -1;
    int64_t samples = 0;
    archive::EngineOptions options;
    options.progress = [&](int64_t done, int64_t) { samples = done; };
    options.share = [&](double f) {
        if (shares.empty()) samples_at_first_share = samples;
        shares.push_back(f);
    };
    const archive::RecordingResult r = archive::convert_recording("st.wav", options);
    ASSERT_EQ(r.files.size(), 1u) << r.error;
    EXPECT_EQ(r.channel, 2);
    ASSERT_GT(shares.size(), 3u);
    EXPECT_EQ(samples_at_first_share, 0);
    EXPECT_GT(shares.front(), 0.0);
    EXPECT_LT(shares.front(), 0.2);
    EXPECT_TRUE(std::is_sorted(shares.begin(), shares.end()));
    EXPECT_GE(shares.back(), 0.99);

}

// The batch shows the engine's share while no sample is done yet: an
// engine that tells a share and then waits until the batch's progress has
// shown it (or ten seconds have passed).
TEST(ConvertInputs, BatchProgressShowsTheShareBeforeAnySample) {
    WorkFolder dir;
    write_bytes("a.wav", {0});
    std::atomic<bool> seen{false};
    auto engine = [&](const std::string&, const archive::EngineOptions& o) {
        o.share(0.15);
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!seen && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        return archive::RecordingResult{};
    };
    archive::BatchOptions batch;
    batch.out_dir = "out";
    archive::run_batch({"a.wav"}, batch, engine, [](const archive::RecordingOutcome&) {},
                       [&](const archive::BatchProgress& p) {
                           if (p.done == 0 && p.samples_done == 0 && p.fraction > 0.1) seen = true;
                       });
    EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tarnu::kit::test
