// The recording's map as a picture (convert --map): each stretch in its
// channel's band in its kind's colour, each record's cell in its level's,
// a legend in the report's words, a size bounded for any recording, and the
// file written beside the outputs only when asked, by the output rule.
#include <gtest/gtest.h>

#include <filesystem>
#include <limits>

#include "archive/convert/map_output.hpp"
#include "archive/convert/map_picture.hpp"
#include "archive/convert/record_places.hpp"
#include "archive/convert/report.hpp"
#include "archive/readings/decode_model.hpp"
#include "display/png.hpp"
#include "tests/kit/json_reader.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::archive {
namespace {

namespace fs = std::filesystem;
using kit::test::data_path;
using kit::test::Json;
using kit::test::parse_json;
using kit::test::read_bytes;

constexpr int64_t S = 44100;  // samples a second

bool same(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }
Rgb colour_at(const IndexedImage& image, int x, int y) { return image.colours.at(image.at(x, y)); }

// The colour in the middle of the stretches' (or the records') strip of
// `band` at `sample`.
Rgb stretch_at(const IndexedImage& image, const MapGeometry& g, int band, int64_t sample) {
    return colour_at(image, g.left() + g.x_of(sample), g.stretches_top(g.row_of(sample), band) + MapGeometry::STRIP / 2);
}
Rgb record_at(const IndexedImage& image, const MapGeometry& g, int band, int64_t sample) {
    return colour_at(image, g.left() + g.x_of(sample), g.records_top(g.row_of(sample), band) + MapGeometry::STRIP / 2);
}

int count_of(const IndexedImage& image, const Rgb& c, int from_row, int to_row) {
    int n = 0;
    for (int y = from_row; y < to_row; ++y)
        for (int x = 0; x < image.width; ++x) n += same(colour_at(image, x, y), c);
    return n;
}

// Whether `word`, drawn as the picture draws text, stands anywhere in rows
// [from_row, to_row): every pixel of its glyphs' boxes as drawn alone.
bool shows_text(const IndexedImage& image, const std::string& word, int from_row, int to_row) {
    IndexedImage alone(text_width(word), 14, {paper_colour(), text_colour()}, 0);
    alone.text(0, 0, word, 1);
    for (int y = from_row; y + 14 <= to_row; ++y)
        for (int x = 0; x + alone.width <= image.width; ++x) {
            bool all = true;
            for (int dy = 0; dy < 14 && all; ++dy)
                for (int dx = 0; dx < alone.width && all; ++dx)
                    all = same(colour_at(image, x + dx, y + dy), alone.at(dx, dy) ? text_colour() : paper_colour());
            if (all) return true;
        }
    return false;
}

MapStretch stretch(StretchKind kind, double from, double to, int channel = 1, int file = 0, bool settled = false) {
    return {kind, static_cast<int64_t>(from * S), static_cast<int64_t>(to * S), channel, file, settled};
}

// Two channels of 60 s: channel 1 holds every kind of stretch, two tape
// files (the first settled, the second in doubt); channel 2 other sound,
// then a leader.
RecordingResult two_channels() {
    RecordingResult r;
    r.samples = 60 * S;
    r.seconds = 60;
    r.channels = 2;
    r.map = {stretch(StretchKind::silence, 0, 4),          stretch(StretchKind::leader, 4, 8, 1, 1),
             stretch(StretchKind::header, 8, 9, 1, 1),      stretch(StretchKind::blocks, 9, 20, 1, 1, true),
             stretch(StretchKind::leader, 20, 24, 1, 2),    stretch(StretchKind::header, 24, 25, 1, 2),
             stretch(StretchKind::blocks, 25, 34, 1, 2),    stretch(StretchKind::unread_signal, 34, 44),
             stretch(StretchKind::other_sound, 44, 54),     stretch(StretchKind::silence, 54, 60),
             stretch(StretchKind::other_sound, 0, 30, 2),   stretch(StretchKind::leader, 30, 60, 2, 3)};
    return r;
}

TEST(ConvertMap, EachStretchInItsChannelsBandInItsKindsColour) {
    const RecordingResult r = two_channels();
    const IndexedImage image = map_picture(r, "two.wav");
    const MapGeometry g(r);
    ASSERT_EQ(g.bands(), (std::vector<int>{1, 2}));
    for (const MapStretch& s : r.map) {
        SCOPED_TRACE(stretch_name(s.kind, s.settled) + " on channel " + std::to_string(s.channel) + " from " +
                     std::to_string(s.from / S) + " s");
        const int band = s.channel - 1;
        EXPECT_TRUE(same(stretch_at(image, g, band, (s.from + s.to) / 2), stretch_colour(s.kind, s.settled)));
    }
    // Every kind, and blocks settled and in doubt, in a colour of its own.
    std::vector<Rgb> seen;
    for (StretchKind k : {StretchKind::silence, StretchKind::leader, StretchKind::header, StretchKind::unread_signal,
                          StretchKind::other_sound})
        seen.push_back(stretch_colour(k, false));
    seen.push_back(stretch_colour(StretchKind::blocks, true));
    seen.push_back(stretch_colour(StretchKind::blocks, false));
    for (size_t a = 0; a < seen.size(); ++a)
        for (size_t b = a + 1; b < seen.size(); ++b) EXPECT_FALSE(same(seen[a], seen[b])) << a << " " << b;
    // A leader and header that are no tape file's: tape signal no tape
    // file takes up.
    RecordingResult lone = r;
    lone.map[1].tape_file = lone.map[2].tape_file = 0;
    const IndexedImage lone_image = map_picture(lone, "lone.wav");
    for (int64_t at : {6 * S, 8 * S + S / 2})
        EXPECT_TRUE(same(stretch_at(lone_image, g, 0, at), stretch_colour(StretchKind::unread_signal, false)));
    // Time runs along the row: a stretch ending at 34 s and the next one
    // meet at that column, a second either side in their own colours.
    EXPECT_TRUE(same(stretch_at(image, g, 0, 33 * S), stretch_colour(StretchKind::blocks, false)));
    EXPECT_TRUE(same(stretch_at(image, g, 0, 35 * S), stretch_colour(StretchKind::unread_signal, false)));
    EXPECT_NEAR(g.x_of(30 * S), MapGeometry::ROW_PIXELS / 2, 1);

    // One channel: one band, and the picture shorter by it.
    RecordingResult mono = r;
    mono.channels = 1;
    std::erase_if(mono.map, [](const MapStretch& s) { return s.channel == 2; });
    const MapGeometry g1(mono);
    EXPECT_EQ(g1.bands(), std::vector<int>{1});
    EXPECT_LT(map_picture(mono, "mono.wav").height, image.height);
}

// A stretch far too short for a column still shows, over what lies round it.
TEST(ConvertMap, ShortHeaderAndStrayTapeSignalStillShow) {
    RecordingResult r;
    r.samples = 30 * 60 * S;  // half an hour: a column is several seconds
    r.map = {stretch(StretchKind::leader, 0, 600), stretch(StretchKind::header, 600, 600.05, 1, 1),
             stretch(StretchKind::blocks, 600.05, 700, 1, 1, true), stretch(StretchKind::unread_signal, 700, 700.1),
             stretch(StretchKind::silence, 700.1, 1800)};
    const IndexedImage image = map_picture(r, "long.wav");
    const MapGeometry g(r);
    EXPECT_TRUE(same(stretch_at(image, g, 0, 600 * S), stretch_colour(StretchKind::header, false)));
    EXPECT_TRUE(same(stretch_at(image, g, 0, 700 * S), stretch_colour(StretchKind::unread_signal, false)));
}

// Records 1-6 at the nominal spacing, one of each level; record 7 not
// found between found ones; 10 announced, 8 reached.
TapeFileResult file_of_every_level() {
    TapeFileResult f;
    f.number = 1;
    f.start = 2 * S + 45;
    f.records_used = 10;
    const Evidence levels[] = {Evidence::agree, Evidence::one_copy, Evidence::rebuilt, Evidence::conflict,
                               Evidence::bad, Evidence::agree, Evidence::bad, Evidence::agree};
    for (int i = 0; i < 8; ++i) {
        RecordResult rec;
        rec.number = i + 1;
        rec.level = levels[i];
        rec.source = levels[i] == Evidence::bad ? RecordSource::bad : RecordSource::first_copy;
        rec.position = 10 * S + 45 + i * NOMINAL_RECORD_SPACING;
        f.records.push_back(rec);
    }
    f.records[6].source = RecordSource::missing;
    f.records[6].position = 0;
    return f;
}

TEST(ConvertMap, RecordsAsCellsInTheirLevelsColour) {
    RecordingResult r;
    r.samples = 40 * S;
    r.files.push_back(file_of_every_level());
    const IndexedImage image = map_picture(r, "levels.wav");
    const MapGeometry g(r);
    const auto middle = [](int i) { return 10 * S + i * NOMINAL_RECORD_SPACING + NOMINAL_RECORD_SPACING / 2; };
    const Rgb expected[] = {level_colour(Evidence::agree),    level_colour(Evidence::one_copy),
                            level_colour(Evidence::rebuilt),  level_colour(Evidence::conflict),
                            level_colour(Evidence::bad),      level_colour(Evidence::agree),
                            missing_colour(),                 level_colour(Evidence::agree),
                            missing_colour(),                 missing_colour()};
    for (int i = 0; i < 10; ++i) EXPECT_TRUE(same(record_at(image, g, 0, middle(i)), expected[i])) << "record " << i + 1;
    // Before the first record and after the last announced one: no cell.
    EXPECT_TRUE(same(record_at(image, g, 0, 9 * S), paper_colour()));
    EXPECT_TRUE(same(record_at(image, g, 0, middle(10) + S), paper_colour()));
    // Cells wide enough to count keep a blank column between them.
    const int between = g.left() + g.x_of(10 * S + NOMINAL_RECORD_SPACING);
    EXPECT_TRUE(same(colour_at(image, between, g.records_top(0, 0) + 2), paper_colour()));
    // Six levels (and missing), six colours, none a stretch's.
    const std::vector<Rgb> levels = {level_colour(Evidence::agree), level_colour(Evidence::one_copy),
                                     level_colour(Evidence::rebuilt), level_colour(Evidence::conflict),
                                     level_colour(Evidence::bad), missing_colour()};
    for (size_t a = 0; a < levels.size(); ++a)
        for (size_t b = a + 1; b < levels.size(); ++b) EXPECT_FALSE(same(levels[a], levels[b])) << a << " " << b;
}

TEST(ConvertMap, RecordsNotFoundStandWhereTheSpacingPutsThem) {
    TapeFileResult f = file_of_every_level();
    const auto places = record_places(f);
    ASSERT_EQ(places.size(), 10u);
    const int64_t first = 10 * S;
    for (size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].from, first + static_cast<int64_t>(i) * NOMINAL_RECORD_SPACING) << i;
        EXPECT_EQ(places[i].to, places[i].from + NOMINAL_RECORD_SPACING) << i;
        EXPECT_EQ(places[i].missing, i >= 6 && i != 7) << i;
    }
    // Spaced wider than the nominal: the found ones' spacing counts, also
    // across a record lost between them.
    for (auto& rec : f.records)
        if (rec.position > 0) rec.position = first + 45 + (rec.number - 1) * 50000;
    const auto wide = record_places(f);
    EXPECT_EQ(wide[6].from, first + 6 * 50000);
    EXPECT_EQ(wide[9].from, first + 9 * 50000);
    // Nothing found: from where the blocks begin, at the nominal spacing.
    TapeFileResult lost;
    lost.records_used = 3;
    const auto none = record_places(lost, 5 * S);
    ASSERT_EQ(none.size(), 3u);
    EXPECT_EQ(none[2].from, 5 * S + 2 * NOMINAL_RECORD_SPACING);
    EXPECT_TRUE(none[2].missing);
}

// A merge of takes: its time is a take's (not all of them end to end), and
// its records, found on the times of different takes, are laid out at the
// spacing from their file's start.
TEST(ConvertMap, MergeOfTakesOnATakesTime) {
    RecordingResult r;
    r.takes = {{"a.take1.wav", 40, 0, ""}, {"a.take2.wav", 45, 0, ""}};
    r.samples = 85 * S;
    TapeFileResult f = file_of_every_level();
    f.records[1].position = 30 * S;  // found in the other take, later on its time
    r.files.push_back(f);
    const MapGeometry g(r);
    EXPECT_EQ(g.extent(), 45 * S);
    const IndexedImage image = map_picture(r, "a.takes");
    const int64_t second = f.start - 45 + NOMINAL_RECORD_SPACING + NOMINAL_RECORD_SPACING / 2;
    EXPECT_TRUE(same(record_at(image, g, 0, second), level_colour(Evidence::one_copy)));
    EXPECT_TRUE(same(record_at(image, g, 0, 30 * S + 100), paper_colour()));
    EXPECT_TRUE(shows_text(image, "a.takes (0:45, 2 takes merged)", 0, g.legend_top()));
}

TEST(ConvertMap, LegendNamesEveryColourInTheReportsWords) {
    RecordingResult r;  // nothing on it: every colour below is the legend's
    r.samples = 5 * S;
    const IndexedImage image = map_picture(r, "quiet.wav");
    const MapGeometry g(r);
    const int top = g.legend_top();
    ASSERT_LT(top, image.height);
    std::vector<std::pair<Rgb, std::string>> entries = {{missing_colour(), "missing"}};
    for (Evidence e : {Evidence::agree, Evidence::one_copy, Evidence::rebuilt, Evidence::conflict, Evidence::bad})
        entries.push_back({level_colour(e), level_name(e)});
    for (StretchKind k : {StretchKind::silence, StretchKind::leader, StretchKind::header, StretchKind::unread_signal,
                          StretchKind::other_sound})
        entries.push_back({stretch_colour(k, false), stretch_name(k, false)});
    entries.push_back({stretch_colour(StretchKind::blocks, true), stretch_name(StretchKind::blocks, true)});
    entries.push_back({stretch_colour(StretchKind::blocks, false), stretch_name(StretchKind::blocks, false)});
    for (const auto& [colour, name] : entries) {
        SCOPED_TRACE(name);
        EXPECT_EQ(count_of(image, colour, 0, top), 0);
        EXPECT_GE(count_of(image, colour, top, image.height), 14 * 14);
        EXPECT_TRUE(shows_text(image, name, top, image.height));
    }
    EXPECT_TRUE(shows_text(image, "quiet.wav (0:05)", 0, top));
}

// However long (or empty) the recording and however many its channels, the
// picture keeps its width and at most MAX_ROWS rows, every sample in it.
TEST(ConvertMap, SizeBoundedForAnyRecording) {
    const int width = MapGeometry(RecordingResult{}).width();
    int tallest = 0;
    for (const int64_t samples : {int64_t{0}, 1 * S, 59 * S, 61 * S, 30 * 60 * S, 31 * 60 * S, 10 * 3600 * S,
                                  std::numeric_limits<int64_t>::max()}) {
        SCOPED_TRACE(samples);
        RecordingResult r;
        r.samples = samples;
        r.map = {stretch(StretchKind::leader, 0, 1), {StretchKind::other_sound, 1 * S, samples, 1, 0, false}};
        TapeFileResult f;
        f.number = 1;
        f.records_used = 255;  // none reached: cells only inside the recording
        r.files.push_back(f);
        const MapGeometry g(r);
        EXPECT_EQ(g.width(), width);
        EXPECT_GE(g.rows(), 1);
        EXPECT_LE(g.rows(), MapGeometry::MAX_ROWS);
        EXPECT_LT(g.row_of(g.extent()), g.rows());
        EXPECT_GE(g.x_of(g.extent()), 0);
        EXPECT_LT(g.x_of(g.extent()), MapGeometry::ROW_PIXELS);
        if (samples > 60 * S) {
            EXPECT_EQ(g.row_samples() % (60 * S), 0);  // whole minutes a row
        }
        const IndexedImage image = map_picture(r, "any.wav");
        EXPECT_EQ(image.width, width);
        EXPECT_EQ(image.pixels.size(), static_cast<size_t>(image.width) * static_cast<size_t>(image.height));
        tallest = std::max(tallest, image.height);
    }
    EXPECT_LE(tallest, 2000);
    // Sixteen channels on the map: MAX_BANDS bands drawn.
    RecordingResult many;
    many.samples = 10 * S;
    for (int c = 1; c <= 16; ++c) many.map.push_back(stretch(StretchKind::silence, 0, 10, c));
    EXPECT_EQ(MapGeometry(many).bands().size(), static_cast<size_t>(MapGeometry::MAX_BANDS));
    EXPECT_NO_THROW(map_picture(many, "many.wav"));
}

TEST(ConvertMap, PngHoldsThePicturesColours) {
    kit::WorkFolder dir;
    RecordingResult r = two_channels();
    r.files.push_back(file_of_every_level());
    const IndexedImage image = map_picture(r, "two.wav");
    std::vector<uint8_t> bytes;
    ASSERT_EQ(png_bytes(image, bytes), "");
    kit::test::write_bytes("map.png", bytes);
    const auto back = read_png_rgb("map.png");
    ASSERT_TRUE(back.has_value());
    ASSERT_EQ(back->width, image.width);
    ASSERT_EQ(back->height, image.height);
    int differ = 0;
    for (int y = 0; y < image.height; ++y)
        for (int x = 0; x < image.width; ++x) differ += !same(back->at(x, y), colour_at(image, x, y));
    EXPECT_EQ(differ, 0);
    EXPECT_NE(png_bytes(IndexedImage{}, bytes), "");
    EXPECT_TRUE(bytes.empty());
}

// Beside the outputs, named after the recording; an existing one is
// replaced only with --force, and the report names it.
TEST(ConvertMap, WrittenOnlyWithMapByTheOutputRule) {
    kit::WorkFolder dir;
    const std::string kit = std::string(KIT_BINARY) + " convert " + data_path("tape-slalom.wav");
    kit::test::Command c = kit::test::run_command(kit + " -o plain -q");
    ASSERT_EQ(c.status, 0) << c.err;
    EXPECT_FALSE(fs::exists("plain/tape-slalom/tape-slalom-map.png"));

    c = kit::test::run_command(kit + " -o out -q --map --report out/r.json");
    ASSERT_EQ(c.status, 0) << c.err;
    const auto png = read_png_rgb("out/tape-slalom/tape-slalom-map.png");
    ASSERT_TRUE(png.has_value());
    EXPECT_EQ(png->width, MapGeometry(RecordingResult{}).width());
    int agree = 0;
    for (const Rgb& p : png->pixels) agree += same(p, level_colour(Evidence::agree));
    EXPECT_GT(agree, 46 * 14 * 4);  // 46 records, each a cell of several columns
    const auto bytes = read_bytes("out/tape-slalom/tape-slalom-map.png");
    const auto report = read_bytes("out/r.json");
    const Json j = parse_json(std::string(report.begin(), report.end()));
    EXPECT_EQ(j["recordings"][0]["map_picture"].text, "tape-slalom-map.png");

    c = kit::test::run_command(kit + " -o out -q --map --force");
    ASSERT_EQ(c.status, 0) << c.err;
    kit::test::write_bytes("out/tape-slalom/tape-slalom-map.png", {1, 2, 3});
    c = kit::test::run_command(kit + " -o out --map --force");
    EXPECT_EQ(read_bytes("out/tape-slalom/tape-slalom-map.png"), bytes);
    kit::test::write_bytes("out/tape-slalom/tape-slalom-map.png", {1, 2, 3});
    c = kit::test::run_command(kit + " -o out --map");
    EXPECT_EQ(c.status, 1);
    EXPECT_NE(c.err.find("tape-slalom-map.png: exists already"), std::string::npos) << c.err;
    EXPECT_EQ(read_bytes("out/tape-slalom/tape-slalom-map.png"), (std::vector<uint8_t>{1, 2, 3}));
}

}  // namespace
}  // namespace tarnu::archive
