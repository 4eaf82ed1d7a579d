// Records whose two copies are both damaged, rebuilt from both by
// tarnu-kit convert: a worn recording on disk in, its tape file out whole,
// every such record named as rebuilt.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "archive/convert_recording.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/tape_faults.hpp"
#include "tests/kit/json_reader.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {

constexpr int RECORDS = 12;

std::vector<uint8_t> random_data(uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> d(64 * RECORDS);
    for (auto& b : d) b = static_cast<uint8_t>(rng());
    return d;
}

// Every third record (3, 6, 9, 12) loses a stretch of each copy to a
// dropout, of a different length at a different place in each copy; the
// other records are clean. A 16-bit stereo WAV file, the tape on the right.
std::vector<uint8_t> worn_recording(const std::vector<uint8_t>& data, degrade::Kind kind) {
    const synth::TapeImage image = synth::tape_image(data);
    std::vector<int64_t> starts;
    std::vector<float> x = degrade::tape_of_images({image}, kind, 44100.0, 90.0, 1.0, &starts);
    for (int r = 2; r < RECORDS; r += 3) {
        const int64_t copy1 = starts[8 * image.copy_offsets[static_cast<size_t>(2 * r)]];
        const int64_t copy2 = starts[8 * image.copy_offsets[static_cast<size_t>(2 * r + 1)]];
        // Counted in bits from the data mark: copy 1 around byte 13, copy 2 around byte 46.
        degrade::dropout(x, copy1 + (8 + 100 + 7 * r) * 32, 300 + 20 * r, 0.0, 30);
        degrade::dropout(x, copy2 + (8 + 360 + 5 * r) * 32, 500 - 10 * r, 0.0, 40);
    }
    degrade::add_noise(x, 30.0, 5);
    return degrade::wav16_stereo_with_list(std::vector<float>(x.size(), 0.0f), x, 44100);
}

std::string text_of(const std::string& path) {
    const auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

class ConvertRebuild : public ::testing::TestWithParam<degrade::Kind> {};

TEST_P(ConvertRebuild, EveryThirdRecordDamagedInBothCopiesConvertsExactly) {
    WorkFolder dir;
    const auto data = random_data(31 + static_cast<uint32_t>(GetParam()));
    write_bytes("worn.wav", worn_recording(data, GetParam()));

    const Command c = run_command(std::string(KIT_BINARY) + " convert worn.wav --report r.json");
    ASSERT_EQ(c.status, 0) << c.err << c.out;
    EXPECT_NE(c.out.find("records 3, 6, 9, 12 rebuilt from both copies"), std::string::npos) << c.out;
    const auto fiad = read_bytes("worn/worn-01");
    ASSERT_EQ(fiad.size(), 128u + data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), fiad.begin() + 128));
    const Json j = parse_json(text_of("r.json"));
    const Json& file = j["recordings"][0]["tape_files"][0];
    EXPECT_TRUE(file["complete"].boolean);
    const Json& rebuilt = file["rebuilt_records"];
    ASSERT_EQ(rebuilt.items.size(), 4u);
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(rebuilt[i].integer(), static_cast<long>(3 * i + 3));

    // Without the rebuild the same records are bad: both copies really failed.
    archive::EngineOptions plain;
    plain.rebuild = false;
    const archive::RecordingResult without = archive::convert_recording("worn.wav", plain);
    ASSERT_EQ(without.files.size(), 1u);
    EXPECT_FALSE(without.files[0].complete());
    for (const archive::RecordResult& rec : without.files[0].records) {
        const bool damaged = rec.number % 3 == 0;
        EXPECT_EQ(rec.source, damaged ? archive::RecordSource::bad : archive::RecordSource::first_copy)
            << "record " << rec.number;
    }
}

INSTANTIATE_TEST_SUITE_P(Shapes, ConvertRebuild, ::testing::Values(degrade::Kind::Square, degrade::Kind::Spikes),
                         [](const auto& info) { return info.param == degrade::Kind::Square ? "square" : "spikes"; });

}  // namespace
}  // namespace tarnu::kit::test
