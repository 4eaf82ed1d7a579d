// The signal chain as a stream: every stage gives the same whatever the
// blocks it is fed in, the blockwise filters give what filtering the whole
// signal at once gives, the pulled samples are prepare's, and memory stays
// bounded on a long recording.
#include <gtest/gtest.h>
#include <malloc.h>
#include <sndfile.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <fstream>
#include <functional>
#include <limits>
#include <memory>
#include <numbers>
#include <random>

#include "audio/filters/both_ways.hpp"
#include "audio/output/canonical_stream.hpp"
#include "audio/cells/cell_decisions.hpp"
#include "audio/chain/conditioner.hpp"
#include "audio/filters/dc_removal.hpp"
#include "audio/changes/draw.hpp"
#include "audio/changes/glitches.hpp"
#include "audio/filters/local_level.hpp"
#include "audio/input/polyphase.hpp"
#include "audio/output/prepare.hpp"
#include "audio/input/resample.hpp"
#include "audio/changes/slicer.hpp"
#include "audio/input/sources.hpp"
#include "audio/changes/squelch.hpp"
#include "audio/changes/timing.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"
#include "synth/tape_synth.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

// A noisy tape signal, long enough for many blocks of every stage.
std::vector<float> worn_signal() {
    auto x = degrade::tape({learn::sample_data(2 * 64, 60)}, degrade::Kind::Square, 44100.0, 90.0, 0.5);
    degrade::band_limit(x, 150, 3000);
    degrade::add_noise(x, 15, 7);
    degrade::offset(x, 0.05);
    return x;
}

// Feeds `x` to a fresh stage in blocks of the sizes `sizes` cycles through.
template <typename In, typename Out>
std::vector<Out> run_blocks(const std::function<std::unique_ptr<BlockStage<In, Out>>()>& make, const std::vector<In>& x,
                            const std::vector<size_t>& sizes) {
    auto s = make();
    s->start(44100);
    std::vector<Out> out;
    size_t at = 0;
    for (size_t k = 0; at < x.size(); ++k) {
        const size_t n = std::min(sizes[k % sizes.size()], x.size() - at);
        s->flow(std::span<const In>(x.data() + at, n), out);
        at += n;
    }
    s->drain(out);
    return out;
}

const std::vector<std::vector<size_t>> BLOCKINGS = {{1u << 30}, {1}, {7, 8192, 3, 100000}, {4095, 4097}};

struct FloatStage {
    const char* name;
    std::function<std::unique_ptr<Stage>()> make;
};

class SampleStage : public ::testing::TestWithParam<FloatStage> {};

TEST_P(SampleStage, GivesTheSameWhateverTheBlocks) {
    const auto x = worn_signal();
    const auto whole = run_blocks<float, float>(GetParam().make, x, BLOCKINGS[0]);
    EXPECT_FALSE(whole.empty());
    for (size_t b = 1; b < BLOCKINGS.size(); ++b) {
        const auto pieces = run_blocks<float, float>(GetParam().make, x, BLOCKINGS[b]);
        ASSERT_EQ(pieces, whole) << "blocking " << b;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Kit, SampleStage,
    ::testing::Values(FloatStage{"dc_removal", [] { return std::make_unique<DcRemoval>(882); }},
                      FloatStage{"lowpass_both_ways", [] { return std::make_unique<BothWays>(Biquad::lowpass(4000, 44100)); }},
                      FloatStage{"highpass_both_ways", [] { return std::make_unique<BothWays>(Biquad::highpass(100, 44100)); }},
                      FloatStage{"resample", [] {
                          auto r = std::make_unique<Resample>(44100, prepare_quality());
                          return std::unique_ptr<Stage>(std::move(r));
                      }},
                      FloatStage{"polyphase", [] { return std::make_unique<Polyphase>(32000); }},
                      FloatStage{"soxr_to_32k", [] { return std::make_unique<Resample>(32000, prepare_quality()); }}),
    [](const auto& i) { return i.param.name; });

// The reference: the filter run over the whole signal forwards, then the
// whole result backwards, as one pass each.
std::vector<float> whole_both_ways(std::vector<float> x, Biquad f) {
    for (auto& v : x) v = static_cast<float>(f.step(v));
    f.reset();
    for (size_t i = x.size(); i-- > 0;) x[i] = static_cast<float>(f.step(x[i]));
    return x;
}

// The tape-band low-pass, whose poles lie well inside the unit circle,
// joins its blocks exactly. A high-pass far down (poles close to the
// circle) carries rounding noise of the last bit through its look-ahead:
// it may differ there, in a handful of samples.
TEST(BothWays, BlocksJoinAsTheWholeSignalFiltered) {
    const auto x = worn_signal();
    struct Case {
        Biquad filter;
        size_t most_differing;
    };
    for (const Case& c : {Case{Biquad::lowpass(4000, 44100), 0}, Case{Biquad::highpass(100, 44100), 10}}) {
        Biquad rest = c.filter;
        rest.reset();
        const auto blocks = run_blocks<float, float>([&] { return std::make_unique<BothWays>(c.filter); }, x, {5000});
        const auto whole = whole_both_ways(x, rest);
        ASSERT_EQ(blocks.size(), whole.size());
        size_t differ = 0;
        for (size_t i = 0; i < whole.size(); ++i) {
            differ += blocks[i] != whole[i];
            ASSERT_NEAR(blocks[i], whole[i], 1e-6) << "at " << i;
        }
        EXPECT_LE(differ, c.most_differing) << "of " << whole.size() << " samples";
    }
}

// A damaged float recording: every sample of the channel taken comes to the
// chain finite and held within 1,000 times full scale, whether the file has
// one channel (read in place) or several (picked), across read blocks.
TEST(FileSource, TamesTheChannelTakenInEveryBlock) {
    WorkFolder dir;
    const float nan = std::numeric_limits<float>::quiet_NaN(), inf = std::numeric_limits<float>::infinity();
    const std::vector<float> wild = {0.5f, nan, 1e9f, -inf, -0.25f, inf, -1e4f, 999.0f};
    const std::vector<float> tame = {0.5f, 0.0f, 1000.0f, -1000.0f, -0.25f, 1000.0f, -1000.0f, 999.0f};
    const size_t frames = 3 * READ_FRAMES + 5;  // several blocks, the last a short one
    for (const int channels : {1, 2, 3}) {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = channels;
        info.format = SF_FORMAT_WAV | SF_FORMAT_FLOAT;
        SNDFILE* f = sf_open("wild.wav", SFM_WRITE, &info);
        ASSERT_NE(f, nullptr);
        sf_command(f, SFC_SET_CLIPPING, nullptr, SF_FALSE);
        std::vector<float> all(frames * static_cast<size_t>(channels), 0.125f);
        // The wild values on the last channel, the others quiet.
        for (size_t i = 0; i < frames; ++i) all[i * static_cast<size_t>(channels) + static_cast<size_t>(channels - 1)] = wild[i % wild.size()];
        ASSERT_EQ(sf_writef_float(f, all.data(), static_cast<sf_count_t>(frames)), static_cast<sf_count_t>(frames));
        sf_close(f);
        SoundReader reader("wild.wav");
        for (const int channel : {1, channels}) {
            FileSource source(reader, channel);
            std::vector<float> got;
            size_t blocks = 0;
            while (source.next(got)) ++blocks;
            EXPECT_GE(blocks, 4u);
            ASSERT_EQ(got.size(), frames) << channels << " channel(s)";
            for (size_t i = 0; i < frames; ++i) {
                const float expect = channel == channels ? tame[i % tame.size()] : 0.125f;
                ASSERT_EQ(got[i], expect) << "sample " << i << ", channel " << channel << " of " << channels;
            }
            source.rewind();
        }
    }
}

TEST(DcRemoval, TakesOffTheCentredAverage) {
    std::vector<float> x(3000);
    std::mt19937 rng(3);
    for (auto& v : x) v = static_cast<float>(rng() % 256) / 128.0f - 1.0f;
    const size_t width = 101, half = width / 2;
    const auto out = run_blocks<float, float>([&] { return std::make_unique<DcRemoval>(width); }, x, {37});
    ASSERT_EQ(out.size(), x.size());
    for (size_t i = 0; i < x.size(); i += 97) {
        const size_t lo = i >= half ? i - half : 0, hi = std::min(x.size() - 1, i + half);
        double sum = 0;
        for (size_t j = lo; j <= hi; ++j) sum += x[j];
        EXPECT_NEAR(out[i], x[i] - sum / static_cast<double>(hi - lo + 1), 1e-6) << "at " << i;
    }
}

// Samples from 8-, 16- and 24-bit files are summed in whole units, others
// as floating point: either way every sample comes out to the bit as one
// running sum over the whole signal gives it, also where the kinds of
// samples (and so the two ways) take turns, the sum carrying rounding over.
TEST(DcRemoval, GivesWhatOneRunningSumGives) {
    std::mt19937 rng(4);
    std::vector<float> x;
    for (int stretch = 0; stretch < 12; ++stretch) {
        const int kind = stretch % 4;
        for (int i = 0; i < 20000; ++i) {
            const auto r = static_cast<float>(rng() % 65536) - 32768.0f;
            x.push_back(kind == 0 ? std::round(r / 256) / 128 : kind == 1 ? r / 32768 : kind == 2 ? std::ldexp(r / 32768, -static_cast<int>(rng() % 40)) : r / 8388608);
        }
    }
    const size_t width = 883, half = width / 2;
    std::vector<float> expected(x.size());
    double sum = 0;
    for (size_t j = 0; j <= half; ++j) sum += x[j];
    for (size_t i = 0; i < x.size(); ++i) {
        const size_t lo = i >= half ? i - half : 0, hi = std::min(x.size() - 1, i + half);
        expected[i] = static_cast<float>(x[i] - sum / static_cast<double>(hi - lo + 1));
        if (i + half + 1 < x.size()) sum += x[i + half + 1];
        if (i >= half) sum -= x[i - half];
    }
    for (const auto& blocks : BLOCKINGS) {
        const auto out = run_blocks<float, float>([&] { return std::make_unique<DcRemoval>(width); }, x, blocks);
        ASSERT_EQ(out.size(), x.size());
        size_t differ = 0;
        for (size_t i = 0; i < x.size(); ++i) differ += std::bit_cast<uint32_t>(out[i]) != std::bit_cast<uint32_t>(expected[i]);
        EXPECT_EQ(differ, 0u) << "blocks of " << blocks[0];
    }
}

TEST(LocalLevel, IsTheSmallerOfThePeaksBeforeAndAfter) {
    std::vector<float> x(5000);
    std::mt19937 rng(4);
    for (auto& v : x) v = static_cast<float>(static_cast<int>(rng() % 2001) - 1000) / 1000.0f;
    // Small blocks, and the whole at once (which the stage works through in
    // pieces of its own).
    const std::vector<std::vector<size_t>> blockings = {{333, 1}, {1u << 30}};
    for (size_t width : {1u, 2u, 47u, 64u, 100u, 700u})
        for (const auto& blocking : blockings) {
            const auto out = run_blocks<float, Leveled>([&] { return std::make_unique<LocalLevel>(width); }, x, blocking);
            ASSERT_EQ(out.size(), x.size());
            for (size_t i = 0; i < x.size(); ++i) {
                float before = 0, after = 0;
                for (size_t j = i + 1 >= width ? i + 1 - width : 0; j <= i; ++j) before = std::max(before, std::fabs(x[j]));
                for (size_t j = i; j < std::min(x.size(), i + width); ++j) after = std::max(after, std::fabs(x[j]));
                ASSERT_EQ(out[i].x, x[i]);
                ASSERT_EQ(out[i].level, std::min(before, after)) << "width " << width << " at " << i << " blocks " << blocking[0];
            }
        }
}

// The change stages hold back only what they must: fed change by change
// they give what they give fed all at once.
TEST(ChangeStages, GiveTheSameWhateverTheBlocks) {
    std::vector<double> changes;
    std::mt19937 rng(5);
    double t = 10;
    for (int i = 0; i < 3000; ++i) {
        // Mostly half and whole bits, with stretches of noise and pauses.
        const int kind = static_cast<int>(rng() % 10);
        t += kind < 6 ? 16.0 : kind < 8 ? 32.0 : kind < 9 ? static_cast<double>(rng() % 40) / 4 : 400.0;
        changes.push_back(t);
    }
    const std::vector<std::function<std::unique_ptr<ChangeStage>()>> stages = {
        [] { return std::make_unique<Glitches>(8.0); },
        [] { return std::make_unique<Squelch>(32.0); },
        [] { return std::make_unique<Timing>(32.0); },
    };
    for (size_t s = 0; s < stages.size(); ++s) {
        const auto whole = run_blocks<double, double>(stages[s], changes, {1u << 30});
        EXPECT_FALSE(whole.empty());
        for (size_t b = 1; b < BLOCKINGS.size(); ++b) {
            const auto pieces = run_blocks<double, double>(stages[s], changes, BLOCKINGS[b]);
            ASSERT_EQ(pieces, whole) << "stage " << s;
        }
    }
}

// The slicer changes state where the signal passes the threshold of the
// other sign, interpolated between the samples, and not at all where the
// level is at or below the gate: on a sine with a silent stretch, every
// change falls where the sine passes half its peak, whatever the blocks.
TEST(Slicer, ChangesWhereTheSinePassesTheThreshold) {
    const double period = 64.3, quiet_from = 20000, quiet_until = 30000;
    std::vector<Leveled> x;
    for (int i = 0; i < 50000; ++i) {
        const bool quiet = i >= quiet_from && i < quiet_until;
        x.push_back({static_cast<float>(std::sin(2 * std::numbers::pi * i / period)), quiet ? 0.01f : 1.0f});
    }
    const auto make = [] { return std::make_unique<Slicer>(0.5, 0.02); };
    const auto whole = run_blocks<Leveled, double>(make, x, BLOCKINGS[0]);
    for (size_t b = 1; b < BLOCKINGS.size(); ++b) {
        const auto pieces = run_blocks<Leveled, double>(make, x, BLOCKINGS[b]);
        ASSERT_EQ(pieces, whole) << "blocking " << b;
    }
    // sin passes +1/2 rising at 1/12 of a period, -1/2 falling at 7/12.
    size_t loud = 0;
    for (double t : whole) {
        EXPECT_FALSE(t >= quiet_from && t < quiet_until) << t;
        const double phase = std::fmod(t / period, 1.0);
        const double to_nearest = std::min({std::fabs(phase - 1.0 / 12), std::fabs(phase - 7.0 / 12)});
        EXPECT_LT(to_nearest * period, 0.02) << "a change at " << t;
        ++loud;
    }
    // Two a period outside the quiet stretch, less the first rising one.
    EXPECT_NEAR(static_cast<double>(loud), 2 * (50000 - (quiet_until - quiet_from)) / period, 3);
}

// The drawing copies the stretches between changes it has drawn before:
// drawn in pieces of any length, with changes at random spacings (from a
// sample to beyond a copied stretch) and tape-like runs, it gives what the
// synthesiser's spike shaping gives sample by sample.
TEST(Draw, ShapesLikeTheSynthesiserInAnyPieces) {
    std::mt19937 rng(9);
    std::vector<double> changes;
    double t = 3.3;
    for (int i = 0; i < 20000; ++i) {
        const int kind = static_cast<int>(rng() % 20);
        t += kind < 8 ? 16.0 : kind < 14 ? 32.0 : kind < 17 ? 15.0 + static_cast<double>(rng() % 300) / 100 : kind < 19 ? 1.0 + static_cast<double>(rng() % 60) : 200.0;
        changes.push_back(t);
    }
    const auto length = static_cast<size_t>(t) + 100;
    synth::SpikeShaper shaper(synth::SignalOptions{}.peak, synth::SignalOptions{}.decay_samples);
    std::vector<uint8_t> expected(length);
    int level = -1;
    size_t next = 0;
    for (size_t i = 0; i < length; ++i) {
        while (next < changes.size() && std::nearbyint(changes[next]) <= static_cast<double>(i)) {
            level = -level;
            ++next;
        }
        expected[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(128.0 + shaper.next(level)), 0.0, 255.0));
    }
    EXPECT_EQ(shape_canonical(changes, length), expected);
    for (const size_t piece : {1u, 5u, 97u}) {
        Draw d;
        d.set_length(length);
        std::vector<uint8_t> out;
        for (size_t at = 0; at < changes.size(); at += piece) {
            const size_t n = std::min(piece, changes.size() - at);
            d.flow(std::span<const double>(changes.data() + at, n), out);
            if (at + n < changes.size()) d.draw_before(changes[at + n] - static_cast<double>(rng() % 20), out);
        }
        d.drain(out);
        out.resize(std::min(out.size(), length));
        ASSERT_EQ(out, expected) << "in pieces of " << piece;
    }
}

// An endless tone of half and whole bits is one run that never pauses: the
// cell decisions decide it in pieces and hold no more than one piece,
// giving out changes all along.
TEST(CellDecisions, HoldsAtMostOnePieceOfAnEndlessRun) {
    constexpr double BIT = 32, PIECE_BITS = 2000, OVERLAP_BITS = 100;
    CellDecisions cells(BIT, PIECE_BITS, OVERLAP_BITS);
    cells.start(44100);
    std::mt19937 rng(9);
    double t = 0, phase = 1;
    size_t given = 0, most_held = 0;
    std::vector<Leveled> samples;
    std::vector<double> changes, out;
    for (int block = 0; block < 40; ++block) {
        samples.clear();
        changes.clear();
        for (int i = 0; i < 4096; ++i) {
            const auto n = static_cast<double>(block * 4096 + i);
            if (n >= t) {
                changes.push_back(t);
                phase = -phase;
                t += rng() % 3 == 0 ? BIT / 2 : BIT;
            }
            samples.push_back({static_cast<float>(0.5 * phase), 0.5f});
        }
        cells.take(samples);
        out.clear();
        cells.flow(changes, out);
        given += out.size();
        most_held = std::max(most_held, cells.held());
    }
    EXPECT_LE(most_held, static_cast<size_t>((PIECE_BITS + OVERLAP_BITS + 1) * BIT) + 2 * 4096);
    EXPECT_GT(given, size_t{1000}) << "pieces are given out before the end";
}

// Feeds a signal (its level taken as fixed) and the threshold's changes in
// it to the cell decisions in blocks of 4,096 samples; returns the decided
// changes and the most samples held.
std::pair<std::vector<double>, size_t> decide_in_blocks(CellDecisions& cells, const std::vector<float>& x,
                                                        const std::vector<double>& changes) {
    cells.start(44100);
    std::vector<double> out;
    size_t next = 0, most_held = 0;
    constexpr size_t BLOCK = 4096;
    for (size_t at = 0; at < x.size(); at += BLOCK) {
        const size_t end = std::min(x.size(), at + BLOCK);
        std::vector<Leveled> samples;
        for (size_t n = at; n < end; ++n) samples.push_back({x[n], 0.7f});
        cells.take(samples);
        std::vector<double> in;
        for (; next < changes.size() && changes[next] < static_cast<double>(end); ++next) in.push_back(changes[next]);
        cells.flow(in, out);
        most_held = std::max(most_held, cells.held());
    }
    cells.drain(out);
    return {out, most_held};
}

// A noisy tape of four records decided in small pieces of its one run
// gives the changes it gives decided whole: the clock, the decisions and
// the drawn clock's count go on across the pieces without a seam.
TEST(CellDecisions, PiecesOfARunDecideAsTheWholeRun) {
    constexpr double BIT = 44100.0 / 1379.0;
    const auto data = learn::sample_data(4 * 64, 64);
    // The tape file alone, without the silence around it.
    const auto tape = degrade::tape({data}, degrade::Kind::Square, 44100.0, 90.0, 0.5);
    const auto loud = [](float v) { return std::fabs(v) > 0.1f; };
    const auto first = std::find_if(tape.begin(), tape.end(), loud);
    const auto last = std::find_if(tape.rbegin(), tape.rend(), loud).base();
    std::vector<float> x(first, last);
    degrade::band_limit(x, 150, 3000);
    degrade::add_noise(x, 12, 11);
    // The threshold's changes: crossings of zero with some hysteresis, noise
    // crossings among them.
    std::vector<double> changes;
    int side = 0;
    for (size_t n = 1; n < x.size(); ++n) {
        const int now = x[n] > 0.15f ? 1 : x[n] < -0.15f ? -1 : side;
        if (side != 0 && now != side) changes.push_back(static_cast<double>(n) - 0.5);
        side = now;
    }
    CellDecisions whole(BIT);
    CellDecisions pieces(BIT, 600, 64);
    const auto [all, held_whole] = decide_in_blocks(whole, x, changes);
    const auto [cut, held_cut] = decide_in_blocks(pieces, x, changes);
    ASSERT_GT(all.size(), size_t{10000});
    EXPECT_LT(held_cut * 4, held_whole) << "the run was not cut into pieces";
    ASSERT_EQ(cut.size(), all.size());
    size_t differ = 0;
    for (size_t i = 0; i < all.size(); ++i) differ += cut[i] != all[i];
    EXPECT_EQ(differ, 0u);
}

TEST(CanonicalStream, PulledInSmallPiecesGivesWhatPrepareGives) {
    WorkFolder dir;
    const auto data = learn::sample_data(64, 61);
    const auto x = degrade::tape({data}, degrade::Kind::Sine, 48000.0, 90.0, 1.0);
    write_bytes("tape.wav", degrade::wav16_stereo_with_list(std::vector<float>(x.size(), 0.0f), x, 48000));
    const PreparedSamples whole = prepare("tape.wav");
    CanonicalStream s("tape.wav");
    EXPECT_EQ(s.source().channel, 2);
    EXPECT_EQ(s.source().rate, 48000);
    std::vector<uint8_t> pulled;
    uint8_t piece[777];
    while (size_t n = s.read(piece, sizeof piece)) pulled.insert(pulled.end(), piece, piece + n);
    EXPECT_TRUE(s.at_end());
    EXPECT_EQ(s.read(piece, sizeof piece), 0u);
    EXPECT_EQ(pulled, whole.samples);
    EXPECT_EQ(s.samples_read(), static_cast<int64_t>(pulled.size()));
    EXPECT_EQ(s.samples_expected(), s.samples_read());
    EXPECT_EQ(s.stats().changes, whole.stats.changes);
    EXPECT_GT(s.stats().changes, 1000u);
    const DecodeReport r = decode_samples(pulled);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], data);
}

// A short recording is read and filtered once, the later passes taking the
// first one's samples: the output is what passing over the recording every
// time gives, for every signal shape (spikes take the most passes), with
// and without a local level.
TEST(Conditioner, KeptPassGivesWhatReadingAgainGives) {
    auto run = [](const std::vector<float>& x, const ConditionOptions& o, size_t keep) {
        audio::MemorySource source(x, TAPE_RATE);
        Conditioner c(source, o, {}, keep);
        std::vector<uint8_t> out;
        uint8_t piece[5000];
        while (size_t n = c.read(piece, sizeof piece)) out.insert(out.end(), piece, piece + n);
        return std::make_pair(out, c.stats());
    };
    ConditionOptions fixed_level;
    fixed_level.level_window_bits = 0;
    for (const auto kind : {degrade::Kind::Square, degrade::Kind::Spikes, degrade::Kind::Sine}) {
        auto x = degrade::tape({learn::sample_data(64, 64)}, kind, 44100.0, 90.0, 0.5);
        degrade::add_noise(x, 20, 3);
        degrade::offset(x, 0.05);
        for (const ConditionOptions& o : {ConditionOptions{}, fixed_level, keep_timing_options()}) {
            const auto again = run(x, o, 0);
            const auto kept = run(x, o, Conditioner::KEEP_AT_MOST);
            // Longer than may be kept: read again.
            const auto too_long = run(x, o, x.size() / 2);
            EXPECT_GT(again.second.changes, 1000u);
            EXPECT_EQ(kept.first, again.first);
            EXPECT_EQ(too_long.first, again.first);
            EXPECT_EQ(kept.second.changes, again.second.changes);
            EXPECT_EQ(kept.second.hysteresis, again.second.hysteresis);
            EXPECT_EQ(kept.second.level, again.second.level);
        }
    }
}

TEST(CanonicalStream, StopsWhenAsked) {
    WorkFolder dir;
    write_bytes("tape.wav", canonical_wav(degrade::to_u8(degrade::tape({learn::sample_data(64, 63)}, degrade::Kind::Square))));
    std::atomic<bool> stop{true};
    PrepareOptions o;
    o.stop = &stop;
    EXPECT_THROW(CanonicalStream("tape.wav", o), Stopped);
    stop = false;
    CanonicalStream s("tape.wav", o);
    uint8_t piece[100];
    EXPECT_EQ(s.read(piece, sizeof piece), sizeof piece);
    stop = true;
    EXPECT_THROW(while (s.read(piece, sizeof piece)) {}, Stopped);
}

// The peak resident memory of tarnu-kit run with `args`, from the child's
// own accounting, or -1 when it does not end with status `want`.
long kit_peak_kib(std::vector<std::string> args, int want = 0) {
    std::vector<char*> argv;
    args.insert(args.begin(), KIT_BINARY);
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A forked child's peak counts the pages of the test process it was a
    // copy of until it runs the program: the heap that the making of a
    // recording freed goes back first.
    ::malloc_trim(0);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::execv(KIT_BINARY, argv.data());
        ::_exit(127);
    }
    int status = 0;
    struct rusage use{};
    if (::wait4(pid, &status, 0, &use) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != want) return -1;
    return use.ru_maxrss;
}

long prepare_peak_kib(const std::string& in, const std::string& out, const std::string& threads = "3") {
    return kit_peak_kib({"prepare", "-q", "--force", "--threads", threads, in, out});  // the same output at each count
}

#if defined(__SANITIZE_ADDRESS__)
constexpr bool SANITIZED = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool SANITIZED = true;
#else
constexpr bool SANITIZED = false;
#endif
#else
constexpr bool SANITIZED = false;
#endif

TEST(Memory, LongRecordingIsPreparedInBoundedMemory) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    WorkFolder dir;
    // Twelve minutes of 8-bit tape: holding it whole as floats would take
    // more than 120 MiB.
    ASSERT_TRUE(degrade::write_long_recording("long.wav", 12 * 60, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8));
    const long kib = prepare_peak_kib("long.wav", "out.wav");
    ASSERT_GT(kib, 0) << "prepare failed";
    EXPECT_LT(kib, 64 * 1024) << "peak resident memory " << kib << " KiB";
    // Timing recovery may draw a little past the end.
    EXPECT_NEAR(static_cast<double>(read_bytes("out.wav").size()), 44.0 + 12 * 60 * 44100, 100);
}

// One tape file of 255 records (the longest there is, nearly 4 minutes) is
// one run of tape signal without a pause: it is decided in pieces, so
// prepare holds a bounded part of it, and the data comes back whole. On
// three threads the queues between them hold a piece more.
TEST(Memory, LongestTapeFileIsPreparedInBoundedMemory) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    WorkFolder dir;
    const auto data = learn::sample_data(255 * 64, 65);
    write_bytes("file.wav", canonical_wav(degrade::to_u8(degrade::tape({data}, degrade::Kind::Square, 44100.0, 90.0, 1.0))));
    for (const char* threads : {"1", "4"}) {
        const long kib = prepare_peak_kib("file.wav", "out.wav", threads);
        ASSERT_GT(kib, 0) << "prepare failed";
        EXPECT_LT(kib, 64 * 1024) << "peak resident memory " << kib << " KiB on " << threads << " thread(s)";
        const auto prepared = read_bytes("out.wav");
        const DecodeReport r = decode_samples(std::vector<uint8_t>(prepared.begin() + 44, prepared.end()));
        ASSERT_EQ(r.files.size(), 1u);
        EXPECT_EQ(r.files[0], data);
        EXPECT_EQ(r.first_copy_bad, 0);
    }
}

// A recording of many clean tape files: what convert keeps of each tape
// file its first reading settled from the blocks alone does not add up, so
// four times the tape files cost next to no more memory (each one's bits
// kept would add some 0.8 MiB).
TEST(Memory, ConvertDoesNotGrowWithTheTapeFilesOfARecording) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    WorkFolder dir;
    long kib[2] = {0, 0};
    const size_t files[2] = {3, 12};
    for (int i = 0; i < 2; ++i) {
        std::vector<std::vector<uint8_t>> tape;
        for (size_t f = 0; f < files[i]; ++f) tape.push_back(learn::sample_data(40 * 64, static_cast<uint32_t>(70 + f)));
        write_bytes("many.wav", canonical_wav(degrade::to_u8(degrade::tape(tape, degrade::Kind::Square, 44100.0, 90.0, 1.0))));
        kib[i] = kit_peak_kib({"convert", "-q", "--force", "-j", "1", "-o", "out", "many.wav"});
        ASSERT_GT(kib[i], 0) << "convert failed on " << files[i] << " tape files";
    }
    EXPECT_LT(kib[1] - kib[0], 3 * 1024) << "peak resident memory " << kib[0] << " KiB with 3 tape files, " << kib[1]
                                         << " KiB with 12";
}

// A level held for minutes after a change (a TZX pause holds the level; a
// deck can stop on a step): no change comes after it, and the stages that
// hold changes back until the next one gives them out once none can come,
// so the samples after it are not all kept waiting. Every reading reads
// the whole recording (it holds no tape file), with one job and with four.
TEST(Memory, ALevelHeldForMinutesIsConvertedInBoundedMemory) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    WorkFolder dir;
    {
        const size_t half = 44100 * 60 * 5;
        std::vector<uint8_t> samples(half, 200);
        samples.resize(2 * half, 60);
        write_bytes("held.wav", canonical_wav(samples));
    }
    for (const char* threads : {"1", "4"}) {
        // No tape file is found in it: status 1.
        const long kib = kit_peak_kib({"convert", "-q", "--force", "-j", threads, "-o", "out", "held.wav"}, 1);
        ASSERT_GT(kib, 0) << "convert did not run as expected";
        EXPECT_LT(kib, 64 * 1024) << "peak resident memory " << kib << " KiB with -j " << threads;
    }
}

// Long tape files converted with cores to spare: the chain's threads and
// the queues between them stay within the bound, and the file comes out
// whole. 150 records is about the longest recording whose first pass was
// once kept whole for the drawing pass (6 M samples), which added to a
// piece of the cell decisions and went past the bound; 255 is the longest
// tape file there is.
TEST(Memory, LongTapeFilesAreConvertedInBoundedMemoryOnSeveralThreads) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    for (const size_t records : {150u, 255u}) {
        WorkFolder dir;
        const auto data = learn::sample_data(records * 64, 66);
        write_bytes("file.wav", canonical_wav(degrade::to_u8(degrade::tape({data}, degrade::Kind::Square, 44100.0, 90.0, 1.0))));
        const long kib = kit_peak_kib({"convert", "-q", "-j", "4", "-o", "out", "file.wav"});
        ASSERT_GT(kib, 0) << "convert failed";
        EXPECT_LT(kib, 64 * 1024) << "peak resident memory " << kib << " KiB, " << records << " records";
        const auto fiad = read_bytes("out/file/file-01");
        ASSERT_GE(fiad.size(), 128 + data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), fiad.begin() + 128)) << records << " records";
    }
}

// The longest tape file with dropouts in both copies of every third record
// (each copy fails, the two together hold every bit): the readings after
// the fast one read it again, and its bits are kept for all of them, on one
// thread and on four, within the bound; every record comes out.
TEST(Memory, LongestTapeFileWithDualDropoutsIsConvertedInBoundedMemory) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    WorkFolder dir;
    const auto data = learn::sample_data(255 * 64, 67);
    {
        // Gone before the command starts: a child begins with its parent's size.
        const std::vector<synth::TapeImage> images{synth::tape_image(data)};
        std::vector<int64_t> starts;
        auto x = degrade::tape_of_images(images, degrade::Kind::Square, 44100.0, 90.0, 1.0, &starts);
        degrade::dual_dropouts(x, degrade::every_third_record(images, starts));
        write_bytes("file.wav", canonical_wav(degrade::to_u8(x)));
    }
    for (const char* jobs : {"1", "4"}) {
        const long kib = kit_peak_kib({"convert", "-q", "--force", "-j", jobs, "-o", "out", "file.wav"});
        ASSERT_GT(kib, 0) << "convert failed on " << jobs << " thread(s)";
        EXPECT_LT(kib, 64 * 1024) << "peak resident memory " << kib << " KiB on " << jobs << " thread(s)";
        const auto fiad = read_bytes("out/file/file-01");
        ASSERT_GE(fiad.size(), 128 + data.size());
        EXPECT_TRUE(std::equal(data.begin(), data.end(), fiad.begin() + 128)) << jobs << " thread(s)";
    }
}

// A real cassette through a deck's band with noise: every reading reads it
// again and the rebuild places the sure runs of many damaged copies, within
// the bound on four threads (the placement's states once took it to 73 MiB).
TEST(Memory, WornRealTapeIsConvertedInBoundedMemory) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    WorkFolder dir;
    {
        const Recording rec = read_recording(data_path("tape-slalom.wav"));
        std::vector<float> x = resample(rec.samples, rec.rate, TAPE_RATE);
        degrade::one_pole_band(x, 150, 3000);
        degrade::add_noise(x, 15, 1);
        auto f = degrade::create_sound("worn.wav", 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        ASSERT_TRUE(f);
        sf_writef_float(f.get(), x.data(), static_cast<sf_count_t>(x.size()));
    }
    const long kib = kit_peak_kib({"convert", "-q", "--force", "-j", "4", "-o", "out", "worn.wav"});
    ASSERT_GT(kib, 0) << "convert failed";
    EXPECT_LT(kib, 64 * 1024) << "peak resident memory " << kib << " KiB";
}

// Half an hour of silence before a tape: the drawing goes on through it
// without waiting for the next level change, and does not hold it.
TEST(Memory, LongSilenceIsNotHeldBack) {
    if (SANITIZED) GTEST_SKIP() << "the sanitizers' own memory hides the program's";
    WorkFolder dir;
    const auto data = learn::sample_data(64, 62);
    const auto tape = degrade::to_u8(degrade::tape({data}, degrade::Kind::Square, 44100.0, 90.0, 1.0));
    const size_t silence = 30 * 60 * 44100;
    {
        std::vector<uint8_t> head = canonical_wav({});
        const auto total = static_cast<uint32_t>(silence + tape.size());
        for (int i = 0; i < 4; ++i) {
            head[4 + static_cast<size_t>(i)] = static_cast<uint8_t>((36 + total) >> (8 * i));
            head[40 + static_cast<size_t>(i)] = static_cast<uint8_t>(total >> (8 * i));
        }
        std::ofstream out("quiet.wav", std::ios::binary);
        out.write(reinterpret_cast<const char*>(head.data()), static_cast<std::streamsize>(head.size()));
        const std::vector<char> quiet(1 << 20, static_cast<char>(128));
        for (size_t done = 0; done < silence; done += quiet.size())
            out.write(quiet.data(), static_cast<std::streamsize>(std::min(quiet.size(), silence - done)));
        out.write(reinterpret_cast<const char*>(tape.data()), static_cast<std::streamsize>(tape.size()));
    }
    const long kib = prepare_peak_kib("quiet.wav", "out.wav");
    ASSERT_GT(kib, 0) << "prepare failed";
    EXPECT_LT(kib, 64 * 1024) << "peak resident memory " << kib << " KiB";
}

}  // namespace
}  // namespace tarnu::kit::test
