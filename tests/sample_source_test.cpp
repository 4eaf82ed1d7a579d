// A recording read from a pull source: the header reads as zeros, the
// samples follow, a look ahead of a few seconds and a return behind it are
// served, and reading past the last sample says so.
#include <gtest/gtest.h>

#include "app/converter.hpp"
#include "tests/support.hpp"
#include "synth/tape_synth.hpp"
#include "wav/byte_file.hpp"

namespace tarnu {
namespace {

// Hands out its samples in small, uneven pieces, as a signal chain does.
class Trickle : public SampleSource {
public:
    explicit Trickle(size_t n) : n_(n) {}
    size_t pull(std::span<uint8_t> out) override {
        const size_t k = std::min({out.size(), n_ - next_, 1000 + next_ % 777});
        for (size_t i = 0; i < k; ++i) out[i] = value(next_ + i);
        next_ += k;
        return k;
    }
    static uint8_t value(size_t i) { return static_cast<uint8_t>(i * 7 + i / 256); }

private:
    size_t n_, next_ = 0;
};

TEST(SampleSource, ReadForwardsWithALookAheadAndBack) {
    const size_t n = 3'000'000;
    Trickle source(n);
    ByteFile f;
    f.open_source(source, "chain");
    EXPECT_TRUE(f.is_open());
    EXPECT_EQ(f.path(), "chain");
    for (int64_t off = 0; off < 44; ++off) EXPECT_EQ(f.at(off), 0);
    EXPECT_EQ(f.at(44), Trickle::value(0));
    EXPECT_EQ(f.at(44 + 1000), Trickle::value(1000));
    // Four seconds ahead, then back to just after where the scan stood.
    EXPECT_EQ(f.at(44 + 1000 + 176'400), Trickle::value(1000 + 176'400));
    EXPECT_EQ(f.at(44 + 1001), Trickle::value(1001));
    int64_t count = 0;
    const uint8_t* p = f.span(44 + 2000, count);
    ASSERT_NE(p, nullptr);
    ASSERT_GT(count, 0);
    EXPECT_EQ(p[0], Trickle::value(2000));
    // Far on, the start is gone; the last sample is there, the next is not.
    EXPECT_EQ(f.at(44 + static_cast<int64_t>(n) - 1), Trickle::value(n - 1));
    EXPECT_EQ(f.at(44 + 1001), 0);
    try {
        f.at(44 + static_cast<int64_t>(n));
        FAIL() << "read past the end";
    } catch (const SourceEnded& end) {
        EXPECT_EQ(end.offset, 44 + static_cast<int64_t>(n));
    }
}

TEST(SampleSource, AnEmptySourceEndsAtOnce) {
    std::vector<uint8_t> none;
    MemorySource source(none);
    ByteFile f;
    f.open_source(source, "empty");
    EXPECT_EQ(f.at(43), 0);
    EXPECT_THROW(f.at(44), SourceEnded);
}

}  // namespace
}  // namespace tarnu

namespace tarnu {
namespace {

// The skip after a save looks ahead for the next leader; a recording read
// from a source gets the same look, so a tape file half a second after the
// last is read from a source as from a file (a full skip would leave too
// little of its leader).
TEST(SampleSource, SkipAfterASaveStopsAtTheNextLeaderAsInAFile) {
    const std::vector<uint8_t> a(64, 1), b(128, 2);
    const auto samples = synth::recording({a, b}, {}, 0.5);
    struct Names : ConverterObserver {
        int n = 0;
        std::optional<SaveAnswer> save(int) override { return SaveAnswer{SaveAnswer::Action::write, "S" + std::to_string(++n)}; }
    } names;
    test::ScratchDir dir;
    MemoryPresenter presenter;
    Console console(presenter);
    Converter conv(console);
    conv.observer = &names;
    conv.settings.templates = DEFAULT_TEMPLATES;
    MemorySource source(samples);
    EXPECT_EQ(conv.run_source(source, "tape.wav"), 0);
    EXPECT_EQ(names.n, 2);
    EXPECT_EQ(test::read_bytes("S2"), test::expected_fiad("S2", b));
}

}  // namespace
}  // namespace tarnu
