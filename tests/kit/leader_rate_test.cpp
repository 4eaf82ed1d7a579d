// The rate a recording really has: the first leader's cells measured at the
// file's own rate, whatever the signal's shape, rate and speed; nothing found
// where no leader is; and a file whose rate field lies read at its leader's
// rate, with a warning, while honest ones (a tape's speed error included)
// are read as their header says.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>
#include <random>

#include "archive/convert/report.hpp"
#include "archive/convert_recording.hpp"
#include "audio/chain/condition.hpp"
#include "audio/input/leader_rate.hpp"
#include "measure/damage/degrade.hpp"
#include "formats/file_form.hpp"
#include "learn/synth_templates.hpp"
#include "tests/kit/kit_support.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {

using namespace tarnu::audio;

std::optional<double> cell_of(const std::vector<float>& x, double rate) {
    audio::MemorySource source(x, rate);
    return leader_cell(source);
}

struct Shape {
    const char* name;
    degrade::Kind kind;
    double rate;
    double speed;     // played this many times as fast
    double noise_db;  // 0: none
};
class LeaderCell : public ::testing::TestWithParam<Shape> {};

// The cell in the file's samples: its rate over the TI's bit rate, over the tape's speed.
TEST_P(LeaderCell, IsMeasuredAtTheFilesOwnRate) {
    const Shape& c = GetParam();
    std::vector<float> x = degrade::tape({learn::sample_data(3 * 64, 7)}, c.kind, c.rate, 90.0, 1.0);
    if (c.speed != 1) x = degrade::speed(x, c.speed);
    if (c.noise_db > 0) degrade::add_noise(x, c.noise_db);
    const std::optional<double> cell = cell_of(x, c.rate);
    ASSERT_TRUE(cell.has_value());
    const double want = c.rate / BIT_RATE / c.speed;
    EXPECT_NEAR(*cell, want, 0.005 * want);
}
INSTANTIATE_TEST_SUITE_P(Kit, LeaderCell,
                         ::testing::ValuesIn(std::vector<Shape>{
                             {"square", degrade::Kind::Square, 44100, 1, 0},
                             {"spikes", degrade::Kind::Spikes, 44100, 1, 0},
                             {"sine_48k", degrade::Kind::Sine, 48000, 1, 0},
                             {"square_8k", degrade::Kind::Square, 8000, 1, 0},
                             {"spikes_96k", degrade::Kind::Spikes, 96000, 1, 0},
                             {"square_5_percent_slow", degrade::Kind::Square, 44100, 0.95, 0},
                             {"sine_5_percent_fast_noisy", degrade::Kind::Sine, 22050, 1.05, 15},
                         }),
                         [](const auto& i) { return i.param.name; });

// The real recordings of tests/data: a leader found on each, and the rate
// it gives within a tape's speed of the header's.
TEST(LeaderCell, RealRecordingsAgreeWithTheirHeaders) {
    for (const char* name : {"tape-slalom.wav", "tape-math-functions.wav", "real-print.wav", "real-print.s16.wav",
                             "data-20rec.sine.wav", "data-3rec.square-c.wav"}) {
        SoundReader reader(data_path(name));
        FileSource source(reader, 1);
        const std::optional<double> cell = leader_cell(source);
        ASSERT_TRUE(cell.has_value()) << name;
        EXPECT_EQ(rate_to_read(reader.info().rate, *cell), reader.info().rate) << name << ": cell " << *cell;
    }
}

// Equal spacings without a data mark after them are no leader: a tone at the
// leader's own frequency, mains hum; nor is noise or silence.
TEST(LeaderCell, NoneWhereNoLeaderIs) {
    constexpr double RATE = 44100;
    const auto tone = [&](double hz, double seconds) {
        std::vector<float> x(static_cast<size_t>(seconds * RATE));
        for (size_t i = 0; i < x.size(); ++i)
            x[i] = std::sin(2 * std::numbers::pi * hz * static_cast<double>(i) / RATE) > 0 ? 0.7f : -0.7f;
        return x;
    };
    EXPECT_FALSE(cell_of(tone(BIT_RATE / 2, 10), RATE));
    std::vector<float> hum(static_cast<size_t>(20 * RATE));
    for (size_t i = 0; i < hum.size(); ++i)
        for (int k = 1; k <= 6; ++k)
            hum[i] += static_cast<float>(0.3 / k * std::sin(2 * std::numbers::pi * 50 * k * static_cast<double>(i) / RATE + k));
    EXPECT_FALSE(cell_of(hum, RATE));
    std::mt19937 random(5);
    std::normal_distribution<float> gauss(0.0f, 0.2f);
    std::vector<float> noise(static_cast<size_t>(10 * RATE));
    for (float& v : noise) v = gauss(random);
    EXPECT_FALSE(cell_of(noise, RATE));
    EXPECT_FALSE(cell_of(std::vector<float>(static_cast<size_t>(RATE), 0.0f), RATE));
    // A tape's blocks alone (the leader cut off): their runs of zero bits are too short.
    std::vector<float> tape = degrade::tape({std::vector<uint8_t>(3 * 64, 0)}, degrade::Kind::Square, RATE, 90.0, 1.0);
    const size_t leader = static_cast<size_t>((0.5 + 768.0 * 8 / BIT_RATE) * RATE);
    EXPECT_FALSE(cell_of({tape.begin() + static_cast<std::ptrdiff_t>(leader), tape.end()}, RATE));
}

struct RateCase {
    double field, cell, read;
};

TEST(RateToRead, TheFieldUnlessNoTapeSpeedExplainsTheBits) {
    const double nominal = 44100 / BIT_RATE;
    const RateCase cases[] = {
        {44100, nominal, 44100},                       // as it should be
        {44100, 31, 44100},                            // a tape 3 % fast
        {44100, nominal * 1.09, 44100},                // 9 % slow: still a tape's speed
        {48000, nominal, 48000},                       // a 44.1 kHz tape called 48 kHz: 8.8 %, read as a fast tape
        {20548, 31, 31 * BIT_RATE},                    // the field lies
        {22050, nominal, 44100},                       // a 44.1 kHz tape called 22.05 kHz
        {96000, nominal, 44100},                       // and called 96 kHz
        {44100, 2, 44100},                             // a rate no recording has: the field stands
        {44100, 1e4, 44100},
    };
    for (const RateCase& c : cases)
        EXPECT_EQ(rate_to_read(c.field, c.cell), c.read) << c.field << " " << c.cell;
}

// A canonical WAV whose header gives another rate (the byte rate with it).
std::vector<uint8_t> with_rate_field(std::vector<uint8_t> wav, uint32_t rate) {
    for (int k = 0; k < 4; ++k) {
        wav[24 + static_cast<size_t>(k)] = static_cast<uint8_t>(rate >> (8 * k));
        wav[28 + static_cast<size_t>(k)] = static_cast<uint8_t>(rate >> (8 * k));
    }
    return wav;
}

// rate20548_data-20rec.wav is data-20rec.square-b.wav with its rate field
// 20548: the same fault on the 3-record recording of the same encoder.
// Read at the leader's rate, every record comes out, and the report warns
// that the field lies; an honest header is read as it is, without a word.
TEST(RateField, ThatLiesIsReadAtTheLeadersRateWithAWarning) {
    WorkFolder dir;
    const auto honest = read_bytes(data_path("data-3rec.square-b.wav"));
    const auto want = read_bytes(data_path("data-3rec.dat"));
    for (const uint32_t field : {20548u, 96000u, 11025u}) {
        const std::string name = "rate" + std::to_string(field) + ".wav";
        write_bytes(name, with_rate_field(honest, field));
        const archive::RecordingResult r = archive::convert_recording(name, {});
        ASSERT_EQ(r.files.size(), 1u) << field;
        EXPECT_TRUE(r.files[0].complete()) << field;
        EXPECT_EQ(r.files[0].data(), want) << field;
        ASSERT_EQ(r.source_notes.size(), 1u) << field;
        EXPECT_EQ(r.source_notes[0].rfind("warning: the file's header gives a rate of ", 0), 0u) << r.source_notes[0];
        EXPECT_NE(r.source_notes[0].find("read at 42,749"), std::string::npos) << r.source_notes[0];  // 31 samples a bit
        archive::RecordingOutcome o;
        o.result = r;
        EXPECT_NE(archive::recording_table(o).find("\n  " + r.source_notes[0] + "\n"), std::string::npos)
            << archive::recording_table(o);
    }
    // A real cassette recording, whose playback moves the first changes of the data mark.
    write_bytes("cassette.wav", with_rate_field(read_bytes(data_path("tape-math-functions.wav")), 11025));
    const archive::RecordingResult cassette = archive::convert_recording("cassette.wav", {});
    ASSERT_EQ(cassette.files.size(), 1u);
    EXPECT_EQ(cassette.files[0].data(),
              formats::tape_data(read_bytes(data_path("tape-math-functions.fiad")), formats::FileForm::Fiad));
    ASSERT_EQ(cassette.source_notes.size(), 1u);
    EXPECT_NE(cassette.source_notes[0].find("read at 44,128"), std::string::npos) << cassette.source_notes[0];
    write_bytes("honest.wav", honest);
    const archive::RecordingResult r = archive::convert_recording("honest.wav", {});
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0].data(), want);
    EXPECT_TRUE(r.source_notes.empty());
}

}  // namespace
}  // namespace tarnu::kit::test
