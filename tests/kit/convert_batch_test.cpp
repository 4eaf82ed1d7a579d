// Recordings converted side by side: the same outputs and report for any
// number of threads, reported in input order, and a stop that keeps what
// was finished and leaves nothing of the rest.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <thread>

#include "archive/convert/batch.hpp"
#include "archive/convert/report.hpp"
#include "archive/readings/decode_model.hpp"
#include "tests/kit/convert_fixtures.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::archive {
namespace {

namespace fs = std::filesystem;

int index_of(const std::string& path) { return std::stoi(fs::path(path).stem().string().substr(4)); }

// Stands in for the engine: tape files made from the recording's number,
// some with a bad record, taking longer for the earlier recordings so that
// the threads finish out of order.
RecordingResult fake_engine(const std::string& path, const EngineOptions& options) {
    using S = RecordSource;
    const int k = index_of(path);
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * (12 - k % 12)));
    if (options.progress) options.progress(500, 1000);
    RecordingResult r;
    r.path = path;
    r.seconds = 30 + k;
    for (int f = 1; f <= k % 3 + 1; ++f)
        r.files.push_back(test::tape_file(f, 5.0 * f, {S::first_copy, k % 4 == 3 && f == 2 ? S::bad : S::second_copy}));
    if (k % 5 == 4) r.files.clear();
    if (options.progress) options.progress(1000, 1000);
    return r;
}

struct BatchRun {
    std::vector<std::string> reported;
    std::string json;
    std::map<std::string, std::vector<uint8_t>> files;
};

BatchRun run_with(const std::vector<std::string>& recordings, int jobs, const RecordingConverter& convert) {
    kit::WorkFolder dir;
    BatchOptions options;
    options.jobs = jobs;
    options.out_dir = "out";
    BatchRun run;
    const auto outcomes =
        run_batch(recordings, options, convert, [&](const RecordingOutcome& o) { run.reported.push_back(o.result.path); });
    run.json = report_json(outcomes, summarise(outcomes, 0));
    for (const auto& e : fs::recursive_directory_iterator("out"))
        if (e.is_regular_file()) run.files[e.path().string()] = kit::test::read_bytes(e.path().string());
    return run;
}

TEST(ConvertBatch, SameOutputsAndReportForAnyNumberOfThreads) {
    std::vector<std::string> recordings;
    for (int k = 0; k < 14; ++k) recordings.push_back("shelf/" + std::string(k % 2 ? "a/" : "b/") + "rec-" + std::to_string(k) + ".wav");
    const BatchRun one = run_with(recordings, 1, fake_engine);
    const BatchRun eight = run_with(recordings, 8, fake_engine);
    EXPECT_EQ(one.reported, recordings);
    EXPECT_EQ(eight.reported, recordings);
    EXPECT_EQ(one.json, eight.json);
    EXPECT_EQ(one.files, eight.files);
    EXPECT_GT(one.files.size(), 14u);
    EXPECT_EQ(one.files.count("out/rec-7/rec-7-02-incomplete"), 1u);
}

TEST(ConvertBatch, StopKeepsFinishedRecordingsAndLeavesNothingOfTheRest) {
    kit::WorkFolder dir;
    std::atomic<bool> stop{false};
    auto engine = [&](const std::string& path, const EngineOptions& options) {
        if (index_of(path) == 2) {
            stop = true;  // Ctrl-C while this one is under way
            EXPECT_EQ(options.stop, &stop);
            // What the engine had read when the stop came: a tape file that seems cut off.
            RecordingResult r = fake_engine(path, options);
            r.files.back().cut_off = true;
            r.error = "stopped before the end";
            return r;
        }
        return fake_engine(path, options);
    };
    BatchOptions options;
    options.out_dir = "out";
    options.stop = &stop;
    std::vector<std::string> recordings;
    for (int k = 0; k < 5; ++k) recordings.push_back("rec-" + std::to_string(k) + ".wav");
    int reported = 0;
    const auto outcomes = run_batch(recordings, options, engine, [&](const RecordingOutcome&) { ++reported; });
    EXPECT_EQ(reported, 5);
    EXPECT_TRUE(fs::exists("out/rec-0/rec-0-01"));
    EXPECT_TRUE(fs::exists("out/rec-1/rec-1-02"));
    for (int k = 2; k < 5; ++k) {
        EXPECT_TRUE(outcomes[static_cast<size_t>(k)].interrupted) << k;
        EXPECT_FALSE(fs::exists("out/rec-" + std::to_string(k))) << k;
        // Said as cut short, and nothing else: no tape file that seems to end early, no record missing.
        const RecordingOutcome& o = outcomes[static_cast<size_t>(k)];
        EXPECT_EQ(problems_of(o),
                  std::vector<std::string>{"interrupted: its reading was cut short, so nothing of it is kept and nothing written"});
        EXPECT_TRUE(o.result.files.empty()) << k;
        EXPECT_EQ(recording_table(o).find("ends before"), std::string::npos) << recording_table(o);
        EXPECT_NE(recording_table(o).find("(interrupted)"), std::string::npos) << recording_table(o);
    }
    const Summary summary = summarise(outcomes, 0, {});
    EXPECT_EQ(summary.interrupted, 3);
    EXPECT_EQ(summary.incomplete, 0);
    EXPECT_FALSE(outcomes[1].interrupted);
}

TEST(ConvertBatch, AFailingRecordingLeavesTheOthers) {
    kit::WorkFolder dir;
    auto engine = [](const std::string& path, const EngineOptions& options) {
        if (index_of(path) == 1) throw std::runtime_error("out of memory");
        return fake_engine(path, options);
    };
    BatchOptions options;
    options.jobs = 3;
    const auto outcomes = run_batch({"rec-0.wav", "rec-1.wav", "rec-2.wav"}, options, engine, [](const auto&) {});
    EXPECT_EQ(outcomes[1].result.error, "out of memory");
    EXPECT_EQ(outcomes[1].result.path, "rec-1.wav");
    EXPECT_FALSE(outcomes[1].interrupted);
    EXPECT_TRUE(outcomes[0].result.error.empty());
    EXPECT_TRUE(fs::exists("rec-2/rec-2-03"));
}

}  // namespace
}  // namespace tarnu::archive
