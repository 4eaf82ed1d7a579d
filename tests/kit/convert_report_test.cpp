// Convert's report: the table and the JSON say the same, problems are named
// down to the record, and the exit status follows from them.
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>

#include "archive/convert/report.hpp"
#include "tests/kit/convert_fixtures.hpp"
#include "tests/kit/json_reader.hpp"

namespace tarnu::archive {
namespace {

using kit::test::Json;
using kit::test::parse_json;
using test::mixed_recording;
using test::tape_file;

std::vector<RecordingOutcome> sample_outcomes() {
    std::vector<RecordingOutcome> o(3);
    o[0].result = mixed_recording("tapes/side-a.flac");
    o[0].folder = "out/side-a";
    for (auto& f : o[0].result.files) {
        f.ti_name = "SIDE-A-0" + std::to_string(f.number);
        f.output_name = "side-a-0" + std::to_string(f.number) + (f.complete() ? "" : "-incomplete");
    }
    o[0].result.files[3].output_name.clear();
    o[0].write_problems.push_back("out/side-a/side-a-04: exists already, not replaced (--force replaces it)");
    // A name with a quote, a backslash, a line end, a tab and a byte that is no UTF-8.
    o[1].result.path = "tapes/odd \"name\"\\\n\t\xff.wav";
    o[1].result.error = "not an audio file";
    o[1].folder = "out/odd";
    o[2].result.path = "tapes/blank.wav";
    o[2].result.seconds = 12;
    o[2].folder = "out/blank";
    return o;
}

std::vector<std::string> words(const std::string& line) {
    std::istringstream in(line);
    std::vector<std::string> w;
    for (std::string s; in >> s;) w.push_back(s);
    return w;
}

// The table rows of the recording whose heading starts with `path`.
std::vector<std::vector<std::string>> rows_of(const std::string& table, const std::string& path) {
    std::istringstream in(table);
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind(path + " -> ", 0) == 0) {
            inside = true;
        } else if (inside && line.rfind("  ", 0) != 0) {
            break;
        } else if (inside) {
            auto w = words(line);
            // The output column may be "(not written)": one column.
            if (w.size() == 10 && w[9] == "written)") {
                w[8] += " " + w[9];
                w.pop_back();
            }
            if (w.size() == 9 && w[0] != "file" && std::isdigit(static_cast<unsigned char>(w[0][0]))) rows.push_back(w);
        }
    }
    return rows;
}

TEST(ConvertReport, TableAndJsonAgree) {
    const auto outcomes = sample_outcomes();
    std::string table;
    for (const auto& o : outcomes) table += recording_table(o);
    const Summary summary = summarise(outcomes, 0);
    table += summary_line(summary);
    const Json j = parse_json(report_json(outcomes, summary));

    ASSERT_EQ(j["recordings"].items.size(), 3u);
    EXPECT_EQ(j["recordings"][1]["recording"].text, "tapes/odd \"name\"\\\n\t\xef\xbf\xbd.wav");
    EXPECT_EQ(j["recordings"][1]["error"].text, "not an audio file");
    EXPECT_EQ(j["recordings"][0]["error"].kind, Json::Kind::null);
    for (size_t i = 0; i < outcomes.size(); ++i) {
        const Json& rec = j["recordings"][i];
        EXPECT_EQ(rec["folder"].text, outcomes[i].folder);
        const auto rows = rows_of(table, printable(outcomes[i].result.path));
        ASSERT_EQ(rows.size(), rec["tape_files"].items.size()) << i;
        for (size_t k = 0; k < rows.size(); ++k) {
            const Json& f = rec["tape_files"][k];
            const auto& row = rows[k];
            EXPECT_EQ(row[0], std::to_string(f["number"].integer()));
            EXPECT_EQ(row[1], f["start"].text);
            const int a = f["announced"][0].integer(), b = f["announced"][1].integer();
            EXPECT_EQ(row[2], a == b ? std::to_string(a) : std::to_string(a) + "/" + std::to_string(b));
            // The levels of evidence, and every record's level once in the JSON.
            const Json& e = f["evidence"];
            EXPECT_EQ(row[3], std::to_string(e["agree"].integer()));
            EXPECT_EQ(row[4], std::to_string(e["one_copy"].integer()));
            EXPECT_EQ(row[5], std::to_string(e["rebuilt"].integer()));
            EXPECT_EQ(row[6], std::to_string(e["conflict"].integer()));
            EXPECT_EQ(row[7], std::to_string(e["bad"].integer()));
            EXPECT_EQ(f["record_levels"].items.size(), f["record_sources"].items.size());
            // An output not written shows as such, and as null in the JSON.
            if (f["output"].kind == Json::Kind::null) EXPECT_EQ(row[8], "(not written)");
            else EXPECT_EQ(row[8], f["output"].text);
        }
    }
    // The figures of the table's rows for the mixed recording, checked once by hand.
    const auto rows = rows_of(table, "tapes/side-a.flac");
    EXPECT_EQ(rows[1], (std::vector<std::string>{"2", "1:01", "5", "0", "4", "1", "0", "0", "side-a-02"}));
    EXPECT_EQ(rows[2], (std::vector<std::string>{"3", "1:35", "5", "0", "3", "0", "0", "2", "side-a-03-incomplete"}));
    EXPECT_EQ(rows[3][1], "62:05");
    EXPECT_EQ(rows[3][2], "4/5");

    const Json& s = j["summary"];
    EXPECT_EQ(s["recordings"].integer(), 3);
    EXPECT_EQ(s["tape_files"].integer(), 4);
    EXPECT_EQ(s["incomplete"].integer(), 1);
    EXPECT_EQ(s["records"].integer(), 18);
    EXPECT_EQ(s["bad"].integer(), 2);
    EXPECT_FALSE(s["all_good"].boolean);
    // The summary line gives the levels; how each record was obtained (the
    // copies) is left to the JSON.
    EXPECT_NE(table.find("3 recordings, 4 tape files (3 complete, 1 incomplete), 18 records (0 agree, 15 one copy, 1 "
                         "rebuilt, 0 conflict, 2 bad), 1 recording unreadable, 1 recording without tape files, 1 output "
                         "not written"),
              std::string::npos)
        << table;
    EXPECT_EQ(table.find("first copy"), std::string::npos) << table;
    EXPECT_EQ(s["first_copy"].integer(), 14);
    EXPECT_EQ(s["second_copy"].integer(), 1);
    EXPECT_EQ(s["rebuilt"].integer(), 1);
    // No control character reaches the terminal from a file name.
    for (char c : table) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20);
}

TEST(ConvertReport, ProblemsNameTheRecordsNotesWhatTheEngineNoticed) {
    const auto outcomes = sample_outcomes();
    const auto problems = problems_of(outcomes[0]);
    ASSERT_EQ(problems.size(), 2u);
    EXPECT_EQ(problems[0], "tape file 3 incomplete: record 3 bad (no good copy); record 5 not found");
    EXPECT_EQ(problems[1], outcomes[0].write_problems[0]);
    const auto notes = notes_of(outcomes[0]);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], "tape file 2: record 2 from the second copy; record 3 rebuilt from both copies");
    EXPECT_EQ(notes[1], "tape file 2: record 4: both copies pass their checksum but differ; the first is written, not settled");
    EXPECT_EQ(notes[2], "tape file 4: the header's two record counts differ");
    const Json j = parse_json(report_json(outcomes, summarise(outcomes, 0)));
    const Json& f3 = j["recordings"][0]["tape_files"][2];
    EXPECT_FALSE(f3["complete"].boolean);
    ASSERT_EQ(f3["bad_records"].items.size(), 1u);
    EXPECT_EQ(f3["bad_records"][0].integer(), 3);
    EXPECT_EQ(f3["missing_records"][0].integer(), 5);
    // How each record was obtained, in order.
    const Json& sources = j["recordings"][0]["tape_files"][1]["record_sources"];
    ASSERT_EQ(sources.items.size(), 5u);
    const char* expected[] = {"first_copy", "second_copy", "rebuilt", "first_copy", "first_copy"};
    for (size_t i = 0; i < 5; ++i) EXPECT_EQ(sources[i].text, expected[i]);
    EXPECT_EQ(j["recordings"][0]["tape_files"][1]["rebuilt_records"][0].integer(), 3);
    EXPECT_EQ(j["recordings"][0]["problems"].items.size(), 2u);
    EXPECT_EQ(j["recordings"][2]["problems"][0].text, "no tape file found");

    // A tape file cut off by the end of the recording.
    RecordingOutcome cut;
    cut.result.files.push_back(tape_file(1, 0, {RecordSource::first_copy, RecordSource::first_copy}, 6));
    cut.result.files[0].records_used = 6;
    cut.result.files[0].cut_off = true;
    EXPECT_EQ(problems_of(cut)[0],
              "tape file 1 incomplete: records 3 to 6 never reached; the recording ends before the tape file does");
    EXPECT_EQ(counts_of(cut.result.files[0]).bad, 4);
}

TEST(ConvertReport, EveryRecordInRuns) {
    const RecordingResult r = mixed_recording("x.wav");
    EXPECT_EQ(record_runs(r.files[0]), "records 1-3 one copy (first)");
    EXPECT_EQ(record_runs(r.files[1]), "record 1 one copy (first), 2 one copy (second), 3 rebuilt, 4-5 one copy (first)");
    EXPECT_EQ(record_runs(r.files[2]), "records 1-2 one copy (first), 3 bad, 4 one copy (first), 5 missing");
    EXPECT_EQ(record_runs(TapeFileResult{}), "no records");
    RecordingOutcome o;
    o.result = r;
    EXPECT_EQ(recording_table(o).find("tape file 2: record 1 one copy"), std::string::npos);
    EXPECT_NE(recording_table(o, true).find("  tape file 2: record 1 one copy (first), 2 one copy (second)"),
              std::string::npos);
}

// -v lists every record not settled on a line of its own, with why; a
// settled one only where a take or a reading is worth naming.
TEST(ConvertReport, EveryRecordNotSettledIsListedWithWhy) {
    RecordingOutcome o;
    o.result = mixed_recording("x.wav");
    auto& records = o.result.files[2].records;
    records[0].level = Evidence::conflict;
    records[3].level = Evidence::bad;  // a copy passes its checksum, the other does not back it
    std::string table = recording_table(o, true);
    for (const char* line : {"    record 1: conflict, first copy: candidates that pass their checksum differ\n",
                             "    record 3: bad: no good copy\n", "    record 4: bad, first copy: not backed by the other copy\n",
                             "    record 5: bad: not found\n"})
        EXPECT_NE(table.find(line), std::string::npos) << line << table;
    EXPECT_EQ(table.find("    record 2: "), std::string::npos) << table;
    // The engine's own reason, where it gave one.
    records[2].doubt = "both copies lie over a dropout";
    table = recording_table(o, true);
    EXPECT_NE(table.find("    record 3: bad: both copies lie over a dropout\n"), std::string::npos) << table;
    // Without -v, none of them.
    EXPECT_EQ(recording_table(o).find("    record "), std::string::npos);
}

TEST(ConvertReport, ExitStatusFollowsTheProblems) {
    using S = RecordSource;
    RecordingOutcome good;
    good.result.files.push_back(tape_file(1, 1, {S::first_copy, S::second_copy, S::rebuilt}));
    EXPECT_EQ(exit_status({good}, 0), 0);
    EXPECT_EQ(exit_status({good}, 1), 1);  // an input not taken
    RecordingOutcome bad = good;
    bad.result.files[0].records[1].source = S::bad;
    EXPECT_EQ(exit_status({good, bad}, 0), 1);
    RecordingOutcome unreadable;
    unreadable.result.error = "not audio";
    EXPECT_EQ(exit_status({good, unreadable}, 0), 1);
    RecordingOutcome empty;
    EXPECT_EQ(exit_status({empty}, 0), 1);
    RecordingOutcome refused = good;
    refused.write_problems.push_back("x: exists already");
    EXPECT_EQ(exit_status({refused}, 0), 1);
    EXPECT_EQ(exit_status({}, 0), 0);
}

TEST(ConvertReport, MinutesAndSeconds) {
    const std::vector<std::pair<double, const char*>> cases = {
        {0, "0:00"}, {59.9, "0:59"}, {61, "1:01"}, {3725.2, "62:05"}, {-3, "0:00"}, {std::nan(""), "0:00"}};
    for (const auto& [s, text] : cases) EXPECT_EQ(minutes_seconds(s), text) << s;
}

}  // namespace
}  // namespace tarnu::archive
