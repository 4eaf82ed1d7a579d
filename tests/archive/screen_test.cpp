// The engine showing the converter's screen (the browser page does): the
// status screen and the wave display are drawn as tarnu draws them, and
// the tape files are exactly those of a run that shows nothing.
#include <gtest/gtest.h>

#include <filesystem>

#include "archive/convert_recording.hpp"
#include "display/console.hpp"

namespace tarnu::archive {
namespace {

// Looks at the screen at every tick, as a presenter that shows it does.
struct Watcher : Presenter {
    int ticks = 0, graphics_ticks = 0;
    bool trace_seen = false, status_seen = false;
    std::optional<std::string> read_line(Console&, bool&) override { return std::nullopt; }
    void tick(const Screen& s) override {
        ++ticks;
        for (int r = 1; r <= Screen::ROWS; ++r)
            if (s.row_text(r).find("Status:") != std::string_view::npos) status_seen = true;
        if (!s.graphics()) return;
        ++graphics_ticks;
        const auto& px = s.frame().pixels();
        // The trace is drawn in green in the band between the frame lines.
        for (int y = 93; y < 349 && !trace_seen; ++y)
            for (int x = 0; x < Framebuffer::W; ++x)
                if (px[static_cast<size_t>(y) * Framebuffer::W + x] == 2) trace_seen = true;
    }
};

void expect_same_files(const RecordingResult& a, const RecordingResult& b) {
    ASSERT_EQ(a.error, b.error);
    ASSERT_EQ(a.files.size(), b.files.size());
    EXPECT_EQ(a.samples, b.samples);
    for (size_t i = 0; i < a.files.size(); ++i) {
        EXPECT_EQ(a.files[i].data(), b.files[i].data()) << "tape file " << i + 1;
        ASSERT_EQ(a.files[i].records.size(), b.files[i].records.size());
        for (size_t k = 0; k < a.files[i].records.size(); ++k)
            EXPECT_EQ(a.files[i].records[k].source, b.files[i].records[k].source) << "record " << k + 1;
    }
}

TEST(EngineScreen, StatusAndWaveAreShownAndChangeNothing) {
    for (const char* name : {"tape-slalom.wav", "data-20rec.sine.wav", "real-print.s16.wav"}) {
        SCOPED_TRACE(name);
        const std::string path = (std::filesystem::path(ARCHIVE_TEST_DATA) / name).string();
        const RecordingResult plain = convert_recording(path);
        ASSERT_FALSE(plain.files.empty());
        for (const bool wave : {false, true}) {
            SCOPED_TRACE(wave ? "with the wave" : "status screen");
            Watcher watcher;
            EngineOptions options;
            options.screen = &watcher;
            options.wave = wave;
            expect_same_files(convert_recording(path, options), plain);
            EXPECT_GT(watcher.ticks, 0);
            EXPECT_TRUE(watcher.status_seen);
            EXPECT_EQ(watcher.graphics_ticks > 0, wave);
            EXPECT_EQ(watcher.trace_seen, wave);
        }
    }
}

}  // namespace
}  // namespace tarnu::archive
