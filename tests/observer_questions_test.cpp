// A tool attached to the converter: its answers replace the dialogue, an
// observer that answers nothing leaves the dialogue as it is, and the
// settings (no skip after a file, no screen work, templates in memory)
// change only what they say.
#include <gtest/gtest.h>

#include "tests/support.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::test {
namespace {

std::vector<uint8_t> data_of(int records, int seed) {
    std::vector<uint8_t> d(static_cast<size_t>(64 * records));
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>(i * 13 + static_cast<size_t>(seed));
    return d;
}

// Answers every question as set up, and notes what it was asked.
struct Answering : ConverterObserver {
    std::optional<int> count;
    std::optional<bool> go_on;
    std::vector<SaveAnswer> saves;  // one per tape file, in order
    std::vector<std::pair<int, int>> counts_asked;
    std::vector<int> bad_asked, saves_asked;
    std::optional<int> record_count(int first, int second) override {
        counts_asked.emplace_back(first, second);
        return count;
    }
    std::optional<bool> go_on_after_two_bad(int record) override {
        bad_asked.push_back(record);
        return go_on;
    }
    std::optional<SaveAnswer> save(int records) override {
        saves_asked.push_back(records);
        if (saves_asked.size() > saves.size()) return std::nullopt;
        return saves[saves_asked.size() - 1];
    }
};

struct SourceRun {
    MemoryPresenter presenter;
    Console console{presenter};
    std::unique_ptr<Converter> conv = std::make_unique<Converter>(console);
    int status = -1;
    SourceRun(ConverterObserver* observer, const std::vector<uint8_t>& samples) {
        conv->observer = observer;
        conv->settings.templates = DEFAULT_TEMPLATES;
        MemorySource source(samples);
        status = conv->run_source(source, "tape.wav");
    }
};

TEST(ObserverQuestions, AnswersInCodeReplaceTheDialogue) {
    ScratchDir dir;
    const auto a = data_of(2, 1), b = data_of(3, 2);
    auto first = synth::tape_image(a);
    first.bytes[first.header_offset + 1] = 7;  // counts 7 and 2
    auto second = synth::tape_image(b);
    second.bytes[second.copy_offsets[2] + 3] ^= 1;  // record 2 bad in both copies
    second.bytes[second.copy_offsets[3] + 3] ^= 1;
    Answering answers;
    answers.count = 2;
    answers.go_on = true;
    answers.saves = {{SaveAnswer::Action::write, "FIRST"}, {SaveAnswer::Action::skip, {}}};
    SourceRun run(&answers, synth::recording_of_images({first, second}));
    EXPECT_EQ(run.status, 1);  // a record kept bad: the run says so
    EXPECT_TRUE(run.presenter.prompts_seen().empty());
    EXPECT_EQ(answers.counts_asked, (std::vector<std::pair<int, int>>{{7, 2}}));
    EXPECT_EQ(answers.bad_asked, std::vector<int>{2});
    EXPECT_EQ(answers.saves_asked, (std::vector<int>{2, 3}));
    EXPECT_EQ(read_bytes("FIRST"), expected_fiad("FIRST", a));
    // A skipped tape file is not written under any name.
    EXPECT_FALSE(exists("tape.wav"));
    EXPECT_FALSE(exists("bit0pos1.wav"));  // templates came from memory
}

TEST(ObserverQuestions, RefusingToGoOnOrStoppingEndsTheRun) {
    ScratchDir dir;
    const auto a = data_of(2, 3), b = data_of(1, 4);
    auto first = synth::tape_image(a);
    first.bytes[first.copy_offsets[0] + 3] ^= 1;
    first.bytes[first.copy_offsets[1] + 3] ^= 1;
    Answering refuse;
    refuse.go_on = false;
    SourceRun refused(&refuse, synth::recording_of_images({first, synth::tape_image(b)}));
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(refuse.saves_asked.empty());

    Answering stop;
    stop.saves = {{SaveAnswer::Action::stop, {}}};
    SourceRun stopped(&stop, synth::recording({a, b}));
    EXPECT_EQ(stopped.status, 0);
    EXPECT_EQ(stop.saves_asked, std::vector<int>{2});  // the second file is never reached
}

// An observer that answers nothing leaves every question to the console:
// the run is tarnu's own, file for file.
TEST(ObserverQuestions, UnansweredQuestionsGoToTheConsole) {
    const auto a = data_of(1, 5), b = data_of(2, 6);
    std::unique_ptr<ScratchDir> dir = std::make_unique<ScratchDir>();
    write_recording("tape.wav", synth::recording({a, b}));
    Session plain({"tape", "n", "A1", "B1"});
    plain.go();
    // In a folder of its own, where the names are not taken yet.
    dir.reset();
    dir = std::make_unique<ScratchDir>();
    write_recording("tape.wav", synth::recording({a, b}));
    Answering silent;
    Session observed({"tape", "n", "A1", "B1"});
    observed.conv->observer = &silent;
    observed.go();
    EXPECT_EQ(plain.status, 0);
    EXPECT_EQ(observed.status, 0);
    EXPECT_EQ(silent.saves_asked, (std::vector<int>{1, 2}));
    EXPECT_EQ(observed.presenter.replies_left(), 0u);
    EXPECT_EQ(read_bytes("A1"), expected_fiad("A1", a));
    EXPECT_EQ(read_bytes("B1"), expected_fiad("B1", b));
    EXPECT_EQ(screen_text(plain.screen()), screen_text(observed.screen()));
}

TEST(ObserverQuestions, NoSkipReadsTapeFilesThatFollowAtOnce) {
    ScratchDir dir;
    const std::vector<std::vector<uint8_t>> files = {data_of(1, 7), data_of(2, 8), data_of(1, 9)};
    Answering answers;
    for (int i = 0; i < 3; ++i) answers.saves.push_back({SaveAnswer::Action::write, "F" + std::to_string(i)});
    MemoryPresenter presenter;
    Console console(presenter);
    Converter conv(console);
    conv.observer = &answers;
    conv.settings.skip_seconds = 0;
    conv.settings.screen = false;
    const auto samples = synth::recording(files, {}, 0.0);
    MemorySource source(samples);
    EXPECT_EQ(conv.run_source(source, "tape.wav"), 0);
    EXPECT_EQ(read_bytes("F0"), expected_fiad("F0", files[0]));
    EXPECT_EQ(read_bytes("F1"), expected_fiad("F1", files[1]));
    // The last sector is filled with zeros, whatever the longer file before
    // left in the record store.
    EXPECT_EQ(read_bytes("F2"), expected_fiad("F2", files[2]));
    // Without the screen work the status rows stay blank.
    EXPECT_EQ(conv.con.screen().row_text(4).find("Bit:"), std::string::npos);
}

}  // namespace
}  // namespace tarnu::test
