// convert's exit status and report follow the records' levels of evidence:
// 0 only when every record of every tape file is settled (agree, one copy,
// rebuilt); a conflict or a bad record gives 1, and the report names each
// record's level, in the table and in the JSON.
#include <gtest/gtest.h>

#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"
#include "tests/kit/json_reader.hpp"
#include "tests/kit/kit_support.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {

const std::string KIT = KIT_BINARY;
const std::string FAULTS = std::string(KIT_TEST_DATA) + "/../faults/";

std::string text_of(const std::string& path) {
    const auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

TEST(ConvertEvidence, ExitStatusAndLevelsOfTheFaultReproducers) {
    struct Case {
        const char* file;
        int status;
        std::vector<std::string> levels;
        const char* in_table;
    } cases[] = {
        // Every record is kept and settled, but a header the blocks
        // contradict leaves the count in doubt: records may be missing.
        {"c0_3rec", 1, {"agree", "agree", "agree"}, "blocks of 3 record(s) follow it"},
        {"c2_3rec", 1, {"agree", "agree", "agree"}, "blocks of 3 record(s) follow it"},
        {"dup_r1", 0, {"agree", "agree", "agree"}, "repeat the record before them"},
        {"dup_one_copy", 1, {"agree", "conflict", "conflict", "bad"}, "records 2, 3 in conflict"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        WorkFolder dir;
        const Command r = run_command(KIT + " convert -v " + FAULTS + c.file + ".wav --report r.json");
        EXPECT_EQ(r.status, c.status) << r.out << r.err;
        EXPECT_NE(r.out.find(c.in_table), std::string::npos) << r.out;
        const Json j = parse_json(text_of("r.json"));
        const Json& f = j["recordings"][0]["tape_files"][0];
        ASSERT_EQ(f["record_levels"].items.size(), c.levels.size());
        for (size_t i = 0; i < c.levels.size(); ++i) EXPECT_EQ(f["record_levels"][i].text, c.levels[i]) << i;
        EXPECT_EQ(j["summary"]["all_good"].boolean, c.status == 0);
        EXPECT_EQ(f["complete"].boolean, c.status == 0);
    }
}

// Tape signal that no tape file takes up (here a leader after the last
// tape file, with no header after it) fails the run, and the table and the
// JSON say where it stands; the map covers the whole recording either way.
TEST(ConvertEvidence, TapeSignalNoTapeFileTakesUpFailsTheRun) {
    for (const bool left_over : {false, true}) {
        SCOPED_TRACE(left_over ? "a leader after the tape file" : "the tape file alone");
        WorkFolder dir;
        std::vector<synth::TapeImage> images{synth::tape_image(learn::sample_data(128, 3))};
        if (left_over) {
            synth::TapeImage leader = images.front();
            leader.bytes.resize(500);
            leader.copy_offsets.clear();
            images.push_back(leader);
        }
        write_bytes("t.wav", canonical_wav(synth::recording_of_images(images)));
        const Command r = run_command(KIT + " convert t.wav -o out --report r.json");
        EXPECT_EQ(r.status, left_over ? 1 : 0) << r.out << r.err;
        EXPECT_NE(r.out.find(left_over ? "  tape signal: 2.9 s that no tape file takes up, at 00:"
                                       : "  tape signal: all of it in tape files\n"),
                  std::string::npos)
            << r.out;
        const Json j = parse_json(text_of("r.json"));
        const Json& rec = j["recordings"][0];
        const Json& map = rec["map"];
        ASSERT_FALSE(map.items.empty());
        EXPECT_EQ(map[0]["from"].integer(), 0);
        EXPECT_EQ(map[map.items.size() - 1]["to"].integer(), rec["samples"].integer());
        bool unread = false;
        for (const Json& s : map.items) unread = unread || s["kind"].text == "unread tape signal";
        EXPECT_EQ(unread, left_over);
        EXPECT_EQ(rec["unaccounted_seconds"].number > 2.5, left_over);
        EXPECT_EQ(j["summary"]["with_unaccounted_signal"].integer(), left_over ? 1 : 0);
        EXPECT_EQ(j["summary"]["all_good"].boolean, !left_over);
    }
}

}  // namespace
}  // namespace tarnu::kit::test
