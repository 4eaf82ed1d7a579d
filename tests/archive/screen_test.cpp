// The engine showing the converter's screen (the browser page does): the
// status screen and the wave display are drawn as tarnu draws them, and
// the tape files are exactly those of a run that shows nothing.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <set>

#include "archive/convert_recording.hpp"
#include "display/console.hpp"

namespace tarnu::archive {
namespace {

// Looks at the screen at every tick, as a presenter that shows it does.
struct Watcher : Presenter {
    int ticks = 0, graphics_ticks = 0;
    bool trace_seen = false, status_seen = false;
    std::string row1, row2, row7;      // as last seen
    std::set<int> totals;              // every count "Total Recs:" showed
    std::optional<std::string> read_line(Console&, bool&) override { return std::nullopt; }
    void tick(const Screen& s) override {
        ++ticks;
        for (int r = 1; r <= Screen::ROWS; ++r)
            if (s.row_text(r).find("Status:") != std::string_view::npos) status_seen = true;
        row1 = std::string(s.row_text(1));
        row2 = std::string(s.row_text(2));
        row7 = std::string(s.row_text(7));
        const std::string row3(s.row_text(3));
        if (const size_t at = row3.find("Total Recs:"); at != std::string::npos)
            totals.insert(std::stoi(row3.substr(at + 11)));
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

// Run from the folder of the recordings, so that the name on row 2 is the
// file's own, as the page gives it.
struct InFolder {
    explicit InFolder(const std::filesystem::path& dir) : was(std::filesystem::current_path()) {
        std::filesystem::current_path(dir);
    }
    ~InFolder() { std::filesystem::current_path(was); }
    std::filesystem::path was;
};

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

TEST(EngineScreen, StatusAndWaveAreShownAndChangeNothing) {
    InFolder here(ARCHIVE_TEST_DATA);
    for (const char* name : {"tape-slalom.wav", "data-20rec.sine.wav", "real-print.s16.wav"}) {
        SCOPED_TRACE(name);
        const RecordingResult plain = convert_recording(name);
        ASSERT_FALSE(plain.files.empty());
        std::set<int> announced;
        for (const auto& f : plain.files) announced.insert(f.count_first);
        for (const bool wave : {false, true}) {
            SCOPED_TRACE(wave ? "with the wave" : "status screen");
            Watcher watcher;
            EngineOptions options;
            options.screen = &watcher;
            options.wave = wave;
            expect_same_files(convert_recording(name, options), plain);
            EXPECT_GT(watcher.ticks, 0);
            EXPECT_TRUE(watcher.status_seen);
            EXPECT_EQ(watcher.graphics_ticks > 0, wave);
            EXPECT_EQ(watcher.trace_seen, wave);
            // Rows 1 and 2 as tarnu shows them for a file, the size in
            // canonical samples (an 8-bit mono 44,100 Hz WAV: its data).
            EXPECT_EQ(rtrim(watcher.row1.substr(57)), "Tarnu Version 0.5 Beta");
            EXPECT_EQ(rtrim(watcher.row1.substr(0, 57)), "");
            const std::string file = "File:" + std::string(name) + "  Size:";
            EXPECT_EQ(watcher.row2.substr(0, file.size()), file) << watcher.row2;
            if (std::string(name) == "tape-slalom.wav") {
                const auto samples = std::filesystem::file_size(name) - 44;
                char hex[16];
                std::snprintf(hex, sizeof hex, "%08llX", static_cast<unsigned long long>(samples));
                EXPECT_EQ(rtrim(watcher.row2), file + " " + std::to_string((samples + 512) / 1024) + " Kb /" + hex + " Hex");
            }
            // The rule under the status on the text screen only.
            EXPECT_EQ(rtrim(watcher.row7), wave ? "" : std::string(79, '-'));
            // The count the header gave, not the most the engine reads on to.
            EXPECT_FALSE(watcher.totals.empty());
            for (int t : watcher.totals) EXPECT_EQ(announced.count(t), 1u) << "Total Recs: " << t;
        }
    }
}

}  // namespace
}  // namespace tarnu::archive
