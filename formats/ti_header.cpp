#include "formats/ti_header.hpp"

#include <cctype>
#include <cstdio>
#include <cstring>

namespace tarnu::formats {

namespace {
constexpr uint8_t KNOWN_FLAGS = 0x01 | 0x02 | 0x08 | 0x10 | 0x80;

bool printable_name(const uint8_t* p, size_t n) {
    bool any = false;
    for (size_t i = 0; i < n; ++i) {
        if (p[i] < 0x20 || p[i] > 0x7E) return false;
        if (p[i] != ' ') any = true;
    }
    return any;
}

std::string trimmed(const uint8_t* p, size_t n) {
    std::string s(reinterpret_cast<const char*>(p), n);
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

std::string tape_name_of(const std::string& path) {
    std::string base = path.substr(path.find_last_of('/') + 1);
    base = base.substr(0, base.find('.'));
    if (base.size() > 10) base.resize(10);
    for (auto& ch : base) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    return base;
}
}  // namespace

const char* form_name(FileForm form) {
    switch (form) {
        case FileForm::Fiad: return "FIAD";
        case FileForm::Tifiles: return "TIFILES";
        case FileForm::Raw: return "raw";
    }
    return "raw";
}

std::string type_name(uint8_t flags, int record_length) {
    if (flags & 0x01) return "PROGRAM";
    std::string t = (flags & 0x02) ? "INT/" : "DIS/";
    t += (flags & 0x80) ? "VAR " : "FIX ";
    return t + std::to_string(record_length == 0 ? 256 : record_length);
}

int64_t data_length(uint8_t flags, int sectors, int eof_offset) {
    if (sectors == 0) return 0;
    if (!(flags & 0x01)) return 256 * static_cast<int64_t>(sectors);
    return 256 * static_cast<int64_t>(sectors - 1) + (eof_offset == 0 ? 256 : eof_offset);
}

std::string header_problem(uint8_t flags, int sectors, int eof_offset, int record_length, int records_per_sector,
                           int64_t body_bytes) {
    const int64_t expected = 256 * static_cast<int64_t>(sectors);
    const bool program = flags & 0x01;
    if (body_bytes >= 0 && body_bytes != expected)
        return "the header gives " + std::to_string(sectors) + " sectors (" + std::to_string(expected) +
               " data bytes), the file holds " + std::to_string(body_bytes) + " data bytes";
    if (program && sectors == 0 && eof_offset != 0)
        return "EOF offset " + std::to_string(eof_offset) + " in a PROGRAM file without sectors";
    if (!program && !(flags & 0x80) && record_length > 0 && records_per_sector != 256 / record_length)
        return std::to_string(records_per_sector) + " records per sector do not fit a record length of " +
               std::to_string(record_length);
    return {};
}

std::string TiHeader::type() const { return type_name(flags, record_length); }

int64_t TiHeader::data_length() const { return formats::data_length(flags, sectors, eof_offset); }

std::optional<TiHeader> read_header_as(std::span<const uint8_t> b, FileForm form, const std::string& fallback_name) {
    if (b.size() < 128 || form == FileForm::Raw) return std::nullopt;
    TiHeader h;
    h.form = form;
    h.file_size = static_cast<int64_t>(b.size());
    if (form == FileForm::Tifiles) {
        h.sectors = (b[8] << 8) | b[9];
        h.flags = b[10];
        h.records_per_sector = b[11];
        h.eof_offset = b[12];
        h.record_length = b[13];
        // Later TIFILES writers keep the name at bytes 16..25.
        h.name = printable_name(&b[16], 10) ? trimmed(&b[16], 10) : tape_name_of(fallback_name);
    } else {
        h.name = trimmed(&b[0], 10);
        h.flags = b[12];
        h.records_per_sector = b[13];
        h.sectors = (b[14] << 8) | b[15];
        h.eof_offset = b[16];
        h.record_length = b[17];
    }
    h.problem = header_problem(h.flags, h.sectors, h.eof_offset, h.record_length, h.records_per_sector,
                               h.file_size - 128);
    return h;
}

namespace {
// A FIAD header whose name holds a byte no TI file name holds, but whose
// flags, sectors and record fields fit the file exactly: a FIAD file with a
// damaged name. Raw data agrees with all of that by chance about once in
// half a million files (known flags one in eight, the sector count one in
// 65,536), so such a file is no raw data.
std::optional<TiHeader> damaged_name(std::span<const uint8_t> b) {
    if ((b[12] & ~KNOWN_FLAGS) != 0) return std::nullopt;
    auto h = read_header_as(b, FileForm::Fiad);
    if (!h || h->sectors == 0 || !h->consistent()) return std::nullopt;
    size_t i = 0;
    while (i < 10 && b[i] >= 0x20 && b[i] <= 0x7E) ++i;
    if (i == 10) return std::nullopt;  // a blank name: nothing here says FIAD
    char hex[8];
    std::snprintf(hex, sizeof hex, "0x%02X", b[i]);
    h->problem = "its name holds the byte " + std::string(hex) + " (character " + std::to_string(i + 1) +
                 "), which no TI file name holds";
    // Shown with a stand-in for each such byte: no raw byte reaches a terminal.
    for (char& c : h->name)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return h;
}
}  // namespace

std::optional<TiHeader> read_header(std::span<const uint8_t> b, const std::string& fallback_name) {
    if (b.size() < 128) return std::nullopt;
    if (b[0] == 0x07 && std::memcmp(&b[1], "TIFILES", 7) == 0) return read_header_as(b, FileForm::Tifiles, fallback_name);
    if (printable_name(&b[0], 10) && (b[12] & ~KNOWN_FLAGS) == 0) return read_header_as(b, FileForm::Fiad);
    if (!printable_name(&b[0], 10)) return damaged_name(b);
    return std::nullopt;
}

}  // namespace tarnu::formats
