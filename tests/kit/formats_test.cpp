// The files the kit writes for a tape file: TIFILES and FIAD files and V9T9
// disk images, read back the way `info` and `encode` read them.
#include <gtest/gtest.h>

#include "formats/disk_image.hpp"
#include "formats/disk_reader.hpp"
#include "formats/fiad_file.hpp"
#include "formats/file_form.hpp"
#include "formats/tifiles.hpp"
#include "kit/dsk.hpp"
#include "kit/encode.hpp"
#include "kit/info.hpp"
#include "audio/output/prepare.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"

namespace tarnu::kit::test {
namespace {

using namespace tarnu::formats;
using namespace tarnu::audio;

// The FIAD files the converter writes for a recording of tape files of
// 1, 4 and 6 records (shortest first, so no sector holds an earlier file's
// bytes) and for the real recording.
std::vector<std::vector<uint8_t>> converter_fiads() {
    std::vector<std::vector<uint8_t>> out;
    EncodeOptions opt;
    opt.square = false;
    std::vector<EncodeInput> inputs;
    for (int records : {1, 4, 6})
        inputs.push_back({"R" + std::to_string(records), learn::sample_data(64 * static_cast<size_t>(records), 60 + records)});
    const auto wav = encode(inputs, opt);
    for (auto& f : decode_samples({wav.begin() + 44, wav.end()}, nullptr, {}, true).fiads) out.push_back(std::move(f));
    const auto real = prepare_recording(data_path("real-print.wav"), 0, ConditionOptions{});
    for (auto& f : decode_samples(real.output.samples, nullptr, {}, true).fiads) out.push_back(std::move(f));
    return out;
}

TEST(Formats, EveryFiadTheConverterWritesBecomesTifilesAndBack) {
    const auto fiads = converter_fiads();
    ASSERT_EQ(fiads.size(), 4u);
    for (const auto& fiad : fiads) {
        const auto h = read_header(fiad);
        ASSERT_TRUE(h && h->form == FileForm::Fiad && h->consistent()) << (h ? h->problem : "no header");
        const auto data = tape_data(fiad, FileForm::Fiad);
        // The FIAD writer of the kit writes what the converter writes.
        EXPECT_EQ(fiad_file(h->name, data), fiad) << h->name;
        const auto tifiles = tifiles_file(h->name, data);
        const auto t = read_header(tifiles);
        ASSERT_TRUE(t && t->form == FileForm::Tifiles && t->consistent()) << (t ? t->problem : "no header");
        EXPECT_EQ(t->name, h->name);
        EXPECT_EQ(t->type(), "PROGRAM");
        EXPECT_EQ(t->sectors, h->sectors);
        EXPECT_EQ(t->eof_offset, h->eof_offset);
        EXPECT_EQ(form_of(tifiles, std::nullopt), FileForm::Tifiles);
        EXPECT_EQ(fiad_file(t->name, tape_data(tifiles, FileForm::Tifiles)), fiad) << h->name;
    }
}

TEST(Formats, TifilesHeaderFields) {
    const auto t = tifiles_file("GAME", std::vector<uint8_t>(300, 0xAA));
    ASSERT_EQ(t.size(), 128u + 512u);
    EXPECT_EQ(std::string(t.begin(), t.begin() + 8), "\x07TIFILES");
    EXPECT_EQ(t[8], 0);
    EXPECT_EQ(t[9], 2);      // sectors
    EXPECT_EQ(t[10], 0x01);  // PROGRAM
    EXPECT_EQ(t[12], 44);    // bytes used in the last sector
    EXPECT_EQ(std::string(t.begin() + 16, t.begin() + 26), "GAME      ");
    EXPECT_EQ(t[128 + 299], 0xAA);
    EXPECT_EQ(t[128 + 300], 0);  // zeros after the data
}

std::vector<DiskFile> files_of(const std::vector<size_t>& sizes) {
    std::vector<DiskFile> out;
    for (size_t i = 0; i < sizes.size(); ++i)
        out.push_back({"P" + std::to_string(i), learn::sample_data(sizes[i], 80 + static_cast<int>(i))});
    return out;
}

struct SizeCase {
    const char* name;
    std::vector<size_t> sizes;
    const char* geometry;  // nullptr: too big for any disk
};

class DiskSize : public ::testing::TestWithParam<SizeCase> {};

// Data starts at sector 34: an SSSD disk holds 326 data sectors, a DSSD 686,
// a DSDD 1,406. A tape file holds at most 64 sectors.
const SizeCase SIZE_CASES[] = {
    {"empty", {}, "SSSD"},
    {"sssd_exactly_full", {16320, 16320, 16320, 16320, 16320, 6 * 256}, "SSSD"},
    {"one_byte_more_is_dssd", {16320, 16320, 16320, 16320, 16320, 6 * 256 + 1}, "DSSD"},
    {"dssd_full", std::vector<size_t>(10, 16320), "DSSD"},
    {"dsdd", std::vector<size_t>(11, 16320), "DSDD"},
    {"dsdd_full", std::vector<size_t>(21, 16320), "DSDD"},
    {"too_big", std::vector<size_t>(22, 16320), nullptr},
    {"too_many_files", std::vector<size_t>(128, 10), nullptr},
};

TEST_P(DiskSize, TheSmallestDiskThatHoldsTheFiles) {
    const SizeCase& c = GetParam();
    const auto files = files_of(c.sizes);
    if (c.geometry == nullptr) {
        EXPECT_THROW(build_disk_image("TAPE", files), DiskFull);
        return;
    }
    const DiskImage image = build_disk_image("TAPE", files);
    EXPECT_STREQ(image.geometry.name, c.geometry);
    EXPECT_EQ(image.bytes.size(), 256u * static_cast<size_t>(image.geometry.total_sectors()));
    const auto d = read_disk_image(image.bytes);
    ASSERT_TRUE(d);
    EXPECT_EQ(d->geometry, c.geometry);
    EXPECT_TRUE(d->consistent()) << (d->problems.empty() ? "" : d->problems[0]);
    ASSERT_EQ(d->files.size(), files.size());
}

INSTANTIATE_TEST_SUITE_P(Kit, DiskSize, ::testing::ValuesIn(SIZE_CASES), [](const auto& i) { return i.param.name; });

TEST(DiskImage, AllTapeFilesOfARecordingReadBackByInfo) {
    WorkFolder dir;
    const auto fiads = converter_fiads();
    std::vector<DiskFile> files;
    for (const auto& f : fiads) files.push_back({read_header(f)->name, tape_data(f, FileForm::Fiad)});
    // The converter's names are file1..file4 here; make two of them collide.
    files[1].ti_name = files[0].ti_name;
    const DiskImage image = build_disk_image("side-a.wav", files);
    EXPECT_EQ(image.name, "SIDE-A");
    EXPECT_EQ(image.names[0], "FILE1");
    EXPECT_EQ(image.names[1], "FILE12");
    EXPECT_EQ(image.names[3], "FILE13");  // the real recording's file, also named file1
    write_bytes("side-a.dsk", image.bytes);

    const InfoRow row = info_of("side-a.dsk");
    EXPECT_EQ(row.form, "disk");
    EXPECT_EQ(row.name, "SIDE-A");
    EXPECT_EQ(row.type, "SSSD");
    EXPECT_TRUE(row.consistent) << row.problem;
    ASSERT_EQ(row.files.size(), files.size());
    const auto d = read_disk_image(image.bytes);
    for (size_t i = 0; i < files.size(); ++i) {
        // The index lists the files by name; find each one.
        const auto it = std::find_if(d->files.begin(), d->files.end(),
                                     [&](const DiskEntry& e) { return e.name == image.names[i]; });
        ASSERT_NE(it, d->files.end()) << image.names[i];
        EXPECT_EQ(it->type, "PROGRAM");
        EXPECT_EQ(it->data, files[i].data) << image.names[i];
        EXPECT_TRUE(it->problem.empty()) << it->problem;
    }
    for (size_t i = 1; i < d->files.size(); ++i) EXPECT_LT(d->files[i - 1].name, d->files[i].name);
    const std::string table = info_table({row});
    EXPECT_NE(table.find("side-a.dsk:FILE12  on disk  FILE12      PROGRAM             1    0      256  yes"),
              std::string::npos)
        << table;
}

TEST(DiskImage, BitmapAndChainProblemsAreFound) {
    const DiskImage image = build_disk_image("T", files_of({600, 100}));
    auto freed = image.bytes;
    freed[56 + 34 / 8] &= static_cast<uint8_t>(~(1u << (34 % 8)));  // the first data sector marked free
    auto d = read_disk_image(freed);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->problems.size(), 1u);
    EXPECT_EQ(d->problems[0], "1 sector(s) in use are free in the allocation bitmap (first: 34)");

    auto stray = image.bytes;
    stray[56 + 300 / 8] |= static_cast<uint8_t>(1u << (300 % 8));
    d = read_disk_image(stray);
    ASSERT_EQ(d->problems.size(), 1u);
    EXPECT_NE(d->problems[0].find("belong to no file (first: 300)"), std::string::npos) << d->problems[0];

    auto shared = image.bytes;
    shared[3 * 256 + 28] = 34;  // the second file's data chain starts at the first file's sector
    d = read_disk_image(shared);
    EXPECT_FALSE(d->consistent());
    EXPECT_NE(d->problems[0].find("sector 34 is used twice"), std::string::npos) << d->problems[0];

    auto past = image.bytes;
    past[2 * 256 + 28] = 0xFF;
    past[2 * 256 + 29] = 0x2F;  // block from sector 4095
    d = read_disk_image(past);
    EXPECT_EQ(d->files[0].problem, "its data chain points past the disk's 360 sectors");

    auto cut = image.bytes;
    cut.resize(100 * 256);
    d = read_disk_image(cut);
    EXPECT_EQ(d->problems[0], "the disk has 360 sectors, the image holds 100");
    EXPECT_FALSE(read_disk_image(std::vector<uint8_t>(image.bytes.begin(), image.bytes.begin() + 300)));
}

TEST(DiskImage, NamesATiDiskCanHold) {
    const DiskImage image =
        build_disk_image("my tape.side A.wav", {{"autochar.v9t9", {1}}, {"\xce\xb1\xce\xb2 game", {2}}, {"", {3}}});
    EXPECT_EQ(image.name, "MY_TAPE_SI");
    EXPECT_EQ(image.names, (std::vector<std::string>{"AUTOCHAR", "___GAME", "UNNAMED"}));
}

// A file `info` calls inconsistent: `encode` and `dsk` refuse it with the
// reason `info` gives, whether its form was asked for or told from the file
// (taken as raw data, its header would go on the tape as data); asked for
// raw, they take the whole file as data.
TEST(Encode, FileInfoCallsInconsistentIsRefusedAsInfoSays) {
    WorkFolder dir;
    auto no_sectors = tifiles_file("GAME", learn::sample_data(2560, 90));
    no_sectors[8] = no_sectors[9] = 0;
    auto one_sector = fiad_file("GAME", learn::sample_data(64, 91));
    one_sector.resize(128 + 2560, 0x11);  // EOF 64 in one sector, and ten sectors of data
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
        std::optional<FileForm> form;
    };
    const Case cases[] = {
        {"NOSECT", no_sectors, std::nullopt},
        {"ONESECT", one_sector, FileForm::Fiad},
        {"ONESECT", one_sector, std::nullopt},
        // tape-slalom.fiad with a name byte of 0xB3, and with a header claiming 23,052 sectors.
        {"fiad_name_hibit.fiad", read_bytes(data_path("fiad_name_hibit.fiad")), std::nullopt},
        {"fiad_bad_sectors.fiad", read_bytes(data_path("fiad_bad_sectors.fiad")), std::nullopt},
    };
    for (const Case& c : cases) {
        write_bytes(c.name, c.bytes);
        const InfoRow row = info_of(c.name);
        EXPECT_FALSE(row.consistent) << c.name;
        ASSERT_FALSE(row.problem.empty()) << c.name;
        EncodeOptions opt;
        opt.form = c.form;
        try {
            encode({{c.name, c.bytes}}, opt);
            ADD_FAILURE() << c.name << " was encoded";
        } catch (const std::runtime_error& e) {
            const std::string m = e.what();
            EXPECT_EQ(m.rfind(std::string(c.name) + ": ", 0), 0u) << m;
            EXPECT_NE(m.find(row.problem), std::string::npos) << m;
            EXPECT_NE(m.find("--format raw takes the whole file as data"), std::string::npos) << m;
        }
        std::vector<std::string> notes;
        try {
            build_dsk({{c.name, c.bytes}}, "DISK", notes, c.form);
            ADD_FAILURE() << c.name << " was put on a disk";
        } catch (const std::runtime_error& e) {
            EXPECT_EQ(std::string(e.what()).rfind(std::string(c.name) + ": ", 0), 0u) << e.what();
            EXPECT_NE(std::string(e.what()).find(row.problem), std::string::npos) << e.what();
        }
        // Asked for raw: every byte is data, the header included.
        EXPECT_EQ(taken_data(c.bytes, FileForm::Raw), c.bytes) << c.name;
        const auto disk = read_disk_image(build_dsk({{c.name, c.bytes}}, "DISK", notes, FileForm::Raw).bytes);
        ASSERT_TRUE(disk && disk->files.size() == 1) << c.name;
        EXPECT_EQ(disk->files[0].data, c.bytes) << c.name;
    }
    // The header is named as info names it: the byte and where it stands.
    EXPECT_EQ(info_of("fiad_name_hibit.fiad").problem,
              "its name holds the byte 0xB3 (character 4), which no TI file name holds");
    EXPECT_EQ(info_of("fiad_name_hibit.fiad").name, "A36?");
}

TEST(InfoTable, ColumnsAreAsWideAsTheirWidestEntryInCharacters) {
    WorkFolder dir;
    const auto file = fiad_file("GAME", std::vector<uint8_t>(64, 1));
    const std::string greek = "\xce\xb1\xce\xb2\xce\xb3\xce\xb4\xce\xb5\xce\xb6\xce\xb7\xce\xb8.fiad";  // 13 characters
    write_bytes(greek, file);
    write_bytes("short", file);
    const std::string table = info_table({info_of(greek), info_of("short")});
    std::vector<std::string> lines;
    for (size_t at = 0, nl; (nl = table.find('\n', at)) != std::string::npos; at = nl + 1)
        lines.push_back(table.substr(at, nl - at));
    ASSERT_EQ(lines.size(), 3u);
    // "FIAD" starts at the same character in every row.
    auto column_of = [](const std::string& line, const std::string& what) {
        const size_t byte = line.find(what);
        size_t chars = 0;
        for (size_t i = 0; i < byte; ++i) chars += (static_cast<unsigned char>(line[i]) & 0xC0) != 0x80;
        return chars;
    };
    EXPECT_EQ(column_of(lines[1], "FIAD"), 15u);
    EXPECT_EQ(column_of(lines[2], "FIAD"), 15u);
    EXPECT_EQ(column_of(lines[0], "form"), 15u);
}

TEST(InfoJson, DisksWithTheirFilesAndProblems) {
    WorkFolder dir;
    write_bytes("d.dsk", build_disk_image("D", files_of({100})).bytes);
    write_bytes("q\"x", std::vector<uint8_t>(10, 0));
    const std::string json = info_json({info_of("d.dsk"), info_of("q\"x")});
    EXPECT_NE(json.find("{\"file\": \"d.dsk\", \"form\": \"disk\", \"name\": \"D\", \"type\": \"SSSD\", \"sectors\": 360, "
                        "\"used_sectors\": 4, \"data_bytes\": 100, \"consistent\": true, \"problem\": null, \"files\": ["),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"file\": \"d.dsk:P0\", \"form\": \"on disk\", \"name\": \"P0\", \"type\": \"PROGRAM\", "
                        "\"sectors\": 1, \"eof_offset\": 100, \"data_bytes\": 100, \"consistent\": true"),
              std::string::npos)
        << json;
    EXPECT_NE(json.find("{\"file\": \"q\\\"x\", \"form\": null, \"consistent\": false, \"problem\": \"shorter than a "
                        "128-byte header\"}"),
              std::string::npos)
        << json;
}

TEST(Encode, ADiskImageGivesItsProgramsInTheOrderOfItsIndex) {
    using namespace tarnu::formats;
    const auto b = learn::sample_data(3 * 64, 95), a = learn::sample_data(64, 96);
    auto image = build_disk_image("D", {{"BETA", b}, {"ALPHA", a}}).bytes;
    EncodeOptions opt;
    opt.square = false;
    std::vector<std::string> notes;
    const auto wav = encode({{"d.dsk", image}}, opt, &notes);
    EXPECT_TRUE(notes.empty());
    const auto files = decode_samples({wav.begin() + 44, wav.end()}).files;
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[0], a);
    EXPECT_EQ(files[1], b);
    // A file the disk cannot give whole is refused by its name.
    image[2 * 256 + 14] = 0;
    image[2 * 256 + 15] = 9;  // BETA's descriptor now claims 9 sectors, its chain gives 1
    try {
        encode({{"d.dsk", image}}, opt);
        ADD_FAILURE() << "a broken disk file was encoded";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(std::string(e.what()), "d.dsk:BETA: its data chain gives 1 of its 9 sectors");
    }
}

// A small image whose index names one descriptor a hundred times, and whose
// data chain gives its sectors twice: no sector's data is given twice, so
// what is read stays within the image (a fuzzing finding: 1 MB a file).
TEST(DiskImage, SectorsGivenTwiceAreReadOnce) {
    using namespace tarnu::formats;
    auto image = build_disk_image("T", files_of({600})).bytes;
    uint8_t* fdr = &image[2 * 256];
    fdr[15] = 6;  // six sectors: 34..36, then 34..36 again
    const uint8_t chain[] = {34, 0x20, 0x00, 34, 0x50, 0x00};
    std::copy(std::begin(chain), std::end(chain), fdr + 28);
    for (size_t k = 0; k < 100; ++k) image[256 + 2 * k + 1] = 2;
    const auto d = read_disk_image(image);
    ASSERT_TRUE(d);
    ASSERT_EQ(d->files.size(), 100u);
    size_t total = 0;
    for (const auto& f : d->files) total += f.data.size();
    EXPECT_EQ(total, 0u);
    EXPECT_EQ(d->files[0].problem, "its data chain gives sector 34, used already");
    EXPECT_FALSE(d->consistent());
}

}  // namespace
}  // namespace tarnu::kit::test
