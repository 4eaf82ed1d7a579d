// Crackle: the clicks that damage/tape_faults.hpp adds to a recording, the
// stage that repairs them (audio/filters/click_repair.hpp), and tapes with
// crackle read and converted: more records read with the repair than
// without it, and never one called settled with wrong data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

#include "archive/arbiter/arbiter.hpp"
#include "archive/convert_samples.hpp"
#include "audio/chain/stage_run.hpp"
#include "audio/filters/click_repair.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/known_data.hpp"
#include "measure/damage/tape_faults.hpp"
#include "learn/synth_templates.hpp"
#include "tests/kit/kit_support.hpp"
#include "wav/sample_source.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;
using degrade::Kind;

// A recording with the data of its one tape file (`last_known` bytes of
// the last record known).
struct Tape {
    std::string name;
    std::vector<float> x;
    std::vector<uint8_t> data;
    size_t last_known = 64;
};

Tape synthetic(Kind kind, int records) {
    Tape t;
    t.name = "synthetic " + std::to_string(static_cast<int>(kind));
    t.data = learn::sample_data(static_cast<size_t>(records) * 64, 31);
    t.x = degrade::tape({t.data}, kind, 44100.0, 90.0, 1.0);
    return t;
}

Tape bundled(const std::string& file) {
    Tape t;
    t.name = file;
    const Recording rec = read_recording(data_path(file));
    t.x = resample(rec.samples, rec.rate, TAPE_RATE);
    const KnownData known = known_data(data_path(file));
    t.data = known.data;
    if (!known.whole_records && t.data.size() % 64) t.last_known = t.data.size() % 64;
    t.data.resize((t.data.size() + 63) / 64 * 64);
    return t;
}

std::vector<float> crackled(std::vector<float> x, uint32_t seed = 1) {
    degrade::crackle(x, degrade::Crackle{}, seed);
    return x;
}

// Records settled with the right data and with wrong data, and whether the
// recording came out as its one tape file, exactly.
struct Judged {
    int right = 0, wrong = 0;
    bool exact = false;
};

Judged judge(const archive::RecordingResult& r, const Tape& t) {
    Judged j;
    const size_t records = t.data.size() / 64;
    for (const auto& f : r.files)
        for (size_t i = 0; i < f.records.size(); ++i) {
            if (!archive::settled(f.records[i].evidence())) continue;
            const size_t n = i + 1 == records ? t.last_known : 64;
            const bool same = i < records && std::equal(f.records[i].data.begin(), f.records[i].data.begin() + n,
                                                        t.data.begin() + static_cast<std::ptrdiff_t>(64 * i));
            (same ? j.right : j.wrong) += 1;
        }
    j.exact = r.files.size() == 1 && r.files[0].complete() && j.right == static_cast<int>(records) && j.wrong == 0;
    return j;
}

Judged read_with(const std::vector<float>& x, const Tape& t, Reading reading, bool repair) {
    ConditionOptions o = ConditionOptions{}.read_with(reading);
    o.click_repair = repair;
    const std::vector<uint8_t> samples = condition(x, o).samples;
    MemorySource source(samples);  // holds a view of them
    return judge(archive::convert_source(source, "case", {}, archive::rebuild_from_both()), t);
}

// The clicks are what they are said to be: about 15 a second, about 2 ms
// each, peaks up to full scale of both signs, every shape, the signal
// clipped at full scale and untouched between them; the same seed gives
// the same ones.
TEST(Crackle, ClicksAsAsked) {
    const std::vector<float> quiet(44100 * 60, 0.0f);
    std::vector<float> x = quiet;
    const auto clicks = degrade::crackle(x, degrade::Crackle{}, 7);
    // 900 expected in a minute; the count of random arrivals spreads by its
    // square root, 30.
    EXPECT_NEAR(static_cast<double>(clicks.size()), 900.0, 4 * 30.0);
    std::set<int> shapes;
    bool rising = false, falling = false, strong = false;
    std::vector<bool> inside(x.size());
    for (const auto& c : clicks) {
        EXPECT_GE(c.length, 66);  // 1.5 ms
        EXPECT_LE(c.length, 111);  // 2.5 ms
        EXPECT_GT(std::fabs(c.peak), 0.0);
        EXPECT_LE(std::fabs(c.peak), 1.0);
        rising = rising || c.peak > 0;
        falling = falling || c.peak < 0;
        strong = strong || std::fabs(c.peak) > 0.95;
        shapes.insert(static_cast<int>(c.shape));
        for (int64_t i = c.start; i < std::min<int64_t>(c.start + c.length, static_cast<int64_t>(x.size())); ++i)
            inside[static_cast<size_t>(i)] = true;
    }
    EXPECT_TRUE(rising && falling && strong);
    EXPECT_EQ(shapes.size(), static_cast<size_t>(degrade::CLICK_SHAPES));
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_LE(std::fabs(x[i]), 1.0f) << i;
        if (!inside[i]) {
            ASSERT_EQ(x[i], 0.0f) << i;
        }
    }
    std::vector<float> again = quiet, other = quiet;
    degrade::crackle(again, degrade::Crackle{}, 7);
    degrade::crackle(other, degrade::Crackle{}, 8);
    EXPECT_EQ(again, x);
    EXPECT_NE(other, x);
    // On a loud signal the sum is clipped, never wrapped round.
    std::vector<float> loud(44100, 0.9f);
    degrade::crackle(loud, degrade::Crackle{}, 7);
    EXPECT_EQ(*std::max_element(loud.begin(), loud.end()), 1.0f);
}

// Without clicks the stage gives out the signal as it came, whatever its
// shape, worn or not: nothing in a tape signal goes as far beyond what it
// does around it.
TEST(ClickRepair, TapeSignalsPassUnchanged) {
    std::vector<Tape> tapes = {synthetic(Kind::Square, 4), synthetic(Kind::Spikes, 4), synthetic(Kind::Sine, 4),
                               bundled("tape-math-functions.wav"), bundled("data-20rec.square-b.wav")};
    Tape noisy = synthetic(Kind::Spikes, 4);
    degrade::band_limit(noisy.x, 150, 3000);
    degrade::add_noise(noisy.x, 10, 3);
    noisy.name = "spikes through a band, noise 10 dB";
    tapes.push_back(noisy);
    for (const Tape& t : tapes) {
        ClickRepair stage;
        EXPECT_EQ(run_whole(stage, t.x, TAPE_RATE), t.x) << t.name;
        EXPECT_EQ(stage.repaired(), 0u) << t.name;
    }
}

// The output does not depend on the blocks the signal comes in.
TEST(ClickRepair, BlocksDoNotMatter) {
    const auto x = crackled(synthetic(Kind::Spikes, 2).x);
    ClickRepair whole_stage;
    const auto whole = run_whole(whole_stage, x, TAPE_RATE);
    ASSERT_GT(whole_stage.repaired(), 0u);
    for (const size_t block : {1u, 97u, 4096u}) {
        ClickRepair stage;
        stage.start(TAPE_RATE);
        std::vector<float> out;
        for (size_t i = 0; i < x.size(); i += block)
            stage.flow(std::span<const float>(x).subspan(i, std::min(block, x.size() - i)), out);
        stage.drain(out);
        EXPECT_EQ(out, whole) << block;
    }
}

// The clicks come off a signal that rests near its centre line (spikes, a
// real cassette): the repaired signal is nearer the clean one, click by
// click, and nothing outside the clicks it found moves.
TEST(ClickRepair, TakesTheClicksOff) {
    for (const Tape& t : {synthetic(Kind::Spikes, 12), bundled("tape-math-functions.wav")}) {
        SCOPED_TRACE(t.name);
        std::vector<float> x = t.x;
        const auto clicks = degrade::crackle(x, degrade::Crackle{}, 1);
        ClickRepair stage;
        const auto y = run_whole(stage, x, TAPE_RATE);
        ASSERT_EQ(y.size(), x.size());
        int nearer = 0, farther = 0;
        std::vector<bool> inside(x.size());
        for (const auto& c : clicks) {
            double before = 0, after = 0;
            const int64_t from = std::max<int64_t>(0, c.start - 160);
            const int64_t to = std::min<int64_t>(c.start + c.length + 160, static_cast<int64_t>(x.size()));
            for (int64_t i = from; i < to; ++i) {
                const auto k = static_cast<size_t>(i);
                before += std::pow(x[k] - t.x[k], 2);
                after += std::pow(y[k] - t.x[k], 2);
                inside[k] = true;
            }
            if (after < before) ++nearer;
            if (after > before) ++farther;
        }
        EXPECT_GT(nearer, 5 * farther);
        // Far from every click (a repair reaches a block, 2.5 bits, past the
        // click's own), the signal is left as it was.
        for (size_t i = 0; i < x.size(); ++i) {
            if (!inside[i]) {
                ASSERT_EQ(y[i], x[i]) << i;
            }
        }
    }
}

// A square wave under a click as loud as full scale: what goes beyond the
// wave's own reach is cut back to it.
TEST(ClickRepair, CutsAClickBeyondASquareWavesReach) {
    std::vector<float> x = synthetic(Kind::Square, 2).x;
    degrade::scale(x, 0.3 / 0.703);
    const auto clean = x;
    const int64_t at = 44100 / 2 + 20000;  // in the leader
    for (int64_t i = 0; i < 88; ++i)
        x[static_cast<size_t>(at + i)] += static_cast<float>(0.9 * std::sin(3.14159265 * static_cast<double>(i) / 88));
    const float reach = *std::max_element(clean.begin(), clean.end());
    ClickRepair stage;
    const auto y = run_whole(stage, x, TAPE_RATE);
    EXPECT_EQ(stage.repaired(), 1u);
    for (int64_t i = 0; i < 88; ++i) EXPECT_LE(y[static_cast<size_t>(at + i)], reach + 1e-6f) << i;
    for (size_t i = 0; i < x.size(); ++i) {
        if (x[i] == clean[i]) {
            ASSERT_EQ(y[i], x[i]) << i;
        }
    }
}

// Tapes with crackle read through the readings with and without the
// repair: never a record settled with wrong data, and more read right with
// it on the shapes whose centre line the clicks move.
TEST(CrackleReadings, TheRepairReadsMoreAndNothingWrong) {
    for (const Tape& t : {synthetic(Kind::Spikes, 12), bundled("tape-math-functions.wav")}) {
        SCOPED_TRACE(t.name);
        const auto x = crackled(t.x);
        int with = 0, without = 0;
        for (const Reading r : {Reading::filtered, Reading::careful}) {
            const Judged on = read_with(x, t, r, true), off = read_with(x, t, r, false);
            EXPECT_EQ(on.wrong, 0) << static_cast<int>(r);
            EXPECT_EQ(off.wrong, 0) << static_cast<int>(r);
            with += on.right;
            without += off.right;
        }
        EXPECT_GT(with, without);
    }
}

// Converted as convert does: a real cassette with crackle comes out
// exactly, a synthetic tape of spikes with every record it settles right.
TEST(CrackleConvert, RecordsReadNoneWrong) {
    const Tape cassette = bundled("tape-math-functions.wav");
    const Judged c = judge(archive::convert_signal(crackled(cassette.x), "case", {}, archive::rebuild_from_both()), cassette);
    EXPECT_TRUE(c.exact) << c.right << " right";
    EXPECT_EQ(c.wrong, 0);
    const Tape spikes = synthetic(Kind::Spikes, 12);
    const Judged s = judge(archive::convert_signal(crackled(spikes.x), "case", {}, archive::rebuild_from_both()), spikes);
    EXPECT_EQ(s.wrong, 0);
    EXPECT_GT(s.right, 0);
}

}  // namespace
}  // namespace tarnu::kit::test
