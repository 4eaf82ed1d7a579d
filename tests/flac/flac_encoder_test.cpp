// The encoder's streams decoded by libsndfile (sample for sample what went
// in) and tested by the reference decoder, flac -t, which also checks
// every frame's CRCs and the MD5 of the whole against the header's.
#include "flac/flac_encoder.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using tarnu::flac::Encoder;

struct Memory {
    const std::vector<uint8_t>& bytes;
    sf_count_t at = 0;
};

sf_count_t mem_length(void* m) { return static_cast<sf_count_t>(static_cast<Memory*>(m)->bytes.size()); }
sf_count_t mem_seek(sf_count_t off, int whence, void* p) {
    auto* m = static_cast<Memory*>(p);
    const sf_count_t base = whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->at : mem_length(p);
    m->at = std::clamp<sf_count_t>(base + off, 0, mem_length(p));
    return m->at;
}
sf_count_t mem_read(void* out, sf_count_t n, void* p) {
    auto* m = static_cast<Memory*>(p);
    const sf_count_t got = std::min(n, mem_length(p) - m->at);
    std::memcpy(out, m->bytes.data() + m->at, static_cast<size_t>(got));
    m->at += got;
    return got;
}
sf_count_t mem_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t mem_tell(void* p) { return static_cast<Memory*>(p)->at; }

struct Decoded {
    SF_INFO info{};
    std::vector<int16_t> samples;
};

Decoded decode(const std::vector<uint8_t>& bytes) {
    Memory m{bytes};
    SF_VIRTUAL_IO io{mem_length, mem_seek, mem_read, mem_write, mem_tell};
    Decoded d;
    SNDFILE* f = sf_open_virtual(&io, SFM_READ, &d.info, &m);
    if (!f) throw std::runtime_error(std::string("libsndfile cannot open the stream: ") + sf_strerror(nullptr));
    d.samples.resize(static_cast<size_t>(d.info.frames * d.info.channels));
    const sf_count_t got = sf_readf_short(f, d.samples.data(), d.info.frames);
    sf_close(f);
    d.samples.resize(static_cast<size_t>(got * d.info.channels));
    return d;
}

// The whole stream as a file holds it: the complete header, then the frames.
std::vector<uint8_t> encode(int rate, int channels, const std::vector<int16_t>& samples, size_t piece_frames) {
    Encoder e(rate, channels);
    std::vector<uint8_t> frames;
    const size_t piece = piece_frames * static_cast<size_t>(channels);
    for (size_t at = 0; at < samples.size(); at += piece)
        e.push(std::span(samples).subspan(at, std::min(piece, samples.size() - at)), frames);
    e.finish(frames);
    EXPECT_EQ(e.frames(), samples.size() / static_cast<size_t>(channels));
    std::vector<uint8_t> stream = e.header();
    EXPECT_EQ(stream.size(), Encoder::HEADER_BYTES);
    stream.insert(stream.end(), frames.begin(), frames.end());
    return stream;
}

bool have_reference_decoder() { return std::system("flac --version >/dev/null 2>&1") == 0; }

// flac -t's verdict on the stream: true when it decodes it without a fault
// and the MD5 of what it decoded is the header's.
bool reference_accepts(const std::vector<uint8_t>& stream, const std::string& name) {
    const auto file = std::filesystem::temp_directory_path() / ("tarnu-flac-test-" + std::to_string(::getpid()) + "-" + name + ".flac");
    FILE* f = std::fopen(file.c_str(), "wb");
    EXPECT_NE(f, nullptr);
    std::fwrite(stream.data(), 1, stream.size(), f);
    std::fclose(f);
    const std::string cmd = "flac -t -s -w '" + file.string() + "' 2>/dev/null";
    const bool ok = std::system(cmd.c_str()) == 0;
    std::filesystem::remove(file);
    return ok;
}

// Signals that take each form: silence the constant, smooth and square
// waves the fixed predictors, noise verbatim, full-scale alternation the
// largest residuals a predictor can give.
int16_t silence(size_t, int) { return 0; }
int16_t sine(size_t i, int c) { return static_cast<int16_t>(std::lround(20000 * std::sin(0.17 * static_cast<double>(i) + c))); }
int16_t square(size_t i, int c) { return ((i / (c == 0 ? 16 : 32)) % 2) ? 30000 : -30000; }
int16_t noise(size_t i, int c) {
    uint32_t x = static_cast<uint32_t>(i * 2654435761u + static_cast<uint32_t>(c) * 40503u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return static_cast<int16_t>(x & 0xffff);
}
int16_t extremes(size_t i, int c) { return ((i + static_cast<size_t>(c)) % 2) ? 32767 : -32768; }
// A different signal on each channel, the last one held at one value.
int16_t mixed(size_t i, int c) {
    switch (c % 4) {
        case 0: return sine(i, c);
        case 1: return noise(i, c);
        case 2: return square(i, c);
        default: return -1234;
    }
}

struct Case {
    const char* name;
    int channels, rate;
    size_t frames, piece;
    int16_t (*signal)(size_t, int);
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class FlacStream : public ::testing::TestWithParam<Case> {};

TEST_P(FlacStream, DecodesToExactlyTheSamplesEncoded) {
    const Case& c = GetParam();
    std::vector<int16_t> samples(c.frames * static_cast<size_t>(c.channels));
    for (size_t i = 0; i < c.frames; ++i)
        for (int ch = 0; ch < c.channels; ++ch) samples[i * static_cast<size_t>(c.channels) + static_cast<size_t>(ch)] = c.signal(i, ch);
    const std::vector<uint8_t> stream = encode(c.rate, c.channels, samples, c.piece);
    const Decoded d = decode(stream);
    EXPECT_EQ(d.info.channels, c.channels);
    EXPECT_EQ(d.info.samplerate, c.rate);
    EXPECT_EQ(d.info.frames, static_cast<sf_count_t>(c.frames));
    EXPECT_EQ(d.info.format, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    ASSERT_EQ(d.samples.size(), samples.size());
    size_t differ = 0;
    for (size_t i = 0; i < samples.size(); ++i) differ += d.samples[i] != samples[i];
    EXPECT_EQ(differ, 0u) << "samples decoded differently";
    if (have_reference_decoder()) {
        EXPECT_TRUE(reference_accepts(stream, c.name)) << "flac -t rejects the stream";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Flac, FlacStream,
    ::testing::ValuesIn(std::vector<Case>{
        {"one_frame", 1, 44100, 1, 1, sine},
        {"silence", 2, 48000, 3 * Encoder::BLOCK, 1000, silence},
        {"sine_one_block_short", 1, 44100, Encoder::BLOCK - 1, 4096, sine},
        {"sine_one_block", 2, 48000, Encoder::BLOCK, 128, sine},
        {"square_one_over", 2, 96000, Encoder::BLOCK + 1, 333, square},
        {"noise", 2, 44100, 2 * Encoder::BLOCK + 17, 4000, noise},
        {"extremes", 1, 22050, Encoder::BLOCK + 100, 1, extremes},
        {"eight_channels_mixed", 8, 192000, 5 * Encoder::BLOCK + 5, 777, mixed},
        {"three_channels_odd_rate", 3, 11025, 3000, 1, mixed},
        // Past 128 blocks the block's number takes two bytes.
        {"long", 1, 8000, 200 * Encoder::BLOCK + 3, 100000, square},
    }),
    [](const auto& i) { return std::string(i.param.name); });

// A smooth signal costs far fewer bits than verbatim's 16 a sample: the
// predictors and the Rice coding are really used.
TEST(FlacEncoder, CodesASmoothSignalInLessThanHalfTheBytesOfItsSamples) {
    std::vector<int16_t> samples(10 * Encoder::BLOCK);
    for (size_t i = 0; i < samples.size(); ++i) samples[i] = sine(i, 0);
    const std::vector<uint8_t> stream = encode(44100, 1, samples, 4096);
    EXPECT_LT(stream.size(), samples.size());  // bytes against samples: under 8 bits a sample
}

// A real tape recording (8-bit, its samples moved into the high byte as a
// sound card's 16 bits would hold them).
TEST(FlacEncoder, KeepsARealRecordingExactly) {
    SF_INFO info{};
    SNDFILE* f = sf_open(FLAC_TEST_DATA "/tape-slalom.wav", SFM_READ, &info);
    ASSERT_NE(f, nullptr);
    std::vector<int16_t> samples(static_cast<size_t>(info.frames * info.channels));
    sf_readf_short(f, samples.data(), info.frames);
    sf_close(f);
    const std::vector<uint8_t> stream = encode(info.samplerate, info.channels, samples, 512);
    const Decoded d = decode(stream);
    EXPECT_TRUE(d.samples == samples);
    EXPECT_LT(stream.size(), samples.size() * 2);
    if (have_reference_decoder()) {
        EXPECT_TRUE(reference_accepts(stream, "slalom"));
        // The reference decoder does check the MD5: one bit of it changed
        // and the stream is refused.
        std::vector<uint8_t> wrong = stream;
        wrong[Encoder::HEADER_BYTES - 1] ^= 1;
        EXPECT_FALSE(reference_accepts(wrong, "slalom-wrong-md5"));
    }
}

TEST(FlacEncoder, RefusesWhatFlacCannotHold) {
    EXPECT_THROW(Encoder(44100, 0), std::invalid_argument);
    EXPECT_THROW(Encoder(44100, 9), std::invalid_argument);
    EXPECT_THROW(Encoder(0, 2), std::invalid_argument);
    EXPECT_THROW(Encoder(655351, 2), std::invalid_argument);
    Encoder e(44100, 2);
    std::vector<uint8_t> out;
    const int16_t three[3] = {1, 2, 3};
    EXPECT_THROW(e.push(three, out), std::invalid_argument);
}

}  // namespace
