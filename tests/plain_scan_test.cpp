// The scan without the display runs its passes in a loop of its own, with
// the intake variables held in locals. It must leave the converter and the
// screen exactly as the plain pass (intake, save trigger, tick) does, at
// every point where it may stop.
#include <gtest/gtest.h>

#include <unistd.h>

#include <random>

#include "tests/support.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::test {
namespace {

// A recording that takes the decoder down most of its roads: a bad first
// copy, both copies bad, a record count mismatch, a quiet tape and noise.
std::vector<uint8_t> varied_recording() {
    using namespace synth;
    TapeImage first_bad = tape_image(learn::sample_data(3 * 64, 1));
    first_bad.bytes[first_bad.copy_offsets[2] + 10] ^= 0x5A;
    TapeImage both_bad = tape_image(learn::sample_data(2 * 64, 2));
    both_bad.bytes[both_bad.copy_offsets[2] + 3] ^= 0x01;
    both_bad.bytes[both_bad.copy_offsets[3] + 7] ^= 0x80;
    TapeImage count_bad = tape_image(learn::sample_data(2 * 64 - 9, 3));
    count_bad.bytes[count_bad.header_offset + 2] = 7;
    std::vector<uint8_t> s = recording_of_images({first_bad, both_bad, count_bad}, {}, 4.5);
    SignalOptions quiet;
    quiet.peak = 40;
    quiet.decay_samples = 3;
    const auto q = recording({learn::sample_data(64, 4)}, quiet, 1.0);
    s.insert(s.end(), q.begin(), q.end());
    const auto noise = learn::sample_data(44100, 5);
    s.insert(s.end(), noise.begin(), noise.end());
    return s;
}

// The start-up of MAIN without its dialogue: display off, recording open,
// decoder reset, scan position at the first sample.
void start(Converter& c) {
    c.VARSTRINGS = " ";
    c.BASVER = 1;
    c.THRES = 3;
    c.MASKSET = "1";
    c.GFX = 0;
    c.SKIPTIME = 4;
    c.FILE = "tape.wav";
    c.open_recording();
    c.DATAPART();
    c.I = 45;
}

// Passes up to `limit`, as the scan loop makes them without the display.
void reference_passes(Converter& c, int64_t limit) {
    c.LIMIT = limit;
    for (; c.I <= c.LIMIT; ++c.I) {
        c.intake(c.read_byte(c.I));
        if (c.RECS < c.CURRREC && c.RECOK == 0) c.SAVEFIAD();
        c.con.tick();
    }
}

void plain_passes(Converter& c, int64_t limit) {
    c.LIMIT = limit;
    c.scan_plain();
}

// Runs `passes` and reports whether the run ended inside them.
template <class F>
bool ended(F passes) {
    try {
        passes();
    } catch (const ProgramEnd&) {
        return true;
    }
    return false;
}

#define SAME(field) EXPECT_EQ(a.field, b.field) << #field << " at " << where
void expect_same_state(const Converter& a, const Converter& b, int64_t where) {
    SAME(I); SAME(Q); SAME(PA); SAME(F1); SAME(ICOUNTER); SAME(CNTDWN); SAME(AABS); SAME(PAABS);
    SAME(MAXBIT); SAME(MAXDIFF); SAME(BITLEN); SAME(BITZ); SAME(VARSTRINGS); SAME(P0); SAME(P1);
    SAME(N0); SAME(N1); SAME(LASTBIT); SAME(POL); SAME(CHKBTH); SAME(MAXTALLY); SAME(MAXAABS);
    SAME(STAT); SAME(F2); SAME(F3); SAME(BITX); SAME(BITTAL); SAME(NXTBIT); SAME(B0P); SAME(B0N);
    SAME(B1P); SAME(B1N); SAME(RECS); SAME(CURRREC); SAME(RECOK); SAME(RECPLAC); SAME(FIADBYT);
    SAME(CURRBYT); SAME(CHECKSUM); SAME(STAT2); SAME(FILEDAT); SAME(FILE); SAME(G); SAME(K);
    SAME(X); SAME(Y); SAME(MAG);
}
#undef SAME

void expect_same_screen(const Screen& a, const Screen& b, int64_t where) {
    EXPECT_EQ(a.text_version(), b.text_version()) << where;
    EXPECT_EQ(a.row(), b.row()) << where;
    EXPECT_EQ(a.col(), b.col()) << where;
    for (int r = 1; r <= Screen::ROWS; ++r) {
        EXPECT_EQ(a.row_text(r), b.row_text(r)) << "row " << r << " at " << where;
        for (int c = 1; c <= Screen::COLS; ++c) EXPECT_EQ(a.cell(r, c).fg, b.cell(r, c).fg) << r << "," << c;
    }
}

// Keeps what the screen showed at every tick of the scan, which a terminal
// presenter would draw.
class TickLog : public MemoryPresenter {
public:
    using MemoryPresenter::MemoryPresenter;
    void tick(const Screen& s) override { seen.push_back(s.text_version()); }
    std::vector<uint64_t> seen;
};

struct TickSession {
    TickLog presenter;
    Console console{presenter};
    std::unique_ptr<Converter> conv = std::make_unique<Converter>(console);
    explicit TickSession(std::vector<std::string> replies) : presenter(std::move(replies)) {}
    const Screen& screen() const { return console.screen(); }
};

void remove_saved() {
    for (const char* name : {"A", "B", "C", "D", "E"}) ::unlink(name);
}

TEST(PlainScan, SameAsThePlainPassesWhereverItStops) {
    ScratchDir dir;
    write_recording("tape.wav", varied_recording());
    const std::vector<std::string> replies = {"A", "y", "B", "2", "C", "D", "y", "y", "E"};
    TickSession ref(replies), fast(replies);
    start(*ref.conv);
    start(*fast.conv);
    const int64_t end = ref.conv->WVL + 44;
    std::mt19937 rng(3);
    int64_t limit = 45;
    int stops = 0;
    while (ref.conv->I <= end) {
        // Mostly short spans; now and then one long enough to hold a save
        // and the skip after it.
        const unsigned span = stops % 8 == 7 ? 600000 : 20000;
        limit = std::min(end, limit + 1 + static_cast<int64_t>(rng() % span));
        // Each finds the folder as the other did: without the files saved,
        // which a second save under the name would ask about.
        const bool ref_ended = ended([&] { reference_passes(*ref.conv, limit); });
        remove_saved();
        const bool fast_ended = ended([&] { plain_passes(*fast.conv, limit); });
        remove_saved();
        ASSERT_EQ(ref_ended, fast_ended) << limit;
        expect_same_state(*ref.conv, *fast.conv, limit);
        expect_same_screen(ref.screen(), fast.screen(), limit);
        EXPECT_EQ(ref.presenter.seen, fast.presenter.seen) << "ticks by position " << limit;
        ASSERT_FALSE(::testing::Test::HasFailure()) << "first difference by position " << limit;
        ++stops;
        if (ref_ended) break;
    }
    EXPECT_GT(stops, 30);
    EXPECT_GT(ref.presenter.seen.size(), 100u);
    // The tape files were decoded and saved on the way.
    EXPECT_GE(ref.presenter.prompts_seen().size(), 5u) << screen_text(ref.screen());
}

}  // namespace
}  // namespace tarnu::test
