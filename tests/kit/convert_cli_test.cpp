// tarnu-kit convert from end to end, on the corpus recordings and on
// synthetic tapes: the converter's data in every tape file, a record lost
// in both copies, the same result for any number of threads, unreadable
// inputs, usage errors and a stop in the middle.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>

#include "formats/disk_reader.hpp"
#include "formats/file_form.hpp"
#include "archive/readings/decode_model.hpp"
#include "measure/damage/degrade.hpp"
#include "tests/kit/json_reader.hpp"
#include "tests/kit/kit_support.hpp"
#include "synth/tape_synth.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {

namespace fs = std::filesystem;

const std::string KIT = KIT_BINARY;

Command kit(const std::string& args) { return run_command(KIT + " " + args); }

std::string text_of(const std::string& path) {
    const auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

// Data with no run of eight 1 bits, so that no data mark hides in it.
std::vector<uint8_t> plain_data(int records, int seed) {
    std::vector<uint8_t> d(static_cast<size_t>(64 * records));
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 37 + static_cast<size_t>(seed) * 11) % 127);
    return d;
}

// Every file under `dir` with its bytes.
std::map<std::string, std::vector<uint8_t>> tree(const std::string& dir) {
    std::map<std::string, std::vector<uint8_t>> t;
    for (const auto& e : fs::recursive_directory_iterator(dir))
        if (!e.is_directory()) t[fs::relative(e.path(), dir).string()] = read_bytes(e.path().string());
    return t;
}

// The FIAD data part: what follows the 128-byte header.
std::vector<uint8_t> fiad_data(const std::vector<uint8_t>& fiad) {
    return fiad.size() < 128 ? std::vector<uint8_t>{} : std::vector<uint8_t>(fiad.begin() + 128, fiad.end());
}

TEST(ConvertCli, CorpusGivesWhatPrepareAndTarnuGive) {
    WorkFolder dir;
    const Command c = kit("convert " + data_path("") + " -o out -j 4 --report report.json");
    ASSERT_EQ(c.status, 0) << c.err << c.out;
    EXPECT_TRUE(c.err.empty()) << c.err;
    const Json j = parse_json(text_of("report.json"));
    ASSERT_EQ(j["recordings"].items.size(), 13u);
    for (const Json& rec : j["recordings"].items) {
        const std::string wav = rec["recording"].text;
        const std::string stem = fs::path(wav).stem().string();
        SCOPED_TRACE(stem);
        ASSERT_EQ(rec["tape_files"].items.size(), 1u);
        const Json& f = rec["tape_files"][0];
        EXPECT_TRUE(f["complete"].boolean);
        ASSERT_EQ(f["output"].text, stem + "-01");
        const auto ours = read_bytes("out/" + stem + "/" + stem + "-01");
        // The recording's data, record by record; for the real tapes, the
        // owner's own FIAD file but for the TI name.
        const auto data = fiad_data(ours);
        if (stem.rfind("tape-", 0) == 0) {
            const auto owners = read_bytes(data_path(stem + ".fiad"));
            ASSERT_EQ(ours.size(), owners.size());
            EXPECT_TRUE(std::equal(ours.begin() + 10, ours.end(), owners.begin() + 10));
        } else {
            const auto expected = read_bytes(data_path(stem.substr(0, stem.find('.')) + ".dat"));
            ASSERT_GE(data.size(), expected.size());
            EXPECT_TRUE(std::equal(expected.begin(), expected.end(), data.begin()));
        }
        // And the whole file as tarnu saves it after prepare, but for the TI name.
        ASSERT_EQ(kit("prepare --force " + wav + " ready.wav").status, 0);  // one name for every recording
        // (DATA of the recording before is removed: tarnu asks before replacing a file.)
        const Command t =
            run_command("rm -f DATA && printf 'ready\\nn\\nDATA\\n\\n' | " + std::string(TARNU_BINARY) + " >/dev/null");
        ASSERT_EQ(t.status, 0) << t.err;
        const auto theirs = read_bytes("DATA");
        ASSERT_EQ(ours.size(), theirs.size());
        EXPECT_TRUE(std::equal(ours.begin() + 10, ours.end(), theirs.begin() + 10));
        EXPECT_EQ(std::string(ours.begin(), ours.begin() + 10), (f["ti_name"].text + "          ").substr(0, 10));
    }
    // The table gives the same as the JSON's summary.
    EXPECT_NE(c.out.find("13 recordings, 13 tape files (13 complete, 0 incomplete), 220 records (220 agree, 0 one "
                         "copy, 0 rebuilt, 0 conflict, 0 bad)\n"),
              std::string::npos)
        << c.out;
    EXPECT_EQ(j["summary"]["records"].integer(), 220);
    EXPECT_EQ(j["summary"]["evidence"]["agree"].integer(), 220);
}

// The same data in FIAD, TIFILES and disk image form: each read back as
// `info` reads it.
TEST(ConvertCli, CorpusInEveryForm) {
    WorkFolder dir;
    for (const char* form : {"fiad", "tifiles", "dsk"})
        ASSERT_EQ(kit("convert " + data_path("") + " -q -o " + form + " --format " + form).status, 0) << form;
    for (const auto& e : fs::directory_iterator(data_path(""))) {
        if (e.path().extension() != ".wav") continue;
        const std::string stem = e.path().stem().string();
        SCOPED_TRACE(stem);
        const auto fiad = read_bytes("fiad/" + stem + "/" + stem + "-01");
        const auto data = formats::tape_data(fiad, formats::FileForm::Fiad);
        const bool real = stem.rfind("tape-", 0) == 0;
        const auto expected = real ? formats::tape_data(read_bytes(data_path(stem + ".fiad")), formats::FileForm::Fiad)
                                   : read_bytes(data_path(stem.substr(0, stem.find('.')) + ".dat"));
        EXPECT_EQ(data, expected);
        const auto tifiles = read_bytes("tifiles/" + stem + "/" + stem + "-01.tfi");
        EXPECT_EQ(formats::tape_data(tifiles, formats::FileForm::Tifiles), data);
        const auto disk = formats::read_disk_image(read_bytes("dsk/" + stem + "/" + stem + ".dsk"));
        ASSERT_TRUE(disk);
        EXPECT_TRUE(disk->consistent());
        ASSERT_EQ(disk->files.size(), 1u);
        EXPECT_EQ(disk->files[0].data, data);
        EXPECT_EQ(disk->files[0].name, std::string(fiad.begin(), fiad.begin() + 10).substr(0, disk->files[0].name.size()));
    }
}

// Three tape files, the second with record 2 destroyed in both copies.
std::vector<uint8_t> worn_tape() {
    std::vector<synth::TapeImage> images = {synth::tape_image(plain_data(2, 1)), synth::tape_image(plain_data(3, 2)),
                                            synth::tape_image(plain_data(2, 3))};
    for (size_t copy = 2; copy < 4; ++copy)
        for (size_t b = 1; b <= 64; ++b)
            images[1].bytes[images[1].copy_offsets[copy] + b] = static_cast<uint8_t>(b * 29 + copy * 71);
    return canonical_wav(synth::recording_of_images(images, {}, 2.0));
}

// --report into a folder that is not there makes it, as -o does (the
// example in docs/convert.md); one that cannot be made is said before any
// work, and nothing is converted.
TEST(ConvertCli, ReportMakesItsFolderAsOutputsDo) {
    WorkFolder dir;
    fs::copy_file(data_path("real-print.wav"), "rec.wav");
    const Command c = kit("convert rec.wav -o archive --report archive/convert/report.json -q");
    EXPECT_EQ(c.status, 0) << c.err;
    EXPECT_EQ(parse_json(text_of("archive/convert/report.json"))["recordings"].items.size(), 1u);
    write_bytes("blocker", {1});
    const Command blocked = kit("convert rec.wav -o other --report blocker/report.json -q");
    EXPECT_EQ(blocked.status, 1);
    EXPECT_EQ(blocked.err.rfind("tarnu-kit: blocker/report.json: its folder cannot be made (", 0), 0u) << blocked.err;
    EXPECT_NE(blocked.err.find("; nothing converted\n"), std::string::npos) << blocked.err;
    EXPECT_FALSE(fs::exists("other"));
}

TEST(ConvertCli, RecordLostInBothCopiesLeavesItsFileIncompleteAndNamed) {
    WorkFolder dir;
    write_bytes("worn.wav", worn_tape());
    const Command c = kit("convert worn.wav --report r.json");
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.out.find("tape file 2 incomplete: record 2 bad (no good copy)"), std::string::npos) << c.out;
    EXPECT_EQ(fs::file_size("worn/worn-01"), 128u + 256u);
    EXPECT_EQ(fiad_data(read_bytes("worn/worn-03")).size(), 256u);
    EXPECT_TRUE(fs::exists("worn/worn-02-incomplete"));
    EXPECT_FALSE(fs::exists("worn/worn-02"));
    const auto f1 = fiad_data(read_bytes("worn/worn-01")), f3 = fiad_data(read_bytes("worn/worn-03"));
    const auto d1 = plain_data(2, 1), d3 = plain_data(2, 3);
    EXPECT_TRUE(std::equal(d1.begin(), d1.end(), f1.begin()));
    EXPECT_TRUE(std::equal(d3.begin(), d3.end(), f3.begin()));
    const Json j = parse_json(text_of("r.json"));
    const Json& files = j["recordings"][0]["tape_files"];
    ASSERT_EQ(files.items.size(), 3u);
    EXPECT_TRUE(files[0]["complete"].boolean);
    EXPECT_FALSE(files[1]["complete"].boolean);
    EXPECT_TRUE(files[2]["complete"].boolean);
    ASSERT_EQ(files[1]["bad_records"].items.size(), 1u);
    EXPECT_EQ(files[1]["bad_records"][0].integer(), 2);
}

TEST(ConvertCli, SameOutputsAndReportWithOneThreadOrEight) {
    WorkFolder dir;
    // A shelf in folders: canonical and 16-bit stereo recordings, one worn.
    for (int k = 0; k < 8; ++k) {
        const std::string folder = k < 4 ? "shelf/box-1" : "shelf/box-2/inner";
        fs::create_directories(folder);
        const std::string name = folder + "/side-" + std::to_string(k) + ".wav";
        std::vector<std::vector<uint8_t>> files;
        for (int f = 0; f <= k % 3; ++f) files.push_back(plain_data(1 + (k + f) % 3, k * 5 + f));
        if (k == 5) write_bytes(name, worn_tape());
        else if (k % 2) write_bytes(name, canonical_wav(synth::recording(files, {}, 1.0)));
        else {
            const auto x = degrade::tape(files, degrade::Kind::Square, 48000.0, 90.0, 1.0);
            write_bytes(name, degrade::wav16_stereo_with_list(std::vector<float>(x.size(), 0.0f), x, 48000));
        }
    }
    const Command one = kit("convert shelf -o one -j 1 --report one.json");
    const Command eight = kit("convert shelf -o eight -j 8 --report eight.json");
    EXPECT_EQ(one.status, 1);  // the worn one
    EXPECT_EQ(eight.status, 1);
    EXPECT_EQ(tree("one"), tree("eight"));
    EXPECT_EQ(tree("one").size(), 15u);
    auto same = [](std::string s) {
        for (size_t at; (at = s.find("eight/")) != std::string::npos;) s.replace(at, 6, "one/");
        return s;
    };
    EXPECT_EQ(one.out, same(eight.out));
    EXPECT_EQ(text_of("one.json"), same(text_of("eight.json")));
    // Input order: the folders' recordings sorted by path.
    EXPECT_LT(one.out.find("box-1/side-3.wav"), one.out.find("box-2/inner/side-4.wav"));
}

TEST(ConvertCli, UnreadableInputNamedTheOthersConverted) {
    WorkFolder dir;
    fs::create_directories("shelf");
    write_bytes("shelf/a.wav", canonical_wav(synth::recording({plain_data(2, 1)})));
    write_bytes("shelf/b.wav", {'n', 'o', 't', ' ', 'a', 'u', 'd', 'i', 'o'});
    write_bytes("shelf/c.flac", read_bytes("shelf/a.wav"));  // a WAV under another name is still read
    write_bytes("shelf/notes.txt", {'x'});
    const Command c = kit("convert shelf -o out");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << c.err;
    EXPECT_EQ(c.err.rfind("tarnu-kit: shelf/b.wav: cannot be read: ", 0), 0u) << c.err;
    EXPECT_TRUE(fs::exists("out/a/a-01"));
    EXPECT_TRUE(fs::exists("out/c/c-01"));
    EXPECT_FALSE(fs::exists("out/b"));
    EXPECT_EQ(c.out.find("notes.txt"), std::string::npos);
}

TEST(ConvertCli, UsageErrorsGiveStatus2) {
    WorkFolder dir;
    for (const char* args : {"convert", "convert x.wav --format zip", "convert x.wav -j 0", "convert x.wav --channel 0"}) {
        const Command c = kit(args);
        EXPECT_EQ(c.status, 2) << args;
        EXPECT_EQ(std::count(c.err.begin(), c.err.end(), '\n'), 1) << args << c.err;
    }
}

// 40 recordings of two tape files (12 records each) in shelf/, as links
// to one file: long enough a run to do something in its middle.
void make_long_shelf() {
    write_bytes("tape.wav", canonical_wav(synth::recording({plain_data(12, 1), plain_data(12, 2)}, {}, 1.0)));
    fs::create_directories("shelf");
    for (int k = 0; k < 40; ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "shelf/side-%02d.wav", k);
        // Copies, not links: one file under several names is converted once.
        fs::copy_file("tape.wav", name);
    }
}

// A stop in the middle keeps what was finished whole and leaves nothing of
// the rest: no half folder, no temporary file.
TEST(ConvertCli, StopLeavesOnlyFinishedRecordings) {
    WorkFolder dir;
    make_long_shelf();
    const Command c =
        run_command("(" + KIT + " convert shelf -o out -j 2 & pid=$!; sleep 0.3; kill -TERM $pid; wait $pid; echo $?)");
    const int status = std::stoi(c.out.substr(c.out.rfind('\n', c.out.size() - 2) + 1));
    EXPECT_TRUE(status == 128 + SIGTERM || status == 0) << c.out << c.err;
    int finished = 0;
    if (fs::exists("out"))
        for (const auto& e : fs::recursive_directory_iterator("out")) {
            EXPECT_NE(e.path().filename().string()[0], '.') << e.path();
            if (e.is_directory()) {
                const std::string stem = e.path().filename().string();
                EXPECT_EQ(tree(e.path().string()).size(), 2u) << stem;
                EXPECT_EQ(fs::file_size(e.path() / (stem + "-02")), 128u + 3 * 256u) << stem;
                ++finished;
            }
        }
    if (status != 0) {
        EXPECT_LT(finished, 40);
        EXPECT_NE(c.err.find("stopped"), std::string::npos) << c.err;
    }
}

// The report read by a program that stops reading early: the run goes on.
TEST(ConvertCli, ReaderOfTheReportGoingAwayLeavesTheRunWhole) {
    WorkFolder dir;
    make_long_shelf();
    const Command c = run_command(KIT + " convert shelf -o out -j 4 | head -c 10");
    EXPECT_EQ(c.out.size(), 10u);
    int complete = 0;
    for (const auto& e : fs::directory_iterator("out")) complete += tree(e.path().string()).size() == 2 ? 1 : 0;
    EXPECT_EQ(complete, 40);
}

}  // namespace
}  // namespace tarnu::kit::test
