// The pace of the wave window (its steps, pause, the run to the next tape
// file, the timeline the drawing waits for), what the wave display keeps
// of its trace, and the look back at a record drawn from it.
#include <gtest/gtest.h>

#include "display/look_back.hpp"
#include "display/pace.hpp"
#include "display/wave_history.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"
#include "tests/support.hpp"
#include "wav/sample_source.hpp"

namespace tarnu::test {
namespace {

TEST(Pace, CommandLineValues) {
    const struct { const char* text; std::optional<int> factor; } cases[] = {
        {"1", 1}, {"1x", 1}, {"2", 2}, {"4X", 4}, {"8x", 8}, {"16", 16}, {"32x", 32}, {"64", 64}, {"max", Pace::FULL},
        {"3", std::nullopt}, {"128", std::nullopt}, {"0", std::nullopt}, {"", std::nullopt}, {"x", std::nullopt},
        {"MAX", std::nullopt}, {"1.0", std::nullopt}, {" 1", std::nullopt}, {"-1", std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Pace::parse(c.text), c.factor) << '"' << c.text << '"';
}

TEST(Pace, PlusAndMinusStepThroughTheFactorsAndStopAtTheEnds) {
    Pace p(1);
    const int up[] = {2, 4, 8, 16, 32, 64, Pace::FULL, Pace::FULL};
    for (const int f : up) {
        p.faster();
        EXPECT_EQ(p.factor(), f);
    }
    EXPECT_TRUE(p.full_speed());
    EXPECT_EQ(p.text(), "Pace: max");
    const int down[] = {64, 32, 16, 8, 4, 2, 1, 1};
    for (const int f : down) {
        p.slower();
        EXPECT_EQ(p.factor(), f);
    }
    EXPECT_FALSE(p.full_speed());
    EXPECT_EQ(p.text(), "Pace: 1x");
    EXPECT_EQ(Pace(Pace::FULL).factor(), Pace::FULL);
    EXPECT_EQ(Pace(7).factor(), Pace::FULL) << "a factor that is no step is full speed";
}

TEST(Pace, AFrameHoldsAFrameTimeOfSamples) {
    const struct { int factor; unsigned passes; } cases[] = {{1, 735}, {2, 1470}, {64, 47040}, {Pace::FULL, Pace::FULL_SPEED_PASSES}};
    for (const auto& c : cases) EXPECT_EQ(Pace(c.factor).passes_per_frame(), c.passes) << c.factor;
}

TEST(Pace, TheTimelineRunsAtTheTapesSpeedTimesTheFactorFromItsRestart) {
    Pace p(1);
    p.restart(100.0, 1000);
    EXPECT_DOUBLE_EQ(p.due(1000), 100.0);
    EXPECT_DOUBLE_EQ(p.due(1000 + 44100), 101.0);
    EXPECT_DOUBLE_EQ(p.due(1000 + 3 * 60 * 44100), 100.0 + 180) << "three minutes of tape take three minutes";
    p.faster();
    p.faster();
    p.restart(200.0, 5000);
    EXPECT_DOUBLE_EQ(p.due(5000 + 4 * 44100), 201.0);
    p.faster();
    p.faster();
    p.faster();
    p.faster();
    p.faster();
    EXPECT_TRUE(p.full_speed());
    EXPECT_DOUBLE_EQ(p.due(5000 + 1000000), 200.0) << "full speed never waits";
}

TEST(Pace, PauseKeepsTheFactorAndSaysSo) {
    Pace p(4);
    p.toggle_pause();
    EXPECT_TRUE(p.paused());
    EXPECT_EQ(p.factor(), 4);
    EXPECT_EQ(p.text(), "Paused at 4x");
    p.toggle_pause();
    EXPECT_FALSE(p.paused());
    EXPECT_EQ(p.text(), "Pace: 4x");
}

TEST(Pace, NextFileRunsAtFullSpeedUntilATapeFileBegins) {
    Pace p(2);
    p.to_next_file(3);
    EXPECT_TRUE(p.full_speed());
    EXPECT_EQ(p.text(), "Next file: max");
    p.files_begun(3);
    EXPECT_TRUE(p.full_speed()) << "no tape file has begun since";
    p.files_begun(4);
    EXPECT_FALSE(p.full_speed());
    EXPECT_EQ(p.factor(), 2) << "back at the pace it had";
    for (Pace q : {Pace(1), Pace(64), Pace(Pace::FULL)}) EXPECT_LE(static_cast<int>(q.text().size()), Pace::WIDTH);
    p.toggle_pause();
    EXPECT_LE(static_cast<int>(p.text().size()), Pace::WIDTH);
}

// A history fed as the display feeds it: a sample per pass, a marker after
// every 32nd.
void feed(WaveHistory& h, size_t samples, size_t first = 0) {
    for (size_t i = first; i < first + samples; ++i) {
        h.sample(static_cast<int>(i % 256));
        if (i % 32 == 31) h.marker();
    }
}

TEST(WaveHistory, TheRecordStretchBeginsALittleBeforeItsFirstCopy) {
    WaveHistory h;
    feed(h, 5000);
    h.block_started(WaveHistory::Block::first_copy);
    feed(h, 3000, 5000);
    h.block_started(WaveHistory::Block::other);  // the second copy: the stretch goes on
    feed(h, 3000, 8000);
    const WaveStretch s = h.record_stretch();
    ASSERT_EQ(s.samples.size(), 6000 + WaveHistory::BEFORE_RECORD);
    const size_t from = 5000 - WaveHistory::BEFORE_RECORD;
    for (size_t i = 0; i < s.samples.size(); i += 97) EXPECT_EQ(s.samples[i], (from + i) % 256) << i;
    ASSERT_FALSE(s.markers.empty());
    for (const uint32_t m : s.markers) EXPECT_EQ((from + m) % 32, 31u) << m;
    EXPECT_EQ(s.markers.size(), 6000 / 32 + WaveHistory::BEFORE_RECORD / 32);
    EXPECT_EQ(h.samples_drawn(), 11000u);
}

TEST(WaveHistory, KeepsAtMostItsCapacityTheLatest) {
    WaveHistory h;
    h.block_started(WaveHistory::Block::first_copy);
    const size_t n = WaveHistory::CAPACITY + 12345;
    feed(h, n);
    const WaveStretch s = h.record_stretch();
    ASSERT_EQ(s.samples.size(), WaveHistory::CAPACITY);
    EXPECT_EQ(s.samples.front(), (n - WaveHistory::CAPACITY) % 256);
    EXPECT_EQ(s.samples.back(), (n - 1) % 256);
}

TEST(WaveHistory, CountsTheTapeFilesBegun) {
    WaveHistory h;
    EXPECT_EQ(h.tape_files_begun(), 0u);
    h.block_started(WaveHistory::Block::header);
    h.block_started(WaveHistory::Block::first_copy);
    h.block_started(WaveHistory::Block::header);
    EXPECT_EQ(h.tape_files_begun(), 2u);
    h.marker();  // before any sample: nothing to mark, nothing breaks
    EXPECT_TRUE(h.record_stretch().samples.empty());
}

constexpr int GREEN = 2, CYAN = 3, RED = 4;

Screen graphics_screen() {
    Screen s;
    s.set_graphics(true);
    return s;
}

TEST(LookBack, TheScaleIsTheFewestSamplesAColumnThatFit) {
    const struct { size_t samples; int scale; } cases[] = {{1, 1}, {639, 1}, {640, 2}, {1278, 2}, {1279, 3}, {38000, 60}, {65536, 103}};
    for (const auto& c : cases) EXPECT_EQ(look_back_scale(c.samples), c.scale) << c.samples;
}

TEST(LookBack, AStretchThatFitsIsDrawnAsTheLiveTraceWithItsMarkers) {
    // 600 samples at one a column: values 100 and 200 by turns of 50, a
    // marker after every 60th.
    WaveStretch st;
    for (size_t i = 0; i < 600; ++i) st.samples.push_back((i / 50) % 2 ? 200 : 100);
    for (uint32_t i = 59; i < 600; i += 60) st.markers.push_back(i);
    Screen s = graphics_screen();
    s.fill_box(10, 100, 50, 300, 7);  // what the band showed before: gone
    draw_look_back(s, st);
    const Framebuffer& f = s.frame();
    EXPECT_EQ(f.at(30, 150), 0);
    EXPECT_EQ(f.at(0, 220), RED) << "the centre line";
    EXPECT_EQ(f.at(1, 248), GREEN) << "sample 0 at x = 1";
    EXPECT_EQ(f.at(25, 248), GREEN);
    EXPECT_EQ(f.at(75, 148), GREEN) << "sample 74 (value 200) at x = 75";
    // The marker after sample 59 stands at its column, x = 60, across the
    // band, the trace that goes on from it drawn over it.
    EXPECT_EQ(f.at(60, 93), CYAN);
    EXPECT_EQ(f.at(60, 348), CYAN);
    EXPECT_EQ(f.at(60, 148), GREEN);
    EXPECT_EQ(f.at(61, 93), 0);
    EXPECT_EQ(f.at(600, 148), GREEN) << "the last sample at x = 600";
    EXPECT_EQ(f.at(601, 148), 0);
    EXPECT_NE(s.row_text(LOOK_BACK_CAPTION_ROW).find("600 samples, 1 a column"), std::string_view::npos)
        << s.row_text(LOOK_BACK_CAPTION_ROW);
}

TEST(LookBack, ARecordsStretchIsSqueezedAndDenseMarkersBecomeTicks) {
    // Two copies' worth of samples, 38,000, a marker every 32: 60 samples a
    // column, markers about two columns apart.
    WaveStretch st;
    for (size_t i = 0; i < 38000; ++i) st.samples.push_back(i < 19000 ? ((i / 16) % 2 ? 208 : 48) : 128);
    for (uint32_t i = 31; i < 19000; i += 32) st.markers.push_back(i);
    Screen s = graphics_screen();
    draw_look_back(s, st);
    const Framebuffer& f = s.frame();
    // Where the signal is, each column shows its lowest and highest sample
    // and nothing between them but the centre line.
    for (int x = 2; x < 300; x += 37) {
        EXPECT_EQ(f.at(x, 348 - 208), GREEN) << x;
        EXPECT_EQ(f.at(x, 348 - 48), GREEN) << x;
        EXPECT_EQ(f.at(x, 348 - 128), RED) << x;
        EXPECT_EQ(f.at(x, 348 - 150), 0) << x;
        EXPECT_EQ(f.at(x, 93), CYAN) << "a tick at " << x;
        EXPECT_EQ(f.at(x, 100), CYAN) << x;
        EXPECT_EQ(f.at(x, 101), 0) << "ticks only along the top, " << x;
    }
    // Where it is flat, one level and no marker.
    for (int x = 330; x < 630; x += 41) {
        EXPECT_EQ(f.at(x, 220), GREEN) << x;
        EXPECT_EQ(f.at(x, 348 - 208), 0) << x;
        EXPECT_EQ(f.at(x, 93), 0) << x;
    }
    EXPECT_EQ(f.at(1 + 37999 / 60, 220), GREEN);
    EXPECT_EQ(f.at(2 + 37999 / 60, 220), RED) << "nothing past the last column but the centre line";
}

// Replies from a script; at each question, whether a look back is offered
// and how long the record's stretch is.
class LookingPresenter : public MemoryPresenter {
public:
    using MemoryPresenter::MemoryPresenter;
    void look_back_ready(Console& con) override { ready.push_back(con.wave_history().record_stretch().samples.size()); }
    std::vector<size_t> ready;  // the stretch's length, each time a look back was ready
    std::optional<std::string> read_line(Console& con, bool& echoed) override {
        offered.push_back(con.look_back_offered());
        stretch.push_back(con.wave_history().record_stretch().samples.size());
        return MemoryPresenter::read_line(con, echoed);
    }
    std::vector<bool> offered;
    std::vector<size_t> stretch;
};

// A tape file of three records whose second record is bad in both copies.
std::vector<uint8_t> bad_record_tape() {
    synth::TapeImage img = synth::tape_image(learn::sample_data(3 * 64, 21));
    for (int copy = 0; copy < 2; ++copy) img.bytes[img.copy_offsets[2 + static_cast<size_t>(copy)] + 65] ^= 0x01;
    return synth::recording_of_images({img});
}
void write_bad_record_tape() { write_recording("tape.wav", bad_record_tape()); }

TEST(LookBack, OfferedAtTheQuestionAfterTwoBadCopiesWithTheWaveOn) {
    for (const char* wave : {"y", "n"}) {
        ScratchDir dir;
        write_bad_record_tape();
        LookingPresenter p({"tape", wave, "y", "OUT"});
        Console con(p);
        Converter conv(con);
        EXPECT_EQ(conv.run(), 1) << "a record kept bad";
        ASSERT_EQ(p.offered.size(), 4u) << wave;
        const bool on = wave[0] == 'y';
        EXPECT_EQ(p.offered, (std::vector<bool>{false, false, on, false})) << wave;
        EXPECT_FALSE(con.look_back_offered());
        EXPECT_EQ(p.ready.size(), on ? 1u : 0u) << wave;
        if (!on) continue;
        EXPECT_EQ(p.ready[0], p.stretch[2]);
        // Both copies from the first one's data mark: the rest of the first
        // (64 data bytes and the checksum) and the whole second (8 zeros,
        // the data mark, 64 bytes, the checksum), 8 cells a byte at 1379
        // cells a second; and the samples kept from before the mark.
        const double cells = (65 + 74) * 8;
        const double samples = cells * 44100 / 1379 + WaveHistory::BEFORE_RECORD;
        EXPECT_NEAR(static_cast<double>(p.stretch[2]), samples, 0.03 * samples);
    }
}

// A tool that answers the question itself (the page's engine) is told too,
// with the wave displayed: the presenter gets the look back all the same.
TEST(LookBack, ReadyWhenAToolAnswersTheQuestion) {
    ScratchDir dir;
    const std::vector<uint8_t> samples = bad_record_tape();
    struct GoesOn : ConverterObserver {
        std::optional<bool> go_on_after_two_bad(int) override { return true; }
    } tool;
    LookingPresenter p({"OUT"});
    Console con(p);
    Converter conv(con);
    conv.observer = &tool;
    conv.settings.wave = true;
    MemorySource source(samples);
    conv.run_source(source, "tape.wav");
    ASSERT_EQ(p.ready.size(), 1u);
    EXPECT_GT(p.ready[0], 30000u);
    EXPECT_EQ(p.prompts_seen().size(), 1u) << "only the save was asked";
}

}  // namespace
}  // namespace tarnu::test
