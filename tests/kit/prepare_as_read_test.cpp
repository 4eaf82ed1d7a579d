// prepare's recording for tarnu as convert reads the recording: each tape
// file drawn by the reading that reads it best, the rest by the first one.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include <sndfile.h>

#include "archive/convert_recording.hpp"
#include "archive/prepare_as_read.hpp"
#include "archive/readings/reading.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/known_data.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {
namespace fs = std::filesystem;

std::vector<float> bundled(const std::string& name) {
    const audio::Recording rec = audio::read_recording(data_path(name));
    return audio::resample(rec.samples, rec.rate, 44100.0);
}

void write_float(const std::string& path, const std::vector<float>& x) {
    auto f = degrade::create_sound(path, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    ASSERT_TRUE(f) << path;
    sf_writef_float(f.get(), x.data(), static_cast<sf_count_t>(x.size()));
}

std::vector<uint8_t> samples_of(const std::string& wav) {
    const std::vector<uint8_t> bytes = read_bytes(wav);
    return {bytes.begin() + std::min<std::ptrdiff_t>(44, static_cast<std::ptrdiff_t>(bytes.size())), bytes.end()};
}

// The first reading's canonical samples of the whole recording.
std::vector<uint8_t> first_reading(const std::string& path) {
    audio::PrepareOptions o;
    o.condition = archive::convert_readings().front().condition;
    return audio::prepare(path, o).samples;
}

// A real cassette through a deck's narrow band: the first reading misses
// most of its records, the careful one reads them all.
std::vector<float> banded(const std::string& name) {
    std::vector<float> x = bundled(name);
    degrade::one_pole_band(x, 150, 3000);
    return x;
}

TEST(PrepareAsRead, EachTapeFileIsDrawnByTheReadingThatReadsIt) {
    WorkFolder work;
    // A clean tape file, then a worn one, six seconds apart (tarnu passes
    // over four after it saves a file).
    const std::vector<float> clean = bundled("data-3rec.square-a.wav"), worn = banded("tape-math-functions.wav");
    std::vector<float> side = clean;
    side.insert(side.end(), 6 * 44100, 0.0f);
    side.insert(side.end(), worn.begin(), worn.end());
    write_float("side.wav", side);
    write_float("worn.wav", worn);

    const archive::PreparedAsRead p = archive::prepare_as_read("side.wav", "side-out.wav", {});
    ASSERT_EQ(p.readings.size(), 2u);
    EXPECT_EQ(p.readings[0], "filtered");
    EXPECT_EQ(p.readings[1], "careful");
    const std::vector<uint8_t> out = samples_of("side-out.wav");
    EXPECT_EQ(static_cast<int64_t>(out.size()), p.file.samples);

    // tarnu reads both tape files whole from it; from the first reading
    // alone, the worn one not.
    const DecodeReport as_read = decode_samples(out);
    ASSERT_EQ(as_read.files.size(), 2u);
    EXPECT_EQ(as_read.files[0], known_data(data_path("data-3rec.square-a.wav")).data);
    const auto math = known_data(data_path("tape-math-functions.wav"));
    ASSERT_GE(as_read.files[1].size(), math.data.size());
    EXPECT_TRUE(std::equal(math.data.begin(), math.data.end(), as_read.files[1].begin()));
    EXPECT_EQ(as_read.records_good, as_read.records);
    const std::vector<uint8_t> first = first_reading("side.wav");
    EXPECT_LT(decode_samples(first).records_good, as_read.records_good);

    // Up to the seam in the worn file's leader it is the first reading's
    // signal, sample for sample.
    const size_t seam = clean.size() + 6 * 44100;
    ASSERT_GE(first.size(), seam);
    ASSERT_GE(out.size(), seam);
    EXPECT_TRUE(std::equal(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(seam), out.begin()));
}

// A stereo recording of a mono tape whose stronger channel lost every
// other record in both copies: the tape file is drawn from the other channel.
TEST(PrepareAsRead, ATapeFileIsDrawnFromTheChannelThatHoldsIt) {
    WorkFolder work;
    const std::vector<float> tape = bundled("tape-math-functions.wav");
    std::vector<float> loud = tape;
    const auto places = degrade::record_places_found(tape, 30, 30);
    for (size_t r = 0; r < places.size(); r += 2) degrade::dual_dropouts(loud, {places[r]}, 20.0);
    std::vector<float> both(2 * tape.size());
    for (size_t i = 0; i < tape.size(); ++i) {
        both[2 * i] = std::clamp(1.2f * loud[i], -1.0f, 1.0f);
        both[2 * i + 1] = 0.8f * tape[i];
    }
    {
        auto f = degrade::create_sound("stereo.wav", 44100, 2, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
        ASSERT_TRUE(f);
        sf_writef_float(f.get(), both.data(), static_cast<sf_count_t>(tape.size()));
    }
    const archive::PreparedAsRead p = archive::prepare_as_read("stereo.wav", "out.wav", {});
    ASSERT_EQ(p.readings.size(), 1u);
    EXPECT_EQ(p.readings[0], "filtered, channel 2");
    const DecodeReport r = decode_samples(samples_of("out.wav"));
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.records_good, r.records);
    EXPECT_EQ(r.records, 33);
}

TEST(PrepareAsRead, ACleanRecordingIsTheFirstReadingsSignal) {
    const std::string path = data_path("tape-slalom.wav");
    WorkFolder work;
    const archive::PreparedAsRead p = archive::prepare_as_read(path, "out.wav", {});
    EXPECT_EQ(p.readings, std::vector<std::string>{"filtered"});
    EXPECT_EQ(samples_of("out.wav"), first_reading(path));
}

TEST(PrepareAsRead, SilenceWritesNothing) {
    WorkFolder work;
    write_float("silence.wav", std::vector<float>(44100 * 3, 0.0f));
    EXPECT_THROW(archive::prepare_as_read("silence.wav", "out.wav", {}), audio::AudioError);
    EXPECT_FALSE(fs::exists("out.wav"));
}

}  // namespace
}  // namespace tarnu::kit::test
