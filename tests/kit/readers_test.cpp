// The readers of TI files on damaged disk images: list and info both name
// what is wrong and exit 1; a damaged disk never lists as empty.
#include <gtest/gtest.h>

#include "archive/readings/decode_model.hpp"
#include "formats/disk_image.hpp"
#include "formats/file_form.hpp"
#include "tests/kit/kit_support.hpp"

namespace tarnu::kit::test {
namespace {

Command kit(const std::string& args) { return run_command(std::string(KIT_BINARY) + " " + args); }

std::vector<uint8_t> program(int seed) {
    std::vector<uint8_t> d(64);
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 37 + static_cast<size_t>(seed) * 11) % 127);
    return d;
}

std::vector<uint8_t> data_only_disk() {
    auto bytes = formats::build_disk_image("NOTES", {{"NOTES", program(1)}}).bytes;
    // The one file made DIS/VAR 80: its descriptor (sector 2) flags and
    // record length.
    bytes[2 * 256 + 12] = 0x80;
    bytes[2 * 256 + 17] = 80;
    return bytes;
}

struct DiskCase {
    const char* name;
    std::vector<uint8_t> (*bytes)();
    int list_status;
    std::vector<std::string> list_says;  // lines of standard error, after "tarnu-kit: disk.dsk"
    int info_status;
};
class DamagedDisk : public ::testing::TestWithParam<DiskCase> {};

TEST_P(DamagedDisk, IsReportedByListAndInfo) {
    WorkFolder dir;
    write_bytes("disk.dsk", GetParam().bytes());
    const Command list = kit("list disk.dsk");
    EXPECT_EQ(list.status, GetParam().list_status) << list.err;
    std::string expected;
    for (const auto& l : GetParam().list_says) expected += "tarnu-kit: disk.dsk" + l + "\n";
    EXPECT_EQ(list.err, expected);
    const Command info = kit("info disk.dsk");
    EXPECT_EQ(info.status, GetParam().info_status) << info.err;
}
INSTANTIATE_TEST_SUITE_P(
    Kit, DamagedDisk,
    ::testing::ValuesIn(std::vector<DiskCase>{
        // The battery's fixture: the index points past the disk's end.
        {"index_out_of_range",
         [] { return read_bytes(data_path("d_idx_oor.dsk")); },
         1,
         {": damaged disk image: 13 sector(s) marked used in the allocation bitmap belong to no file (first: 2)",
          ":?: its descriptor sector 4095 is past the disk's end"},
         1},
        {"no_program_on_it", data_only_disk, 1, {": no program on the disk"}, 0},
        {"whole",
         [] {
             const auto fiad = read_bytes(data_path("tape-slalom.fiad"));
             return formats::build_disk_image("GOOD", {{"SLALOM", formats::tape_data(fiad, formats::FileForm::Fiad)}})
                 .bytes;
         },
         0, {}, 0},
    }),
    [](const auto& i) { return i.param.name; });

}  // namespace
}  // namespace tarnu::kit::test
