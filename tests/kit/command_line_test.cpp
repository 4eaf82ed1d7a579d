// The tarnu-kit command line as a new user meets it: an unknown word named
// with the subcommands there are, every problem of convert said once where
// the report and the errors share a screen or file, convert --names, and dsk
// building one disk from chosen files.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "archive/readings/decode_model.hpp"
#include "formats/disk_reader.hpp"
#include "formats/fiad_file.hpp"
#include "tests/kit/kit_support.hpp"
#include "synth/tape_synth.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {

namespace fs = std::filesystem;

Command kit(const std::string& args) { return run_command(std::string(KIT_BINARY) + " " + args); }

std::string text_of(const std::string& path) {
    const auto b = read_bytes(path);
    return {b.begin(), b.end()};
}

size_t count_of(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<uint8_t> program(int records, int seed) {
    std::vector<uint8_t> d(static_cast<size_t>(64 * records));
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 37 + static_cast<size_t>(seed) * 11) % 127);
    return d;
}

const char* const SUBCOMMANDS = "prepare, calibrate, encode, info, list, dsk, convert, capture";

struct Unknown {
    const char* name;
    const char* args;
    const char* word;
};
class UnknownSubcommand : public ::testing::TestWithParam<Unknown> {};

TEST_P(UnknownSubcommand, IsNamedWithTheKnownOnes) {
    WorkFolder dir;
    const Command c = kit(GetParam().args);
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.out, "");
    EXPECT_EQ(c.err, "tarnu-kit: " + std::string(GetParam().word) + " is not a subcommand of tarnu-kit; the subcommands are " +
                         SUBCOMMANDS + " (see tarnu-kit --help)\n");
}
INSTANTIATE_TEST_SUITE_P(Kit, UnknownSubcommand,
                         ::testing::ValuesIn(std::vector<Unknown>{
                             {"a_word", "foo", "foo"},
                             {"a_misspelling", "covnert x.wav", "covnert"},
                             {"in_capitals", "LIST GAME", "LIST"},
                             {"after_help", "--help foo", "foo"},
                             {"with_control_characters", "\"$(printf 'a\\033]0;T\\007b')\"", "a?]0;T?b"},
                         }),
                         [](const auto& i) { return i.param.name; });

// A recording that cannot be read, and an output that exists: each said
// once when standard output and standard error go to one file (or screen),
// and on both when they go apart.
TEST(CommandLine, ConvertSaysEachProblemOnceInOnePlace) {
    WorkFolder dir;
    write_bytes("good.wav", canonical_wav(synth::recording({program(2, 1)})));
    write_bytes("broken.wav", {'n', 'o', 't'});
    ASSERT_EQ(kit("convert good.wav -o out -q").status, 0);
    const std::string kit_binary = KIT_BINARY;
    ASSERT_EQ(std::system((kit_binary + " convert good.wav broken.wav -o out > both.txt 2>&1").c_str()) != 0, true);
    const std::string both = text_of("both.txt");
    EXPECT_EQ(count_of(both, "broken.wav: cannot be read"), 1u) << both;
    EXPECT_EQ(count_of(both, "out/good/good-01: exists already"), 1u) << both;
    // Apart: the report keeps its account, standard error says it too.
    const Command apart = kit("convert good.wav broken.wav -o out");
    EXPECT_EQ(apart.status, 1);
    EXPECT_EQ(count_of(apart.out, "broken.wav: cannot be read"), 1u) << apart.out;
    EXPECT_EQ(count_of(apart.err, "broken.wav: cannot be read"), 1u) << apart.err;
    EXPECT_EQ(count_of(apart.err, "out/good/good-01: exists already"), 1u) << apart.err;
}

// --names: what may name a tape file, refused with status 2 before anything
// is read.
struct BadNames {
    const char* name;
    const char* args;
    const char* says;
};
class ConvertNamesRefused : public ::testing::TestWithParam<BadNames> {};

TEST_P(ConvertNamesRefused, WithStatus2AndNothingWritten) {
    WorkFolder dir;
    write_bytes("a.wav", canonical_wav(synth::recording({program(1, 1)})));
    write_bytes("b.wav", canonical_wav(synth::recording({program(1, 2)})));
    const Command c = kit(std::string("convert -o out ") + GetParam().args);
    EXPECT_EQ(c.status, 2);
    EXPECT_EQ(c.err, "tarnu-kit: --names: " + std::string(GetParam().says) + " (see tarnu-kit --help)\n");
    EXPECT_FALSE(fs::exists("out"));
}
INSTANTIATE_TEST_SUITE_P(
    Kit, ConvertNamesRefused,
    ::testing::ValuesIn(std::vector<BadNames>{
        {"empty", "a.wav --names GAME,,DATA", "a name is empty"},
        {"a_path", "a.wav --names ../GAME", "\"../GAME\" holds a '/' (a name, not a path, is wanted)"},
        {"dot_dot", "a.wav --names ..", "\"..\" names no file"},
        {"twice_in_any_case", "a.wav --names game,GAME", "\"GAME\" is given twice"},
        {"control_character", "a.wav --names \"$(printf 'GA\\033ME')\"", "a name holds a control character"},
        {"only_an_empty_one", "a.wav --names ''", "a name is empty"},
        {"ending_in_a_comma", "a.wav --names GAME,", "a name is empty"},
        {"several_recordings", "a.wav b.wav --names GAME",
         "names the tape files of one recording, and 2 recordings were given"},
    }),
    [](const auto& i) { return i.param.name; });

TEST(CommandLine, ConvertNamesTheTapeFilesInOrder) {
    WorkFolder dir;
    write_bytes("side.wav", canonical_wav(synth::recording({program(2, 1), program(1, 2), program(3, 3)})));
    const Command c = kit("convert side.wav -o out --names 'Astron Belt,maths'");
    EXPECT_EQ(c.status, 0) << c.out << c.err;
    // Named as asked; the third as always; the TI name the same in capitals.
    for (const auto& [file, ti] : std::vector<std::pair<std::string, std::string>>{
             {"out/side/Astron Belt", "ASTRON_BEL"}, {"out/side/maths", "MATHS"}, {"out/side/side-03", "SIDE-03"}}) {
        ASSERT_TRUE(fs::exists(file)) << file << "\n" << c.out;
        const auto b = read_bytes(file);
        EXPECT_EQ(std::string(b.begin(), b.begin() + 10), ti + std::string(10 - ti.size(), ' ')) << file;
    }
    EXPECT_EQ(read_bytes("out/side/maths"), formats::fiad_file("MATHS", program(1, 2)));
    // More names than tape files: the rest said unused.
    const Command more = kit("convert side.wav -o more --names A,B,C,D,E");
    EXPECT_EQ(more.status, 0);
    EXPECT_NE(more.out.find("note: --names: D, E left unused: the recording holds 3 tape file(s)\n"), std::string::npos)
        << more.out;
    // On a disk image, the names of the files on it.
    ASSERT_EQ(kit("convert side.wav -o disk --format dsk --names GAME,DATA,MORE").status, 0);
    const auto disk = formats::read_disk_image(read_bytes("disk/side/side.dsk"));
    ASSERT_TRUE(disk.has_value());
    std::vector<std::string> names;
    for (const auto& e : disk->files) names.push_back(e.name);
    EXPECT_EQ(names, (std::vector<std::string>{"DATA", "GAME", "MORE"}));  // the index sorted by name
}

// dsk: the files chosen, in any form, on one disk under their TI names.
TEST(CommandLine, DskPutsChosenProgramsOnOneDisk) {
    WorkFolder dir;
    write_bytes("GAME", formats::fiad_file("GAME", program(3, 1)));
    write_bytes("raw.bin", program(2, 2));
    write_bytes("twice", formats::fiad_file("GAME", program(1, 3)));
    const Command c = kit("dsk GAME raw.bin twice -o shelf.dsk --name MYDISK");
    EXPECT_EQ(c.status, 0) << c.err;
    // A name taken already: another, and said so.
    EXPECT_EQ(c.err, "tarnu-kit: twice: on the disk as GAME2 (GAME is no TI name or is taken)\n");
    const auto disk = formats::read_disk_image(read_bytes("shelf.dsk"));
    ASSERT_TRUE(disk.has_value());
    EXPECT_EQ(disk->name, "MYDISK");
    EXPECT_TRUE(disk->consistent());
    ASSERT_EQ(disk->files.size(), 3u);
    std::map<std::string, std::vector<uint8_t>> data;
    for (const auto& e : disk->files) data[e.name] = e.data;
    EXPECT_EQ(data["GAME"], program(3, 1));
    EXPECT_EQ(data["RAW"], program(2, 2));
    EXPECT_EQ(data["GAME2"], program(1, 3));
    // Asked for raw, a file is data whole, a header that looks like FIAD included.
    EXPECT_EQ(kit("dsk GAME -o raw.dsk --format raw").status, 0);
    const auto raw = formats::read_disk_image(read_bytes("raw.dsk"));
    ASSERT_TRUE(raw && raw->files.size() == 1);
    EXPECT_EQ(raw->files[0].data, formats::fiad_file("GAME", program(3, 1)));
    // From a disk image, again onto another: the same programs.
    EXPECT_EQ(kit("dsk shelf.dsk -o copy.dsk").status, 0);
    const auto copy = formats::read_disk_image(read_bytes("copy.dsk"));
    ASSERT_TRUE(copy.has_value());
    EXPECT_EQ(copy->files.size(), 3u);
    EXPECT_EQ(copy->name, "COPY");
}

struct DskRefusal {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    const char* says;  // after "tarnu-kit: "
};
class DskRefused : public ::testing::TestWithParam<DskRefusal> {};

TEST_P(DskRefused, WithOneLineAndNoDisk) {
    WorkFolder dir;
    write_bytes("in", GetParam().bytes());
    const Command c = kit("dsk in -o out.dsk");
    EXPECT_EQ(c.status, 1);
    EXPECT_EQ(c.err.rfind(std::string("tarnu-kit: ") + GetParam().says, 0), 0u) << c.err;
    EXPECT_FALSE(fs::exists("out.dsk"));
}
INSTANTIATE_TEST_SUITE_P(
    Kit, DskRefused,
    ::testing::ValuesIn(std::vector<DskRefusal>{
        {"not_a_program",
         [] {
             auto f = formats::fiad_file("NOTES", program(1, 1));
             f[12] = 0x80;  // DIS/VAR
             f[17] = 80;
             return f;
         },
         "in: a DIS/VAR 80 file, not a PROGRAM"},
        {"damaged_disk", [] { return read_bytes(data_path("d_idx_oor.dsk")); }, "in: "},
        // What info calls inconsistent is no raw data either.
        {"fiad_name_not_ti", [] { return read_bytes(data_path("fiad_name_hibit.fiad")); },
         "in: a damaged FIAD header: its name holds the byte 0xB3 (character 4), which no TI file name holds "
         "(--format raw takes the whole file as data)\n"},
        {"fiad_claims_more_sectors", [] { return read_bytes(data_path("fiad_bad_sectors.fiad")); },
         "in: a damaged FIAD header: the header gives 23052 sectors (5901312 data bytes), the file holds 3072 data bytes"},
        {"too_large_for_any_disk", [] { return std::vector<uint8_t>(1500 * 256, 1); },
         "out.dsk: the files do not fit one disk"},
    }),
    [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace tarnu::kit::test
