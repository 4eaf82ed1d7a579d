// The convert command's front end on hand-made engine results: what it
// prints, what it writes, and its exit status.
#include <gtest/gtest.h>

#include <filesystem>

#include "kit/convert_cli.hpp"
#include "archive/readings/decode_model.hpp"
#include "tests/kit/convert_fixtures.hpp"
#include "tests/kit/json_reader.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {

namespace fs = std::filesystem;
using archive::RecordSource;

// good-*.wav: two complete tape files; worn-*.wav: its second tape file has
// a record beyond repair; broken-*.wav: cannot be read.
archive::RecordingResult engine(const std::string& path, const archive::EngineOptions&) {
    archive::RecordingResult r;
    const std::string name = fs::path(path).filename().string();
    if (name.rfind("broken", 0) == 0) {
        r.error = "not an audio file";
        return r;
    }
    const bool worn = name.rfind("worn", 0) == 0;
    r.seconds = 90;
    r.files.push_back(archive::test::tape_file(1, 2, {RecordSource::first_copy, RecordSource::second_copy}));
    r.files.push_back(archive::test::tape_file(
        2, 50, {RecordSource::first_copy, worn ? RecordSource::bad : RecordSource::rebuilt, RecordSource::first_copy}));
    return r;
}

struct Result {
    int status;
    std::string out, err;
};

Result convert(const std::vector<std::string>& args) {
    ConvertArgs a;
    CLI::App app;
    add_convert(app, a);
    std::vector<std::string> argv = {"convert"};
    argv.insert(argv.end(), args.begin(), args.end());
    std::vector<const char*> cargs = {"tarnu-kit"};
    for (const auto& s : argv) cargs.push_back(s.c_str());
    app.parse(static_cast<int>(cargs.size()), const_cast<char**>(cargs.data()));
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    const int status = run_convert(a, engine);
    Result r{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
    return r;
}

void make_inputs(const std::vector<std::string>& names) {
    for (const auto& n : names) {
        if (fs::path(n).has_parent_path()) fs::create_directories(fs::path(n).parent_path());
        write_bytes(n, {0});
    }
}

TEST(ConvertFront, AllGoodIsStatus0WithTablesAndSummary) {
    WorkFolder dir;
    make_inputs({"shelf/good-1.wav", "shelf/more/good-2.flac"});
    const Result r = convert({"shelf", "-o", "out", "-j", "2"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(r.err.empty()) << r.err;
    EXPECT_NE(r.out.find("shelf/good-1.wav -> out/good-1/ (1:30, 2 tape files)"), std::string::npos) << r.out;
    EXPECT_LT(r.out.find("good-1.wav ->"), r.out.find("good-2.flac ->"));
    EXPECT_NE(r.out.find("2 recordings, 4 tape files (4 complete, 0 incomplete)"), std::string::npos) << r.out;
    EXPECT_TRUE(fs::exists("out/good-2/good-2-02"));
    // Quiet: nothing at all when nothing is wrong.
    const Result q = convert({"shelf", "-o", "quiet", "-q"});
    EXPECT_EQ(q.status, 0);
    EXPECT_EQ(q.out, "");
}

TEST(ConvertFront, ProblemsGiveStatus1AndTheOthersAreStillConverted) {
    WorkFolder dir;
    make_inputs({"good-1.wav", "worn-1.wav", "broken-1.wav"});
    const Result r = convert({"good-1.wav", "missing.wav", "worn-1.wav", "broken-1.wav", "-o", "out", "--report",
                              "report.json"});
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "tarnu-kit: missing.wav: the file does not exist\n"
                     "tarnu-kit: broken-1.wav: cannot be read: not an audio file\n");
    EXPECT_TRUE(fs::exists("out/good-1/good-1-02"));
    EXPECT_TRUE(fs::exists("out/worn-1/worn-1-01"));
    EXPECT_TRUE(fs::exists("out/worn-1/worn-1-02-incomplete"));
    EXPECT_FALSE(fs::exists("out/worn-1/worn-1-02"));
    EXPECT_NE(r.out.find("  tape file 2 incomplete: record 2 bad (no good copy)"), std::string::npos) << r.out;
    const Json j = parse_json([] {
        const auto b = read_bytes("report.json");
        return std::string(b.begin(), b.end());
    }());
    EXPECT_EQ(j["recordings"].items.size(), 3u);
    EXPECT_EQ(j["recordings"][1]["tape_files"][1]["bad_records"][0].integer(), 2);
    EXPECT_EQ(j["summary"]["inputs_not_taken"].integer(), 1);

    // Quiet: only the problems, each with its recording, and the summary.
    const Result q = convert({"good-1.wav", "worn-1.wav", "-o", "quiet", "-q"});
    EXPECT_EQ(q.status, 1);
    EXPECT_EQ(q.out.substr(0, q.out.find('\n') + 1), "worn-1.wav: tape file 2 incomplete: record 2 bad (no good copy)\n");
    EXPECT_EQ(std::count(q.out.begin(), q.out.end(), '\n'), 2);
}

TEST(ConvertFront, ExistingOutputsKeptWithoutForce) {
    WorkFolder dir;
    make_inputs({"good-1.wav"});
    ASSERT_EQ(convert({"good-1.wav"}).status, 0);
    const auto first = read_bytes("good-1/good-1-01");
    write_bytes("good-1/good-1-01", {9});
    const Result again = convert({"good-1.wav"});
    EXPECT_EQ(again.status, 1);
    EXPECT_EQ(again.err.substr(0, again.err.find('\n') + 1),
              "tarnu-kit: good-1/good-1-01: exists already, not replaced (--force replaces it)\n");
    EXPECT_EQ(read_bytes("good-1/good-1-01"), std::vector<uint8_t>{9});
    const Result forced = convert({"good-1.wav", "--force"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    EXPECT_EQ(read_bytes("good-1/good-1-01"), first);
    // An output folder that is a file is refused at once.
    write_bytes("plain", {0});
    EXPECT_EQ(convert({"good-1.wav", "-o", "plain"}).status, 1);
}

}  // namespace
}  // namespace tarnu::kit::test
