#include "tools/kit/tape_files.hpp"

#include <cstring>
#include <stdexcept>

namespace tarnu::kit {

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

void check(TiHeader& h) {
    const int64_t expected = 128 + 256 * static_cast<int64_t>(h.sectors);
    if (h.file_size != expected) {
        h.problem = "the header gives " + std::to_string(h.sectors) + " sectors (" + std::to_string(expected) +
                    " bytes), the file holds " + std::to_string(h.file_size);
    } else if (h.program() && h.sectors == 0 && h.eof_offset != 0) {
        h.problem = "EOF offset " + std::to_string(h.eof_offset) + " in a PROGRAM file without sectors";
    } else if (!h.program() && !(h.flags & 0x80) && h.record_length > 0 &&
               h.records_per_sector != 256 / h.record_length) {
        h.problem = std::to_string(h.records_per_sector) + " records per sector do not fit a record length of " +
                    std::to_string(h.record_length);
    }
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

std::string TiHeader::type() const {
    if (program()) return "PROGRAM";
    std::string t = (flags & 0x02) ? "INT/" : "DIS/";
    t += (flags & 0x80) ? "VAR " : "FIX ";
    return t + std::to_string(record_length);
}

int64_t TiHeader::data_length() const {
    if (sectors == 0) return 0;
    if (!program()) return 256 * static_cast<int64_t>(sectors);
    return 256 * static_cast<int64_t>(sectors - 1) + (eof_offset == 0 ? 256 : eof_offset);
}

std::optional<TiHeader> read_header_as(const std::vector<uint8_t>& b, FileForm form, const std::string& fallback_name) {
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
    check(h);
    return h;
}

std::optional<TiHeader> read_header(const std::vector<uint8_t>& b, const std::string& fallback_name) {
    if (b.size() < 128) return std::nullopt;
    if (b[0] == 0x07 && std::memcmp(&b[1], "TIFILES", 7) == 0) return read_header_as(b, FileForm::Tifiles, fallback_name);
    if (printable_name(&b[0], 10) && (b[12] & ~KNOWN_FLAGS) == 0) return read_header_as(b, FileForm::Fiad);
    return std::nullopt;
}

std::vector<uint8_t> tape_data(const std::vector<uint8_t>& bytes, FileForm form) {
    if (form == FileForm::Raw) return bytes;
    const auto h = read_header_as(bytes, form);
    if (!h) throw std::runtime_error(std::string("too short for a ") + form_name(form) + " header");
    const int64_t length = h->data_length();
    if (128 + length > static_cast<int64_t>(bytes.size()))
        throw std::runtime_error("the header announces " + std::to_string(length) + " data bytes, the file holds " +
                                 std::to_string(bytes.size() - 128));
    return {bytes.begin() + 128, bytes.begin() + 128 + length};
}

}  // namespace tarnu::kit
