// The file forms that carry TI-99/4A files on a PC: FIAD (V9T9: the first
// 128 bytes of the TI disk file descriptor, then the sectors), TIFILES (a
// 128-byte header of its own, then the sectors) and raw data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tarnu::kit {

enum class FileForm { Fiad, Tifiles, Raw };

const char* form_name(FileForm form);

struct TiHeader {
    FileForm form = FileForm::Raw;
    std::string name;          // the TI file name, trailing blanks dropped
    uint8_t flags = 0;         // bit 0 PROGRAM, 1 INTERNAL, 3 protected, 7 VARIABLE
    int sectors = 0;
    int eof_offset = 0;        // bytes used in the last sector, 0 meaning 256
    int record_length = 0;
    int records_per_sector = 0;
    int64_t file_size = 0;
    std::string problem;       // why the header does not fit the file; empty when it does

    bool program() const { return flags & 0x01; }
    bool consistent() const { return problem.empty(); }
    // "PROGRAM", "DIS/FIX 80", "INT/VAR 254", ...
    std::string type() const;
    // The bytes of the file's contents: for a PROGRAM the sectors up to the
    // EOF offset, for other files every sector.
    int64_t data_length() const;
};

// The header of a FIAD or TIFILES file, or nothing when the bytes are
// neither. TIFILES is told by its signature; FIAD by a printable name and
// known flags. `fallback_name` names a TIFILES file without a name field.
std::optional<TiHeader> read_header(const std::vector<uint8_t>& bytes, const std::string& fallback_name = "");
// The same, taking the bytes as the given form.
std::optional<TiHeader> read_header_as(const std::vector<uint8_t>& bytes, FileForm form,
                                       const std::string& fallback_name = "");

// The data a tape file gets from the file: its contents after the header,
// or the whole file when raw. Throws std::runtime_error with the reason when
// the file does not hold what its header says.
std::vector<uint8_t> tape_data(const std::vector<uint8_t>& bytes, FileForm form);

}  // namespace tarnu::kit
