// The headers that carry TI-99/4A files on a PC: FIAD (V9T9: the first 128
// bytes of the TI disk file descriptor, then the sectors) and TIFILES (a
// 128-byte header of its own, then the sectors). Both hold the same facts in
// different places; one reader gives them in one form, and one check says
// whether the header fits the file it heads.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace tarnu::formats {

enum class FileForm { Fiad, Tifiles, Raw };

// "FIAD", "TIFILES", "raw".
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

// "PROGRAM", "DIS/FIX 80", ... for a file descriptor's flags and record length.
std::string type_name(uint8_t flags, int record_length);
// Bytes of contents of a file of `sectors` sectors: see TiHeader::data_length.
int64_t data_length(uint8_t flags, int sectors, int eof_offset);

// Why a file descriptor's fields contradict each other or a body of
// `body_bytes` bytes after the header; empty when they agree. The one check
// behind `info`'s "consistent" and `encode`'s refusal.
std::string header_problem(uint8_t flags, int sectors, int eof_offset, int record_length, int records_per_sector,
                           int64_t body_bytes);

// The header of a FIAD or TIFILES file, or nothing when the bytes are
// neither. TIFILES is told by its signature; FIAD by a printable name and
// known flags, or by known flags and a sector count that fit the file
// exactly, when the name holds a byte no TI name holds (the header then
// comes back inconsistent, saying so). `fallback_name` names a TIFILES file
// without a name field.
std::optional<TiHeader> read_header(std::span<const uint8_t> bytes, const std::string& fallback_name = "");
// The same, taking the bytes as the given form.
std::optional<TiHeader> read_header_as(std::span<const uint8_t> bytes, FileForm form,
                                       const std::string& fallback_name = "");

}  // namespace tarnu::formats
