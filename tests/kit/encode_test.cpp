// Encoding TI files as tape recordings, and the way back through prepare
// and the converter.
#include <gtest/gtest.h>

#include <algorithm>

#include "fiad/fiad_header.hpp"
#include "kit/encode.hpp"
#include "audio/output/prepare.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"

namespace tarnu::kit::test {
namespace {
using namespace tarnu::audio;

// A FIAD file as the converter writes it for `data` (whole records).
std::vector<uint8_t> fiad_file(const std::string& name, const std::vector<uint8_t>& data) {
    const auto layout = sector_layout(static_cast<double>(data.size() / 64));
    const auto h = fiad_header(name, layout);
    // Made at its full length at once: growing it after the header makes
    // GCC 12 at -O3 warn falsely about the copy.
    std::vector<uint8_t> out(128 + 256 * static_cast<size_t>(layout.sectors), 0);
    std::copy(h.begin(), h.end(), out.begin());
    std::copy(data.begin(), data.end(), out.begin() + 128);
    return out;
}

// A TIFILES file of a PROGRAM of `length` bytes.
std::vector<uint8_t> tifiles_file(const std::vector<uint8_t>& data, bool with_name) {
    const int sectors = static_cast<int>((data.size() + 255) / 256);
    std::vector<uint8_t> out(128 + 256 * static_cast<size_t>(sectors), 0);
    out[0] = 0x07;
    for (int i = 0; i < 7; ++i) out[1 + static_cast<size_t>(i)] = static_cast<uint8_t>("TIFILES"[i]);
    out[8] = static_cast<uint8_t>(sectors >> 8);
    out[9] = static_cast<uint8_t>(sectors);
    out[10] = 0x01;
    out[12] = static_cast<uint8_t>(data.size() % 256);
    if (with_name)
        for (int i = 0; i < 10; ++i) out[16 + static_cast<size_t>(i)] = static_cast<uint8_t>("HELLO     "[i]);
    std::copy(data.begin(), data.end(), out.begin() + 128);
    return out;
}

// The files a recording decodes to, through prepare when asked.
std::vector<std::vector<uint8_t>> decode_wav(const std::vector<uint8_t>& wav, bool prepare) {
    WorkFolder dir;
    write_bytes("enc.wav", wav);
    if (!prepare) return decode_samples({wav.begin() + 44, wav.end()}).files;
    return decode_samples(prepare_recording("enc.wav", 0, ConditionOptions{}).output.samples).files;
}

std::vector<uint8_t> padded(std::vector<uint8_t> data) {
    data.resize((data.size() + 63) / 64 * 64, 0);
    return data;
}

struct Shape {
    const char* name;
    bool square;
    bool prepare;
};

class RoundTrip : public ::testing::TestWithParam<Shape> {};

TEST_P(RoundTrip, FiadFilesComeBackAsTheyWere) {
    const auto a = learn::sample_data(3 * 64, 50), b = learn::sample_data(64, 51);
    EncodeOptions opt;
    opt.square = GetParam().square;
    const auto wav = encode({{"A", fiad_file("A", a)}, {"B", fiad_file("B", b)}}, opt);
    const auto files = decode_wav(wav, GetParam().prepare);
    ASSERT_EQ(files.size(), 2u);
    // The converter writes the FIAD file of the same data: the same file.
    EXPECT_EQ(fiad_file("A", files[0]), fiad_file("A", a));
    EXPECT_EQ(fiad_file("B", files[1]), fiad_file("B", b));
}

INSTANTIATE_TEST_SUITE_P(Kit, RoundTrip,
                         ::testing::Values(Shape{"square_prepared", true, true}, Shape{"canonical_direct", false, false},
                                           Shape{"canonical_prepared", false, true}),
                         [](const auto& i) { return i.param.name; });

TEST(Encode, TifilesAndRawFilesGiveTheirData) {
    const auto prog = learn::sample_data(300, 52), raw = learn::sample_data(100, 53);
    EncodeOptions opt;
    opt.square = false;
    const auto wav = encode({{"T", tifiles_file(prog, true)}, {"R", raw}}, opt);
    const auto files = decode_wav(wav, false);
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], padded(prog));
    EXPECT_EQ(files[1], padded(raw));
}

TEST(Encode, SixteenBitsAtOtherRatesDecodeAfterPrepare) {
    const auto data = learn::sample_data(2 * 64, 54);
    for (uint32_t rate : {22050u, 48000u}) {
        EncodeOptions opt;
        opt.rate = rate;
        opt.bits = 16;
        const auto wav = encode({{"D", data}}, opt);
        EXPECT_EQ(wav[34], 16);
        EXPECT_EQ(wav[24] | (wav[25] << 8) | (wav[26] << 16), static_cast<int>(rate));
        const auto files = decode_wav(wav, true);
        ASSERT_EQ(files.size(), 1u) << rate;
        EXPECT_EQ(files[0], data) << rate;
    }
}

TEST(Encode, FormIsToldFromTheFile) {
    const auto data = learn::sample_data(2 * 64, 55);
    EXPECT_EQ(form_of(fiad_file("X", data), std::nullopt), FileForm::Fiad);
    EXPECT_EQ(form_of(tifiles_file(data, false), std::nullopt), FileForm::Tifiles);
    EXPECT_EQ(form_of(data, std::nullopt), FileForm::Raw);
    // A FIAD-like header whose sectors do not fit the length is raw data.
    auto odd = fiad_file("X", data);
    odd.push_back(0);
    EXPECT_EQ(form_of(odd, std::nullopt), FileForm::Raw);
    EXPECT_EQ(form_of(odd, FileForm::Fiad), FileForm::Fiad);
}

TEST(Encode, RefusesWhatATapeCannotHold) {
    EncodeOptions opt;
    EXPECT_THROW(encode({{"big", std::vector<uint8_t>(255 * 64 + 1, 1)}}, opt), std::runtime_error);
    auto cut = fiad_file("X", learn::sample_data(8 * 64, 56));
    cut.resize(128 + 256);
    opt.form = FileForm::Fiad;
    try {
        encode({{"cut", cut}}, opt);
        FAIL() << "a FIAD file shorter than its header says was encoded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()).rfind("cut: ", 0), 0u) << e.what();
    }
}

}  // namespace
}  // namespace tarnu::kit::test
