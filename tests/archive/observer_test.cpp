// What the converter tells an observer, checked against a synthetic tape
// whose every bit is known: the bits read in blocks, where each block
// starts and ends, the header counts and each copy's verdict.
#include <gtest/gtest.h>

#include <algorithm>

#include "app/converter.hpp"
#include "archive/readings/block_log.hpp"
#include "archive/readings/reading.hpp"
#include "audio/chain/condition.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/tape_faults.hpp"
#include "display/console.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu {
namespace {

struct Seen : ConverterObserver {
    int bits_reading = 0, bits = 0;
    std::vector<int64_t> starts, ends;
    std::vector<int> bytes;
    std::vector<std::tuple<int, int, CopyVerdict>> copies;
    int first = -1, second = -1;
    int saves = 0;
    std::vector<float> margins;
    void bit(const BitEvent& e) override {
        ++bits;
        if (e.reading) ++bits_reading;
        if (e.reading) margins.push_back(archive::bit_margin(e));
    }
    void block_started(int64_t p) override { starts.push_back(p); }
    void block_ended(int64_t p) override { ends.push_back(p); }
    void byte(int v, int64_t) override { bytes.push_back(v); }
    void tape_header(int a, int b, int64_t) override { first = a, second = b; }
    void record_copy(int r, int c, CopyVerdict v, int64_t) override { copies.emplace_back(r, c, v); }
    std::optional<SaveAnswer> save(int) override {
        ++saves;
        return SaveAnswer{SaveAnswer::Action::skip, {}};
    }
};

TEST(Observer, EventsMatchATapeOfKnownLayout) {
    constexpr int RECORDS = 3;
    std::vector<uint8_t> data(64 * RECORDS);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7);
    auto image = synth::tape_image(data);
    image.bytes[image.copy_offsets[2] + 5] ^= 0x10;  // record 2, copy 1 fails its checksum
    synth::SignalWriter w;
    w.add_silence(0.5);
    w.add_bytes(image.bytes);
    w.add_silence(1.0);

    MemoryPresenter nobody;
    Console console(nobody);
    auto conv = std::make_unique<Converter>(console);
    conv->settings.screen = false;
    conv->settings.templates = DEFAULT_TEMPLATES;
    Seen seen;
    conv->observer = &seen;
    MemorySource source(w.samples());
    EXPECT_EQ(conv->run_source(source, "tape"), 0);

    // Every block is read through, skipped copies too: the header's two
    // count bytes and 65 bytes after every record block's mark.
    EXPECT_EQ(seen.bits_reading, 16 + 2 * RECORDS * 65 * 8);
    ASSERT_EQ(seen.starts.size(), 1u + 2 * RECORDS);
    ASSERT_EQ(seen.ends.size(), seen.starts.size());
    EXPECT_EQ(seen.bytes.size(), 3u + 2 * RECORDS * 66);
    EXPECT_EQ(seen.first, RECORDS);
    EXPECT_EQ(seen.second, RECORDS);
    EXPECT_EQ(seen.saves, 1);
    // A block starts as its data mark's last bit ends and ends as its last
    // byte's last bit does (the last one, before silence, when its cell
    // reaches the length limit): positions within a third of a bit.
    std::vector<size_t> marks = {image.header_offset};
    marks.insert(marks.end(), image.copy_offsets.begin(), image.copy_offsets.end());
    const double bit_length = 44100.0 / 1379.0;
    for (size_t b = 0; b < marks.size(); ++b) {
        const size_t mark_end = 8 * (marks[b] + 1), last_bit = 8 * (marks[b] + (b == 0 ? 3 : 66)) - 1;
        EXPECT_NEAR(static_cast<double>(seen.starts[b]), static_cast<double>(w.bit_start(mark_end) + 45), bit_length / 3) << b;
        EXPECT_NEAR(static_cast<double>(seen.ends[b]), static_cast<double>(w.bit_start(last_bit) + 45) + bit_length, bit_length / 3) << b;
    }
    using V = CopyVerdict;
    const std::vector<std::tuple<int, int, V>> verdicts = {{1, 1, V::good}, {1, 2, V::skipped}, {2, 1, V::bad},
                                                           {2, 2, V::good}, {3, 1, V::good},    {3, 2, V::skipped}};
    EXPECT_EQ(seen.copies, verdicts);
    // A clean tape: every decision in a block is clear.
    for (float m : seen.margins) EXPECT_GT(m, 0.1f);
}

// Where the signal is lost, no level change closes a cell: the cells there
// run to the length limit, and the block log marks the stretch as a
// dropout. Over no other block does a cell run out.
TEST(Observer, TheBlockLogMarksADropoutWhereTheSignalIsLost) {
    constexpr int RECORDS = 3;
    std::vector<uint8_t> data(64 * RECORDS);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 13 + 5);
    const std::vector<synth::TapeImage> images{synth::tape_image(data)};
    std::vector<int64_t> starts;
    std::vector<float> x = kit::degrade::tape_of_images(images, kit::degrade::Kind::Square, 44100.0, 90.0, 1.0, &starts);
    // 20 ms of nothing from data byte 20 of record 2's first copy.
    const int64_t lost_from = starts[8 * (images[0].copy_offsets[2] + 1 + 20)], lost_to = lost_from + 882;
    kit::degrade::dropout(x, lost_from, lost_to - lost_from, 0.0, 22);
    const auto canonical = audio::condition(x, audio::ConditionOptions{}.read_with(audio::Reading::fast)).samples;
    MemorySource source(canonical);
    const archive::ReadingLog log = archive::read_source(source, "tape");

    ASSERT_EQ(log.files.size(), 1u);
    const archive::RawTapeFile& f = log.files.front();
    ASSERT_EQ(f.blocks.size(), 2u * RECORDS);
    std::vector<archive::Dropout> over;
    for (const archive::Dropout& d : f.dropouts)
        if (std::any_of(f.blocks.begin(), f.blocks.end(), [&](const archive::RawBlock& b) { return d.from < b.end && d.to > b.start; }))
            over.push_back(d);
    ASSERT_EQ(over.size(), 1u);
    // Scan positions count from 45; the timing recovery draws the signal a
    // few samples off the recording, and takes up the clock within a bit or two.
    const double bit = 44100.0 / 1379.0;
    EXPECT_NEAR(static_cast<double>(over[0].from), static_cast<double>(lost_from + 45), 2 * bit);
    EXPECT_NEAR(static_cast<double>(over[0].to), static_cast<double>(lost_to + 45), 3 * bit);
    // Each cell that ran out lasts a few samples more than a bit.
    EXPECT_NEAR(over[0].cells, 882 / (bit + 3), 3);
}

}  // namespace
}  // namespace tarnu
