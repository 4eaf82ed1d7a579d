// Convert's outputs: the files written for a recording, never over an
// existing one without --force, and the inputs it finds in folders.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "archive/convert/inputs.hpp"
#include "archive/convert/naming.hpp"
#include "archive/convert/outputs.hpp"
#include "formats/disk_reader.hpp"
#include "formats/file_form.hpp"
#include "formats/ti_header.hpp"
#include "archive/readings/decode_model.hpp"
#include "tests/kit/convert_fixtures.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::archive {
namespace {

namespace fs = std::filesystem;
using kit::test::read_bytes;
using kit::test::write_bytes;

std::string tape_file_name(const TapeFileResult& f) {
    return "side-a-0" + std::to_string(f.number) + (f.complete() ? "" : "-incomplete") + ".tfi";
}

RecordingOutcome outcome_in(const std::string& folder) {
    RecordingOutcome o;
    o.result = test::mixed_recording("side-a.flac");
    o.folder = folder;
    return o;
}

TEST(ConvertOutputs, FiadFilePerTapeFileIncompleteOnesMarked) {
    kit::WorkFolder dir;
    RecordingOutcome o = outcome_in("out/side-a");
    write_outputs(o, OutputFormat::fiad, false);
    EXPECT_TRUE(o.write_problems.empty());
    const std::vector<std::string> names = {"side-a-01", "side-a-02", "side-a-03-incomplete", "side-a-04"};
    for (size_t i = 0; i < names.size(); ++i) {
        const TapeFileResult& f = o.result.files[i];
        EXPECT_EQ(f.output_name, names[i]);
        const auto bytes = read_bytes("out/side-a/" + names[i]);
        const size_t n = f.records.size();
        ASSERT_EQ(bytes.size(), 128 + 256 * ((n + 3) / 4)) << names[i];
        // The TI name in the header, blank-padded; a PROGRAM; sectors and EOF offset.
        std::string ti(bytes.begin(), bytes.begin() + 10);
        EXPECT_EQ(ti, (f.ti_name + "          ").substr(0, 10));
        EXPECT_EQ(bytes[12], 0x01);
        EXPECT_EQ(bytes[15], (n + 3) / 4);
        EXPECT_EQ(bytes[16], 64 * (n % 4));
        const auto data = f.data();
        EXPECT_TRUE(std::equal(data.begin(), data.end(), bytes.begin() + 128)) << names[i];
    }
    EXPECT_EQ(o.result.files[0].ti_name, "SIDE-A-01");
    // Nothing else in the folder (no temporary file left).
    EXPECT_EQ(std::distance(fs::directory_iterator("out/side-a"), fs::directory_iterator()), 4);
}

// Each tape file read back from the file written for it, through the
// readers of `info`: its TI name and its data.
TEST(ConvertOutputs, TifilesAndDiskImagesHoldEveryTapeFile) {
    kit::WorkFolder dir;
    RecordingOutcome t = outcome_in("t/side-a");
    write_outputs(t, OutputFormat::tifiles, false);
    EXPECT_TRUE(t.write_problems.empty());
    for (const auto& f : t.result.files) {
        EXPECT_EQ(f.output_name, tape_file_name(f));
        const auto bytes = read_bytes("t/side-a/" + f.output_name);
        const auto h = formats::read_header(bytes);
        ASSERT_TRUE(h) << f.output_name;
        EXPECT_EQ(h->form, formats::FileForm::Tifiles);
        EXPECT_EQ(h->name, f.ti_name);
        EXPECT_EQ(formats::tape_data(bytes, formats::FileForm::Tifiles), f.data());
    }
    EXPECT_EQ(t.result.files[2].output_name, "side-a-03-incomplete.tfi");

    RecordingOutcome d = outcome_in("d/side-a");
    write_outputs(d, OutputFormat::dsk, false);
    EXPECT_TRUE(d.write_problems.empty());
    const auto good = formats::read_disk_image(read_bytes("d/side-a/side-a.dsk"));
    const auto bad = formats::read_disk_image(read_bytes("d/side-a/side-a-incomplete.dsk"));
    ASSERT_TRUE(good && bad);
    EXPECT_TRUE(good->consistent());
    EXPECT_EQ(good->name, "SIDE-A");
    EXPECT_EQ(good->files.size(), 3u);
    ASSERT_EQ(bad->files.size(), 1u);
    for (const auto& f : d.result.files) {
        const auto& disk = f.complete() ? *good : *bad;
        EXPECT_EQ(f.output_name, (f.complete() ? "side-a.dsk:" : "side-a-incomplete.dsk:") + f.ti_name);
        const auto e = std::find_if(disk.files.begin(), disk.files.end(), [&](const auto& x) { return x.name == f.ti_name; });
        ASSERT_NE(e, disk.files.end()) << f.ti_name;
        EXPECT_EQ(e->data, f.data());
    }
}

TEST(ConvertOutputs, TapeFilesTooLargeForADiskAreNamedNotDropped) {
    kit::WorkFolder dir;
    RecordingOutcome o;
    o.folder = "big";
    // 24 tape files of 255 records: more than the largest disk holds.
    for (int n = 1; n <= 24; ++n)
        o.result.files.push_back(test::tape_file(n, n, std::vector<RecordSource>(255, RecordSource::first_copy)));
    write_outputs(o, OutputFormat::dsk, false);
    ASSERT_EQ(o.write_problems.size(), 1u);
    EXPECT_EQ(o.write_problems[0].rfind("big.dsk: not written: ", 0), 0u) << o.write_problems[0];
    EXPECT_FALSE(fs::exists("big/big.dsk"));
    for (const auto& f : o.result.files) EXPECT_EQ(f.output_name, "");
}

TEST(ConvertOutputs, ExistingFilesReplacedOnlyWithForce) {
    kit::WorkFolder dir;
    fs::create_directories("out/side-a");
    write_bytes("out/side-a/side-a-02", {1, 2, 3});
    fs::create_symlink("nowhere", "out/side-a/side-a-04");  // a link to nothing is something there too
    RecordingOutcome o = outcome_in("out/side-a");
    write_outputs(o, OutputFormat::fiad, false);
    ASSERT_EQ(o.write_problems.size(), 2u);
    EXPECT_EQ(o.write_problems[0], "out/side-a/side-a-02: exists already, not replaced (--force replaces it)");
    EXPECT_EQ(read_bytes("out/side-a/side-a-02"), (std::vector<uint8_t>{1, 2, 3}));
    EXPECT_TRUE(fs::is_symlink("out/side-a/side-a-04"));
    EXPECT_FALSE(fs::exists("nowhere"));
    EXPECT_EQ(o.result.files[1].output_name, "");
    EXPECT_EQ(o.result.files[0].output_name, "side-a-01");

    RecordingOutcome forced = outcome_in("out/side-a");
    write_outputs(forced, OutputFormat::fiad, true);
    EXPECT_TRUE(forced.write_problems.empty());
    EXPECT_EQ(read_bytes("out/side-a/side-a-02").size(), 128u + 512u);
    EXPECT_EQ(forced.result.files[1].output_name, "side-a-02");

    // A file where the folder should be: said once, nothing written.
    write_bytes("blocked", {0});
    RecordingOutcome blocked = outcome_in("blocked");
    write_outputs(blocked, OutputFormat::fiad, false);
    ASSERT_EQ(blocked.write_problems.size(), 1u);
    EXPECT_NE(blocked.write_problems[0].find("blocked: the folder cannot be made"), std::string::npos);
}

// A recording's name as long as a file system allows: every output of every
// form is written, under a name cut to fit, all of them different.
TEST(ConvertOutputs, LongRecordingNamesAreWrittenInEveryForm) {
    for (const OutputFormat format : {OutputFormat::fiad, OutputFormat::tifiles, OutputFormat::dsk}) {
        kit::WorkFolder dir;
        RecordingOutcome o = outcome_in(std::string(251, 'x'));
        write_outputs(o, format, false);
        EXPECT_TRUE(o.write_problems.empty()) << o.write_problems.front();
        std::set<std::string> files;
        for (const auto& f : o.result.files) {
            ASSERT_FALSE(f.output_name.empty());
            const std::string file = f.output_name.substr(0, f.output_name.find(':'));
            EXPECT_LE(file.size(), NAME_MAX_BYTES);
            EXPECT_TRUE(fs::exists(o.folder + "/" + file)) << file;
            files.insert(file);
        }
        EXPECT_EQ(files.size(), format == OutputFormat::dsk ? 2u : o.result.files.size());
    }
}

// Runs that write the same folder at the same moment, none with --force:
// each file is written by exactly one of them, the others told it exists.
TEST(ConvertOutputs, RunsWritingOneFolderAtOnceWriteEachFileOnce) {
    constexpr int RUNS = 6;
    kit::WorkFolder dir;
    std::vector<RecordingOutcome> outcomes;
    for (int k = 0; k < RUNS; ++k) outcomes.push_back(outcome_in("out/side-a"));
    std::atomic<bool> go{false};
    std::vector<std::thread> runs;
    for (auto& o : outcomes)
        runs.emplace_back([&go, &o] {
            while (!go.load()) std::this_thread::yield();
            write_outputs(o, OutputFormat::tifiles, false);
        });
    go = true;
    for (auto& r : runs) r.join();
    const size_t files = outcomes[0].result.files.size();
    for (size_t i = 0; i < files; ++i) {
        int writers = 0;
        for (const auto& o : outcomes) writers += o.result.files[i].output_name.empty() ? 0 : 1;
        EXPECT_EQ(writers, 1) << "tape file " << i + 1;
    }
    size_t refused = 0;
    for (const auto& o : outcomes) {
        for (const auto& p : o.write_problems) EXPECT_NE(p.find(": exists already, not replaced"), std::string::npos) << p;
        refused += o.write_problems.size();
    }
    EXPECT_EQ(refused, (RUNS - 1) * files);
}

// Runs that write the same folder at the same moment, all with --force, as
// converts of one shelf into one folder do: each replaces what the others
// wrote, none refuses. A file the others replaced frees its inode, which the
// next file made may get; a run that took the inode for its own output
// would refuse to replace a file it never wrote.
TEST(ConvertOutputs, ForcedRunsWritingOneFolderAtOnceAllWriteEverything) {
    constexpr int RUNS = 6, RECORDINGS = 12;
    kit::WorkFolder dir;
    std::vector<std::vector<RecordingOutcome>> runs(RUNS);
    for (auto& run : runs)
        for (int k = 0; k < RECORDINGS; ++k) run.push_back(outcome_in("same/side-" + std::to_string(k)));
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (auto& run : runs)
        threads.emplace_back([&go, &run] {
            OutputGuard guard(true);
            while (!go.load()) std::this_thread::yield();
            for (auto& o : run) write_outputs(o, OutputFormat::fiad, guard);
        });
    go = true;
    for (auto& t : threads) t.join();
    for (const auto& run : runs)
        for (const auto& o : run) {
            for (const auto& p : o.write_problems) ADD_FAILURE() << p;
            for (const auto& f : o.result.files) EXPECT_FALSE(f.output_name.empty()) << o.folder;
        }
    // And each file is whole, the same as any run writes it.
    RecordingOutcome alone = outcome_in("alone/side-0");
    write_outputs(alone, OutputFormat::fiad, false);
    for (const auto& f : alone.result.files)
        EXPECT_EQ(read_bytes("same/side-0/" + f.output_name), read_bytes("alone/side-0/" + f.output_name));
}

TEST(ConvertInputs, FoldersSearchedSortedFilesAsGiven) {
    kit::WorkFolder dir;
    for (const char* f : {"tapes/b.wav", "tapes/a/x.flac", "tapes/a/deeper/y.aiff", "tapes/a/notes.txt",
                          "tapes/.hidden/h.wav", "tapes/._b.wav", "tapes/Z.MP3", "odd.rec", "tapes/c.Ogg",
                          "tapes/d.TZX"}) {
        fs::create_directories(fs::path(f).parent_path().empty() ? "." : fs::path(f).parent_path());
        write_bytes(f, {0});
    }
    fs::create_directories("empty");
    const InputList l = expand_inputs({"odd.rec", "tapes", "missing.wav", "tapes/b.wav", "empty"});
    EXPECT_EQ(l.recordings, (std::vector<std::string>{"odd.rec", "tapes/Z.MP3", "tapes/a/deeper/y.aiff",
                                                      "tapes/a/x.flac", "tapes/b.wav", "tapes/c.Ogg", "tapes/d.TZX"}));
    EXPECT_EQ(l.problems, (std::vector<std::string>{"missing.wav: the file does not exist",
                                                    "empty: no recording found in the folder"}));
    EXPECT_TRUE(looks_like_recording("a/B.FLAC"));
    EXPECT_FALSE(looks_like_recording("a/b.dsk"));
    EXPECT_FALSE(looks_like_recording("a/wav"));
}

}  // namespace
}  // namespace tarnu::archive
