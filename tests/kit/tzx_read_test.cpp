// Reading TZX tape images: the samples a tape gives (time kept to the
// T-state), every block kind played as tape2wav plays it, and damaged or
// hostile images refused with the block and the fault named, quickly.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>

#include "audio/input/audio_input.hpp"
#include "tests/kit/kit_support.hpp"
#include "tzx/square_wave.hpp"

namespace tarnu::kit::test {
namespace {

using tzx::SquareWave;
using tzx::TzxError;

// A TZX image built block by block.
struct Image {
    std::vector<uint8_t> b{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    Image& u8(unsigned v) {
        b.push_back(static_cast<uint8_t>(v));
        return *this;
    }
    Image& u16(unsigned v) { return u8(v & 0xFF).u8(v >> 8); }
    Image& u24(unsigned v) { return u16(v & 0xFFFF).u8(v >> 16); }
    Image& u32(unsigned v) { return u16(v & 0xFFFF).u16(v >> 16); }
    Image& bytes(std::vector<uint8_t> v) {
        b.insert(b.end(), v.begin(), v.end());
        return *this;
    }
    Image& tone(unsigned length, unsigned pulses) { return u8(0x12).u16(length).u16(pulses); }
    Image& pulses(std::vector<unsigned> lengths) {
        u8(0x13).u8(static_cast<unsigned>(lengths.size()));
        for (unsigned l : lengths) u16(l);
        return *this;
    }
    Image& pause(unsigned ms) { return u8(0x20).u16(ms); }
};

std::vector<float> all_samples(SquareWave& w) {
    std::vector<float> x(static_cast<size_t>(w.frames()) + 10);
    x.resize(w.read(x.data(), x.size()));
    return x;
}

// At 35,000 samples a second a sample lasts exactly 100 T-states.
TEST(TzxSamples, EachSampleIsTheMeanLevelOverItsTime) {
    SquareWave w(Image{}.pulses({150, 100}).pause(1).b, 35000);
    // 150 high, 100 low, then 1 ms (3,500 T-states, 35 samples) of silence.
    EXPECT_EQ(w.frames(), 38);
    const std::vector<float> x = all_samples(w);
    ASSERT_EQ(x.size(), 38u);
    EXPECT_FLOAT_EQ(x[0], tzx::AMPLITUDE);            // 0-100: high
    EXPECT_FLOAT_EQ(x[1], 0.0f);                      // 100-150 high, 150-200 low
    EXPECT_FLOAT_EQ(x[2], -0.5f * tzx::AMPLITUDE);    // 200-250 low, then silence
    for (size_t i = 3; i < x.size(); ++i) EXPECT_EQ(x[i], 0.0f) << i;
    // Played again from the start, the same.
    w.rewind();
    EXPECT_EQ(all_samples(w), x);
}

TEST(TzxSamples, LevelsFollowPulsesPausesAndSetLevel) {
    // A pulse turns the level over (the first goes high); a pause is
    // silence, played as a pulse (the next pulse turns the level again); a
    // set-level block gives the level of the pulse after it; a pulse of 0
    // only turns the level.
    Image t;
    t.pulses({100, 100}).pause(1).pulses({100});
    t.u8(0x2B).u32(1).u8(1).pulses({100});
    t.u8(0x2B).u32(1).u8(1).pulses({100, 0, 100});
    t.u8(0x2B).u32(1).u8(0).pulses({100});
    SquareWave w(t.b, 35000);
    const std::vector<float> x = all_samples(w);
    const float H = tzx::AMPLITUDE, L = -tzx::AMPLITUDE;
    ASSERT_EQ(x.size(), 2u + 35 + 5);
    EXPECT_EQ(std::vector<float>(x.begin(), x.begin() + 2), (std::vector<float>{H, L}));
    for (size_t i = 2; i < 37; ++i) EXPECT_EQ(x[i], 0.0f) << i;
    EXPECT_EQ(std::vector<float>(x.begin() + 37, x.end()), (std::vector<float>{L, H, H, H, L}));
}

// The level a tape player's output holds at the start of each sample: the
// pulses' levels, and in silence the level held (which the samples of
// SquareWave leave at 0).
std::vector<float> held_levels(const std::vector<uint8_t>& image, uint32_t rate) {
    tzx::Player p(image);
    std::vector<float> x;
    uint64_t at = 0;  // T-states x rate
    for (tzx::Span s; p.next(s);) {
        const uint64_t end = at + s.t_states * rate;
        const auto level = static_cast<float>(s.level != 0 ? s.level : s.held);
        while (x.size() * static_cast<uint64_t>(tzx::T_STATES_PER_SECOND) < end) x.push_back(level);
        at = end;
    }
    return x;
}

// The runs of one level in a signal, in samples.
std::vector<int> runs(const std::vector<float>& x) {
    std::vector<int> r;
    bool high = x.empty() ? false : x[0] > 0;
    int n = 0;
    for (float v : x) {
        if ((v > 0) != high) {
            r.push_back(n);
            n = 0;
            high = v > 0;
        }
        ++n;
    }
    r.push_back(n);
    return r;
}

// Every kind of block this program plays, and those it steps over, in one
// image: the runs of each level are those tape2wav (the Fuse emulator's
// tape library) plays, each within the sample that tape2wav rounds every
// pulse to.
TEST(TzxSamples, EveryBlockKindPlaysAsTape2wavPlaysIt) {
    Image t;
    t.u8(0x30).u8(5).bytes({'h', 'e', 'l', 'l', 'o'});                   // text
    t.tone(1000, 10).pulses({500, 0, 700}).pause(20);
    t.u8(0x14).u16(300).u16(600).u8(5).u16(0).u24(2).bytes({0xA5, 0xF0});  // pure data, 13 bits
    t.u8(0x11).u16(400).u16(100).u16(120).u16(300).u16(600).u16(4).u8(8).u16(10).u24(1).u8(0x81);  // turbo
    t.u8(0x10).u16(3).u16(2).bytes({0xFF, 0x42});                       // standard speed, data flag
    t.u8(0x24).u16(3).tone(800, 2).u8(0x25);                            // a loop
    t.u8(0x2B).u32(1).u8(1).tone(900, 3);                               // set level high
    t.u8(0x15).u16(200).u16(5).u8(6).u24(2).bytes({0b11100011, 0b10100000});  // direct recording
    t.u8(0x21).u8(2).bytes({'g', 'r'}).u8(0x22);                        // a group
    t.u8(0x31).u8(1).u8(2).bytes({'h', 'i'}).u8(0x32).u16(4).bytes({1, 0, 1, 'x'});
    t.u8(0x33).u8(1).bytes({0, 1, 2}).u8(0x35).bytes(std::vector<uint8_t>(16, 'c')).u32(2).bytes({1, 2});
    t.u8(0x5A).bytes({'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20});
    t.tone(1500, 2);

    WorkFolder dir;
    write_bytes("all.tzx", t.b);
    const Command c = run_command("tape2wav all.tzx theirs.wav");
    ASSERT_EQ(c.status, 0) << "tape2wav (Debian fuse-emulator-utils, installed by tools/install-deps): " << c.err;
    const std::vector<uint8_t> wav = read_bytes("theirs.wav");
    ASSERT_GT(wav.size(), 44u);
    std::vector<float> theirs;
    for (size_t i = 44; i < wav.size(); ++i) theirs.push_back(wav[i] > 128 ? 1.0f : -1.0f);

    const std::vector<int> ours = runs(held_levels(t.b, 44100)), want = runs(theirs);
    ASSERT_EQ(ours.size(), want.size());
    // tape2wav rounds each pulse to whole samples, so that its edges drift
    // against the tape's clock, and a pause takes up the drift before it:
    // the runs agree to a sample and a half, a pause's to 1 %.
    for (size_t k = 0; k < ours.size(); ++k)
        EXPECT_NEAR(ours[k], want[k], std::max(1.5, 0.01 * want[k])) << "run " << k;
}

// CSW (run-length pulses at a sample rate of its own), which tape2wav does not read.
TEST(TzxSamples, CswPulsesKeepTheirTimeOnTheTapesClock) {
    Image t;
    // 35,000 CSW samples a second: a CSW sample is 100 T-states, here one sample of ours.
    t.u8(0x18).u32(10 + 6).u16(0).u24(35000).u8(1).u32(2).bytes({3, 0, 2, 0, 0, 0});
    SquareWave w(t.b, 35000);
    const float H = tzx::AMPLITUDE, L = -tzx::AMPLITUDE;
    EXPECT_EQ(all_samples(w), (std::vector<float>{H, H, H, L, L}));
}

struct Damage {
    const char* what;
    std::vector<uint8_t> image;
    const char* says;
};

std::vector<Damage> damaged_images() {
    const auto cut = [](std::vector<uint8_t> b, size_t n) {
        b.resize(b.size() - n);
        return b;
    };
    std::vector<Damage> d = {
        {"a header cut short", {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1}, "ends inside the 10-byte TZX header"},
        {"an id no block has", Image{}.tone(1000, 4).u8(0x7F).b, "block 2 (id 0x7f) at byte 15: no TZX block has this id"},
        {"a tone cut short", cut(Image{}.tone(1000, 4).b, 1), "block 1 (pure tone, 0x12) at byte 10: its header"},
        {"a pulse list past the end", cut(Image{}.pulses({100, 200, 300}).b, 2),
         "its list of pulse lengths (6 bytes) runs past the end of the file (4 bytes are left)"},
        {"pure data longer than the file", Image{}.u8(0x14).u16(800).u16(1600).u8(8).u16(0).u24(0xFFFFFF).u8(1).b,
         "its data (16,777,215 bytes) runs past the end"},
        {"a last byte of 9 bits", Image{}.u8(0x14).u16(800).u16(1600).u8(9).u16(0).u24(1).u8(1).b,
         "its last byte holds 9 bits (1 to 8 are possible)"},
        {"samples of no length", Image{}.u8(0x15).u16(0).u16(0).u8(8).u24(1).u8(0xF0).b,
         "its samples last 0 T-states each"},
        {"a CSW pulse count that is wrong", Image{}.u8(0x18).u32(12).u16(0).u24(44100).u8(1).u32(5).bytes({9, 9}).b,
         "it says it holds 5 pulses, its data hold 2"},
        {"a CSW length cut off", Image{}.u8(0x18).u32(12).u16(0).u24(44100).u8(1).u32(1).bytes({0, 9}).b,
         "its last pulse length is cut off"},
        {"compressed CSW", Image{}.u8(0x18).u32(10).u16(0).u24(44100).u8(2).u32(0).b, "compressed (Z-RLE)"},
        {"a level of 2", Image{}.u8(0x2B).u32(1).u8(2).b, "it sets the level 2"},
        {"a loop of no repetitions", Image{}.u8(0x24).u16(0).tone(100, 1).u8(0x25).b, "repeats its blocks 0 times"},
        {"a loop in a loop", Image{}.u8(0x24).u16(2).u8(0x24).u16(2).b, "a loop starts inside the loop of block 1"},
        {"a loop that never ends", Image{}.u8(0x24).u16(2).tone(100, 1).b, "the loop never ends"},
        {"a loop end alone", Image{}.tone(100, 1).u8(0x25).b, "a loop ends that never started"},
        {"a jump", Image{}.u8(0x23).u16(0).b, "jumps between blocks"},
        {"a generalized data block", Image{}.u8(0x19).u32(0).b, "does not play this kind of block"},
        {"nothing to play", Image{}.u8(0x30).u8(1).u8('x').b, "holds no signal"},
        // A few bytes announcing years of tone: 65,535 x 65,535 T-states is 20 minutes a block.
        {"years of tone", Image{}.u8(0x24).u16(0xFFFF).tone(0xFFFF, 0xFFFF).u8(0x25).b,
         "plays for more than 3 hours (by block 3 (loop end, 0x25) at byte 18)"},
    };
    // Pulses of no length, repeated: no time passes, but there is no end to the work.
    Image empty;
    empty.u8(0x24).u16(0xFFFF);
    for (int k = 0; k < 200; ++k) empty.pulses(std::vector<unsigned>(255, 0));
    empty.u8(0x25);
    d.push_back({"endless empty pulses", empty.b, "more than 2000000000 pulses and samples"});
    return d;
}

TEST(TzxDamage, RefusedWithTheBlockAndTheFaultNamed) {
    for (const Damage& d : damaged_images()) {
        SCOPED_TRACE(d.what);
        const auto started = std::chrono::steady_clock::now();
        try {
            SquareWave w(d.image, 44100);
            ADD_FAILURE() << "read";
        } catch (const TzxError& e) {
            EXPECT_NE(std::string(e.what()).find(d.says), std::string::npos) << e.what();
        }
        EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(2));
    }
}

// Through the input every reading opens: the reason as a recording's, and
// a file too large for any tape refused before it is read.
TEST(TzxDamage, TheRecordingReaderSaysWhatIsWrong) {
    WorkFolder dir;
    write_bytes("cut.tzx", damaged_images()[3].image);
    try {
        audio::SoundReader r("cut.tzx");
        ADD_FAILURE() << "opened";
    } catch (const audio::AudioError& e) {
        EXPECT_EQ(std::string(e.what()).rfind("a damaged TZX tape image: block 1 (pulse sequence, 0x13)", 0), 0u)
            << e.what();
    }
    // A sparse file: the signature, then nothing for 65 MB.
    write_bytes("huge.tzx", Image{}.b);
    ASSERT_EQ(run_command("truncate -s 65M huge.tzx").status, 0);
    try {
        audio::SoundReader r("huge.tzx");
        ADD_FAILURE() << "opened";
    } catch (const audio::AudioError& e) {
        EXPECT_NE(std::string(e.what()).find("larger than any tape (at most 64 MB are read)"), std::string::npos)
            << e.what();
    }
}

}  // namespace
}  // namespace tarnu::kit::test
