// The readings: each one decodes what it is for, a long recording read with
// the fast reading is measured over parts of it and still gives every
// sample, and a stretch read again with the figures handed in gives the
// canonical samples of that stretch in the recording's own timeline.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "audio/chain/conditioner.hpp"
#include "audio/input/channel.hpp"
#include "audio/input/sources.hpp"
#include "audio/input/stretch_source.hpp"
#include "audio/output/canonical_stream.hpp"
#include "measure/damage/degrade.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

std::vector<uint8_t> drawn(Conditioner& c) {
    std::vector<uint8_t> out;
    uint8_t piece[7000];
    while (size_t n = c.read(piece, sizeof piece)) out.insert(out.end(), piece, piece + n);
    return out;
}

std::vector<uint8_t> pulled(CanonicalStream& s) {
    std::vector<uint8_t> out;
    uint8_t piece[6000];
    while (size_t n = s.read(piece, sizeof piece)) out.insert(out.end(), piece, piece + n);
    return out;
}

// Every signal shape, a little noisy, is read exactly by every reading.
TEST(Readings, EachReadsEveryShape) {
    const std::vector<std::vector<uint8_t>> files{learn::sample_data(3 * 64, 5), learn::sample_data(2 * 64, 6)};
    for (const auto kind : {degrade::Kind::Square, degrade::Kind::Spikes, degrade::Kind::Sine}) {
        auto x = degrade::tape(files, kind, 44100.0, 90.0, 1.0);
        degrade::add_noise(x, 20, 7);
        for (const Reading r : {Reading::fast, Reading::filtered, Reading::careful, Reading::band}) {
            const DecodeReport d = condition_and_decode(x, ConditionOptions{}.read_with(r));
            EXPECT_EQ(d.files, files) << static_cast<int>(kind) << " " << static_cast<int>(r);
        }
    }
}

// The fast reading measures a recording too long to keep over spaced parts
// of it: the figures come out close to those of the whole, the output has
// the recording's length and decodes exactly.
TEST(Readings, FastMeasuresALongRecordingOverParts) {
    const std::vector<std::vector<uint8_t>> files{learn::sample_data(40 * 64, 8)};
    for (const auto kind : {degrade::Kind::Square, degrade::Kind::Spikes}) {
        auto x = degrade::tape(files, kind, 44100.0, 90.0, 2.0);
        degrade::add_noise(x, 24, 9);
        const ConditionOptions o = ConditionOptions{}.read_with(Reading::fast);
        audio::MemorySource whole_source(x, TAPE_RATE), parts_source(x, TAPE_RATE);
        Conditioner whole(whole_source, o);
        Conditioner parts(parts_source, o, {}, x.size() / 4);  // too long to keep: measured over parts
        const auto a = drawn(whole), b = drawn(parts);
        EXPECT_EQ(b.size(), x.size());
        EXPECT_EQ(parts.samples_in(), static_cast<int64_t>(x.size()));
        EXPECT_NEAR(parts.stats().level, whole.stats().level, 0.05 * whole.stats().level);
        EXPECT_EQ(parts.stats().hysteresis, whole.stats().hysteresis);
        EXPECT_EQ(decode_samples(b).files, files);
    }
}

// A header that promises three times the samples there are: the parts past
// the end measure nothing, and the reading gives the samples there are.
TEST(Readings, FastMeasuresWhatIsThereWhenTheLengthLies) {
    class Promising : public audio::MemorySource {
    public:
        using audio::MemorySource::MemorySource;
        int64_t length_hint() const override { return 3 * audio::MemorySource::length_hint(); }
    };
    const std::vector<std::vector<uint8_t>> files{learn::sample_data(30 * 64, 19)};
    auto x = degrade::tape(files, degrade::Kind::Square, 44100.0, 90.0, 2.0);
    degrade::add_noise(x, 24, 20);
    Promising source(x, TAPE_RATE);
    Conditioner c(source, ConditionOptions{}.read_with(Reading::fast), {}, x.size() / 4, 3);
    const auto out = drawn(c);
    EXPECT_EQ(out.size(), x.size());
    EXPECT_EQ(decode_samples(out).files, files);
}

// The fast reading gives the same samples on any number of threads: the
// parts measured side by side, the drawing beside the decoding.
TEST(Readings, FastGivesTheSameOnAnyThreads) {
    auto x = degrade::tape({learn::sample_data(30 * 64, 15)}, degrade::Kind::Sine, 44100.0, 90.0, 2.0);
    degrade::add_noise(x, 20, 16);
    const ConditionOptions o = ConditionOptions{}.read_with(Reading::fast);
    std::vector<uint8_t> one;
    for (const int threads : {1, 2, 3}) {
        audio::MemorySource source(x, TAPE_RATE);
        Conditioner c(source, o, {}, x.size() / 4, threads);
        const auto out = drawn(c);
        if (threads == 1) one = out;
        EXPECT_EQ(out, one) << threads << " threads";
    }
    EXPECT_EQ(one.size(), x.size());
}

// Over parts of a long recording, the channel that carries the tape is the
// one a pass over the whole finds, on either side.
TEST(Readings, ChannelChosenOverParts) {
    WorkFolder dir;
    const double rate = 8000;
    auto tape = degrade::tape({learn::sample_data(60 * 64, 17)}, degrade::Kind::Square, rate, 90.0, 2.0);
    // The other side: the tape's crosstalk, faint, under noise as strong.
    std::vector<float> hiss(tape);
    for (float& v : hiss) v *= 0.2f;
    degrade::add_noise(hiss, 0, 18);
    ASSERT_GT(tape.size(), static_cast<size_t>(32 * rate));  // four parts at least
    for (const int side : {1, 2}) {
        write_bytes("two.wav", side == 1 ? degrade::wav16_stereo_with_list(tape, hiss, static_cast<int>(rate))
                                         : degrade::wav16_stereo_with_list(hiss, tape, static_cast<int>(rate)));
        SoundReader reader("two.wav");
        EXPECT_EQ(strongest_channel_sampled(reader, 1.0, 8.0), side);
        EXPECT_EQ(strongest_channel(reader), side);
    }
}

// A stretch of a source is that source's samples from `from` to `to`, for
// any block size and also when it reaches past the end.
TEST(Readings, StretchSourceGivesItsSamples) {
    std::vector<float> x(50000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = static_cast<float>(i);
    for (const auto& [from, to] : std::vector<std::pair<int64_t, int64_t>>{{0, 100}, {1234, 20000}, {40000, -1}, {49000, 90000}}) {
        audio::MemorySource inner(x, TAPE_RATE);
        StretchSource s(inner, from, to);
        s.rewind();
        std::vector<float> got;
        while (s.next(got)) {
        }
        const int64_t end = to < 0 ? static_cast<int64_t>(x.size()) : std::min<int64_t>(to, static_cast<int64_t>(x.size()));
        ASSERT_EQ(static_cast<int64_t>(got.size()), end - from) << from;
        EXPECT_EQ(got.front(), static_cast<float>(from));
        EXPECT_EQ(got.back(), static_cast<float>(end - 1));
        EXPECT_EQ(s.length_hint(), end - from);
    }
}

// Read again over the second of three tape files, with the figures of a
// first reading handed in, each reading gives that stretch: its samples are
// those the whole recording's reading drew there (up to the square wave's
// polarity), and they hold the file.
TEST(Readings, StretchIsReadInTheRecordingsTimeline) {
    WorkFolder dir;
    const std::vector<std::vector<uint8_t>> files{learn::sample_data(2 * 64, 11), learn::sample_data(3 * 64, 12),
                                                  learn::sample_data(2 * 64, 13)};
    auto x = degrade::tape(files, degrade::Kind::Square, 44100.0, 90.0, 2.0);
    degrade::add_noise(x, 24, 14);
    write_bytes("tape.wav", canonical_wav(degrade::to_u8(x)));
    for (const Reading r : {Reading::fast, Reading::careful}) {
        PrepareOptions o;
        o.condition.read_with(r);
        o.channel = 1;
        CanonicalStream whole("tape.wav", o);
        const auto all = pulled(whole);
        // The second file lies between the first's end and the third's
        // start: find its stretch from where the first and third decode.
        const DecodeReport d = decode_samples(all);
        ASSERT_EQ(d.files, files);
        const auto one = static_cast<int64_t>(degrade::tape({files[0]}, degrade::Kind::Square, 44100.0, 90.0, 2.0).size());
        const auto two = static_cast<int64_t>(degrade::tape({files[0], files[1]}, degrade::Kind::Square, 44100.0, 90.0, 2.0).size());
        o.stretch = Stretch{one - 22050, two - 22050};
        o.figures = whole.stats();
        CanonicalStream part("tape.wav", o);
        const auto got = pulled(part);
        EXPECT_EQ(part.first_sample(), o.stretch->from);
        ASSERT_EQ(static_cast<int64_t>(got.size()), o.stretch->to - o.stretch->from);
        EXPECT_EQ(decode_samples(got).files, std::vector<std::vector<uint8_t>>{files[1]});
        // The same samples, or all of them mirrored about the centre line:
        // which level the square wave is at depends on how many changes came
        // before the stretch, and carries nothing.
        size_t alike = 0, mirrored = 0;
        for (size_t i = 0; i < got.size(); ++i) {
            const int a = got[i], b = all[static_cast<size_t>(o.stretch->from) + i];
            alike += a == b ? 1 : 0;
            mirrored += a + b == 256 || a + b == 255 ? 1 : 0;
        }
        EXPECT_TRUE(alike == got.size() || mirrored == got.size()) << alike << " alike, " << mirrored << " mirrored";
    }
}

}  // namespace
}  // namespace tarnu::kit::test
