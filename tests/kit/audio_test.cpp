// Reading recordings: the RIFF size faults of old tools, other formats,
// depths and rates, extra chunks, several channels.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <climits>
#include <cmath>
#include <cstring>

#include "archive/convert_recording.hpp"
#include "audio/input/audio_input.hpp"
#include "measure/damage/degrade.hpp"
#include "audio/output/prepare.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

void set32(std::vector<uint8_t>& v, size_t at, uint32_t x) {
    for (int i = 0; i < 4; ++i) v[at + static_cast<size_t>(i)] = static_cast<uint8_t>(x >> (8 * i));
}

std::vector<uint8_t> tape_wav(const std::vector<uint8_t>& data) {
    return canonical_wav(degrade::to_u8(degrade::tape({data}, degrade::Kind::Square, 44100.0, 90.0, 1.0)));
}

void expect_decodes(const std::string& path, const std::vector<uint8_t>& data, int channel = 0) {
    const Prepared p = prepare_recording(path, channel, ConditionOptions{});
    const DecodeReport r = decode_samples(p.output.samples);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], data);
}

TEST(RiffRepair, WrongRiffSizeIsReadWholeAndSaid) {
    WorkFolder dir;
    const auto data = learn::sample_data(64, 40);
    auto wav = tape_wav(data);
    const size_t samples = wav.size() - 44;
    set32(wav, 4, 98);
    write_bytes("r98.wav", wav);
    const Recording rec = read_recording("r98.wav");
    EXPECT_EQ(rec.samples.size(), samples);
    ASSERT_EQ(rec.repairs.size(), 1u);
    EXPECT_NE(rec.repairs[0].find("RIFF size field says 98"), std::string::npos) << rec.repairs[0];
    expect_decodes("r98.wav", data);
}

TEST(RiffRepair, UnwrittenDataSizeReadsToTheEnd) {
    WorkFolder dir;
    const auto data = learn::sample_data(64, 41);
    auto wav = tape_wav(data);
    const size_t samples = wav.size() - 44;
    set32(wav, 40, 0xFFFFFFFFu);
    set32(wav, 4, 0xFFFFFFFFu);
    write_bytes("stream.wav", wav);
    const Recording rec = read_recording("stream.wav");
    EXPECT_EQ(rec.samples.size(), samples);
    EXPECT_EQ(rec.repairs.size(), 2u);
    expect_decodes("stream.wav", data);
}

TEST(RiffRepair, CutOffFileReadsWhatIsThere) {
    WorkFolder dir;
    auto wav = tape_wav(learn::sample_data(64, 42));
    wav.resize(wav.size() - 1000);
    write_bytes("cut.wav", wav);
    const Recording rec = read_recording("cut.wav");
    EXPECT_EQ(rec.samples.size(), wav.size() - 44);
    ASSERT_FALSE(rec.repairs.empty());
    EXPECT_NE(rec.repairs[0].find("data chunk"), std::string::npos);
}

// What follows the last chunk the file holds whole is left unread, said in
// a note, and the recording is read: a chunk header the file's end cuts
// short once made libsndfile refuse the whole file.
struct Trailing {
    const char* name;
    std::vector<uint8_t> tail;  // after a canonical WAV
    const char* note;           // what the note says; empty: no note
};
class TrailingBytes : public ::testing::TestWithParam<Trailing> {};

TEST_P(TrailingBytes, AreLeftUnreadWithANote) {
    WorkFolder dir;
    const auto data = learn::sample_data(64, 44);
    auto wav = tape_wav(data);
    const size_t samples = wav.size() - 44;
    // The data chunk is of an odd size, its pad byte left off: a chunk after it starts at once.
    ASSERT_EQ(samples % 2, 1u);
    wav.insert(wav.end(), GetParam().tail.begin(), GetParam().tail.end());
    write_bytes("tail.wav", wav);
    const Recording rec = read_recording("tail.wav");
    EXPECT_EQ(rec.samples.size(), samples);
    if (*GetParam().note == 0) {
        EXPECT_TRUE(rec.notes.empty()) << rec.notes.front();
    } else {
        ASSERT_EQ(rec.notes.size(), 1u);
        EXPECT_EQ(rec.notes[0], GetParam().note);
    }
    expect_decodes("tail.wav", data);
}
std::vector<uint8_t> bytes_of(const std::string& s) { return {s.begin(), s.end()}; }
INSTANTIATE_TEST_SUITE_P(
    Kit, TrailingBytes,
    ::testing::ValuesIn(std::vector<Trailing>{
        // The 11 bytes after trailing_partial_chunk.wav's data: a "data" header claiming 16 bytes, 3 there.
        {"data_header_cut_short", bytes_of(std::string("data\x10\0\0\0abc", 11)),
         "the file ends with 11 bytes that are no whole chunk (a \"data\" chunk cut short): left unread"},
        // Bytes that start no chunk: the first one stands where the data chunk's pad byte would.
        {"a_few_bytes", {0x00, 0xFF, 0x13}, "the file ends with 2 bytes that are no whole chunk: left unread"},
        {"unprintable_chunk_header", {1, 2, 3, 4, 0xFF, 0xFF, 0, 0, 9},
         "the file ends with 8 bytes that are no whole chunk: left unread"},
        // Whole chunks of an odd size, with their pad bytes and without them (the data chunk's too).
        {"whole_chunks_padded", bytes_of(std::string("\0LIST\x03\0\0\0abc\0", 13)), ""},
        {"whole_chunks_pads_left_off", bytes_of(std::string("LIST\x03\0\0\0abcLIST\x01\0\0\0x", 20)), ""},
    }),
    [](const auto& i) { return i.param.name; });

// trailing_partial_chunk.wav as found: data-3rec.square-a.wav and those 11
// bytes. The three records are read, the bytes named.
TEST(RiffRepair, RecordingWithAChunkCutShortAfterItsDataIsRead) {
    WorkFolder dir;
    auto wav = read_bytes(data_path("data-3rec.square-a.wav"));
    const std::string tail("data\x10\0\0\0abc", 11);
    wav.insert(wav.end(), tail.begin(), tail.end());
    write_bytes("trailing_partial_chunk.wav", wav);
    const Prepared p = prepare_recording("trailing_partial_chunk.wav", 0, ConditionOptions{});
    ASSERT_EQ(p.input.notes.size(), 1u);
    const DecodeReport r = decode_samples(p.output.samples);
    ASSERT_EQ(r.files.size(), 1u);
    EXPECT_EQ(r.files[0], read_bytes(data_path("data-3rec.dat")));
    // convert reads it so too, and its report says what was left unread.
    const archive::RecordingResult c = archive::convert_recording("trailing_partial_chunk.wav", {});
    EXPECT_EQ(c.error, "");
    ASSERT_EQ(c.files.size(), 1u);
    EXPECT_TRUE(c.files[0].complete());
    EXPECT_EQ(c.source_notes, p.input.notes);
}

TEST(RiffRepair, SoundFileNeedsNoRepair) {
    WorkFolder dir;
    write_bytes("good.wav", tape_wav(learn::sample_data(64, 43)));
    EXPECT_TRUE(read_recording("good.wav").repairs.empty());
}

struct BadFile {
    const char* name;
    std::vector<uint8_t> bytes;
    const char* reason;
};

class UnreadableFile : public ::testing::TestWithParam<BadFile> {};

TEST_P(UnreadableFile, SaysWhy) {
    WorkFolder dir;
    write_bytes("bad", GetParam().bytes);
    try {
        read_recording("bad");
        FAIL() << "read without complaint";
    } catch (const AudioError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().reason), std::string::npos) << e.what();
    }
}

std::vector<uint8_t> without_data_chunk() {
    auto wav = canonical_wav(std::vector<uint8_t>(100, 128));
    wav[36] = 'j';  // "data" becomes "jata": a chunk of unknown kind
    return wav;
}

// 100 KB of samples under a header whose rate no tape recording has: read
// as such, it would be stretched to gigabytes at 44,100 per second.
std::vector<uint8_t> at_rate(uint32_t rate) { return canonical_wav(std::vector<uint8_t>(100000, 128), rate); }

const BadFile BAD_FILES[] = {
    {"empty", {}, "empty"},
    {"rate_1_hz", at_rate(1), "sample rate of 1 per second"},
    {"rate_10_hz", at_rate(10), "sample rate of 10 per second"},
    {"rate_3999_hz", at_rate(3999), "sample rate of 3999 per second"},
    {"rate_2_mhz", at_rate(2000000), "sample rate of 2000000 per second"},
    {"text", std::vector<uint8_t>(200, 'x'), "not a recording in a form that can be read"},
    {"no_data_chunk", without_data_chunk(), "no data chunk"},
};
INSTANTIATE_TEST_SUITE_P(Kit, UnreadableFile, ::testing::ValuesIn(BAD_FILES), [](const auto& i) { return i.param.name; });

TEST(AudioInput, LowestAndHighestRatesAreRead) {
    WorkFolder dir;
    for (const uint32_t rate : {4000u, 1000000u}) {
        write_bytes("edge.wav", canonical_wav(std::vector<uint8_t>(1000, 128), rate));
        EXPECT_EQ(read_recording("edge.wav").rate, rate);
    }
}

// The frame count of a FLAC header is a hint: one that claims 2^36 - 1
// samples is read for what the file holds.
TEST(AudioInput, FlacClaimingEndlessSamplesIsReadForWhatItHolds) {
    WorkFolder dir;
    const auto data = learn::sample_data(64, 46);
    const auto x = degrade::tape({data}, degrade::Kind::Square, 44100.0, 90.0, 1.0);
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
    SNDFILE* s = sf_open("tape.flac", SFM_WRITE, &info);
    ASSERT_NE(s, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(s, x.data(), static_cast<sf_count_t>(x.size())), static_cast<sf_count_t>(x.size()));
    sf_close(s);
    auto flac = read_bytes("tape.flac");
    // fLaC, a block header, then STREAMINFO: the 36-bit total ends its 18th byte.
    ASSERT_EQ(std::string(flac.begin(), flac.begin() + 4), "fLaC");
    ASSERT_EQ(flac[4] & 0x7F, 0);
    flac[21] |= 0x0F;
    for (size_t i = 22; i < 26; ++i) flac[i] = 0xFF;
    write_bytes("endless.flac", flac);
    expect_decodes("endless.flac", data);
}

TEST(AudioInput, MissingFileIsSaid) {
    WorkFolder dir;
    EXPECT_THROW(read_recording("nothing.wav"), AudioError);
}

// 8-, 16- and 24-bit PCM in WAV is scaled by the reader itself, other
// forms by libsndfile: either way the samples are the floats libsndfile
// gives, bit for bit, the extremes included, in blocks of any size, and
// whatever the header's faults or the chunks after the data.
TEST(AudioInput, SamplesAreLibsndfilesOwn) {
    WorkFolder dir;
    enum class Damage { None, ListAfterData, WrongRiffSize, CutOff };
    struct Case {
        int format, channels;
        Damage damage;
    };
    const int WAV = SF_FORMAT_WAV, WAVEX = SF_FORMAT_WAVEX;
    const Case cases[] = {
        {WAV | SF_FORMAT_PCM_U8, 1, Damage::None},          {WAV | SF_FORMAT_PCM_U8, 1, Damage::ListAfterData},
        {WAV | SF_FORMAT_PCM_U8, 3, Damage::CutOff},        {WAV | SF_FORMAT_PCM_16, 3, Damage::WrongRiffSize},
        {WAV | SF_FORMAT_PCM_16, 2, Damage::ListAfterData}, {WAVEX | SF_FORMAT_PCM_16, 3, Damage::None},
        {WAV | SF_FORMAT_PCM_24, 1, Damage::CutOff},        {WAV | SF_FORMAT_PCM_24, 2, Damage::ListAfterData},
        {WAVEX | SF_FORMAT_PCM_24, 3, Damage::WrongRiffSize}, {SF_FORMAT_RF64 | SF_FORMAT_PCM_24, 2, Damage::None},
        {WAV | SF_FORMAT_PCM_16 | SF_ENDIAN_BIG, 2, Damage::None}, {WAV | SF_FORMAT_PCM_24 | SF_ENDIAN_BIG, 1, Damage::None},
        {WAV | SF_FORMAT_FLOAT, 2, Damage::None},           {WAV | SF_FORMAT_PCM_32, 1, Damage::None},
    };
    constexpr size_t FRAMES = 20001;
    for (const Case& c : cases) {
        const auto chans = static_cast<size_t>(c.channels);
        std::vector<int> v(chans * FRAMES);
        for (size_t i = 0; i < v.size(); ++i) v[i] = static_cast<int>(static_cast<uint32_t>(i * 2654435761u));
        v[0] = INT32_MIN;
        v[1 % v.size()] = INT32_MAX;
        SF_INFO info{};
        info.samplerate = 48000;
        info.channels = c.channels;
        info.format = c.format;
        SNDFILE* s = sf_open("pcm.wav", SFM_WRITE, &info);
        ASSERT_NE(s, nullptr) << sf_strerror(nullptr);
        ASSERT_EQ(sf_writef_int(s, v.data(), FRAMES), static_cast<sf_count_t>(FRAMES));
        sf_close(s);
        std::vector<float> want(v.size());
        info = {};
        s = sf_open("pcm.wav", SFM_READ, &info);
        ASSERT_NE(s, nullptr);
        ASSERT_EQ(sf_readf_float(s, want.data(), FRAMES), static_cast<sf_count_t>(FRAMES));
        sf_close(s);

        auto bytes = read_bytes("pcm.wav");
        if (c.damage == Damage::ListAfterData) {
            if (bytes.size() % 2) bytes.push_back(0);
            for (const char ch : std::string("LIST\x04\0\0\0INFO")) bytes.push_back(static_cast<uint8_t>(ch));
            set32(bytes, 4, static_cast<uint32_t>(bytes.size() - 8));
        }
        if (c.damage == Damage::WrongRiffSize) set32(bytes, 4, 1000);
        size_t frames = FRAMES;
        if (c.damage == Damage::CutOff) {
            // Half the data and a part of a frame.
            const size_t frame = bytes.size() / FRAMES;  // the header is smaller than a frame's worth of frames
            frames = FRAMES / 2;
            bytes.resize(bytes.size() - (FRAMES - frames) * frame + 1);
        }
        write_bytes("pcm.wav", bytes);

        SoundReader reader("pcm.wav");
        std::vector<float> got(v.size() + chans * 1000);
        size_t at = 0;
        for (size_t block = 1; const size_t n = reader.read(got.data() + at, block); block = std::min<size_t>(1000, block * 3 + 1))
            at += chans * n;
        ASSERT_EQ(at, frames * chans) << std::hex << c.format;
        EXPECT_EQ(std::memcmp(got.data(), want.data(), at * sizeof(float)), 0) << std::hex << c.format;
        if ((c.format & SF_FORMAT_SUBMASK) != SF_FORMAT_FLOAT) {
            EXPECT_EQ(got[0], -1.0f) << std::hex << c.format;
        }
    }
}

// Formats libsndfile writes, at rates other than 44,100: each is read,
// resampled and decoded.
struct Format {
    const char* name;
    int format;
    int rate;
};

class OtherFormats : public ::testing::TestWithParam<Format> {};

TEST_P(OtherFormats, Decode) {
    WorkFolder dir;
    const auto data = learn::sample_data(64, 44);
    const Format& f = GetParam();
    const auto x = degrade::tape({data}, degrade::Kind::Square, f.rate, 90.0, 1.0);
    SF_INFO info{};
    info.samplerate = f.rate;
    info.channels = 1;
    info.format = f.format;
    SNDFILE* s = sf_open("tape.snd", SFM_WRITE, &info);
    ASSERT_NE(s, nullptr) << sf_strerror(nullptr);
    ASSERT_EQ(sf_writef_float(s, x.data(), static_cast<sf_count_t>(x.size())), static_cast<sf_count_t>(x.size()));
    sf_close(s);
    const Recording rec = read_recording("tape.snd");
    EXPECT_EQ(rec.rate, f.rate);
    expect_decodes("tape.snd", data);
}

const Format FORMATS[] = {
    {"wav_24bit_48k", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 48000},
    {"wav_extensible_float_96k", SF_FORMAT_WAVEX | SF_FORMAT_FLOAT, 96000},
    {"flac_16bit_44k", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 44100},
    {"aiff_16bit_22k", SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 22050},
};
INSTANTIATE_TEST_SUITE_P(Kit, OtherFormats, ::testing::ValuesIn(FORMATS), [](const auto& i) { return i.param.name; });

// 48 kHz 16-bit stereo with a LIST chunk: the tape on the right, mains hum
// and hiss on the left.
class StereoRecording : public ::testing::Test {
protected:
    void SetUp() override {
        const auto tape = degrade::tape({data}, degrade::Kind::Square, 48000.0, 90.0, 1.0);
        std::vector<float> hum(tape.size());
        for (size_t i = 0; i < hum.size(); ++i) hum[i] = static_cast<float>(0.3 * std::sin(i * 2 * 3.14159265 * 50 / 48000));
        degrade::add_noise(hum, 30, 11);
        write_bytes("stereo.wav", degrade::wav16_stereo_with_list(hum, tape, 48000));
    }
    WorkFolder dir;
    std::vector<uint8_t> data = learn::sample_data(2 * 64, 45);
};

TEST_F(StereoRecording, StrongestTapeChannelIsTaken) {
    const Recording rec = read_recording("stereo.wav");
    EXPECT_EQ(rec.channels, 2);
    EXPECT_EQ(rec.channel, 2);
    EXPECT_EQ(rec.rate, 48000);
    EXPECT_TRUE(rec.repairs.empty());
    expect_decodes("stereo.wav", data);
}

TEST_F(StereoRecording, ChannelAskedForIsTaken) {
    EXPECT_EQ(read_recording("stereo.wav", 1).channel, 1);
    const Prepared p = prepare_recording("stereo.wav", 1, ConditionOptions{});
    EXPECT_TRUE(decode_samples(p.output.samples).files.empty());
    EXPECT_THROW(read_recording("stereo.wav", 3), AudioError);
}

TEST(AudioInput, CanonicalFormIsRecognised) {
    WorkFolder dir;
    write_bytes("c.wav", canonical_wav(std::vector<uint8_t>(10, 128)));
    write_bytes("r.wav", canonical_wav(std::vector<uint8_t>(10, 128), 48000));
    EXPECT_TRUE(is_canonical_wav("c.wav"));
    EXPECT_FALSE(is_canonical_wav("r.wav"));
    EXPECT_FALSE(is_canonical_wav("nothing.wav"));
    EXPECT_TRUE(is_canonical_wav(data_path("real-print.wav")));
    EXPECT_FALSE(is_canonical_wav(data_path("real-print.s16.wav")));
}

}  // namespace
}  // namespace tarnu::kit::test
