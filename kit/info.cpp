#include "kit/info.hpp"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "formats/disk_reader.hpp"
#include "formats/ti_header.hpp"
#include "kit/info_tape.hpp"

namespace tarnu::kit {

namespace {
InfoRow disk_row(const std::string& path, const formats::DiskContents& d) {
    InfoRow row;
    row.path = path;
    row.form = "disk";
    row.name = d.name;
    row.type = d.geometry;
    row.sectors = d.total_sectors;
    row.used_sectors = d.used_sectors;
    row.consistent = d.consistent();
    for (const auto& p : d.problems) row.problem += (row.problem.empty() ? "" : "; ") + p;
    for (const auto& f : d.files) {
        InfoRow file;
        file.path = path + ":" + f.name;
        file.form = "on disk";
        file.name = f.name;
        file.type = f.type;
        file.sectors = f.sectors;
        file.eof_offset = f.eof_offset;
        file.data_length = static_cast<long long>(f.data.size());
        file.consistent = f.problem.empty();
        file.problem = f.problem;
        row.data_length += file.data_length;
        row.files.push_back(std::move(file));
    }
    return row;
}

// Characters, not bytes: a UTF-8 sequence counts once.
size_t text_width(const std::string& s) {
    size_t n = 0;
    for (unsigned char c : s) n += (c & 0xC0) != 0x80;
    return n;
}

std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size(); ++i) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c < 0x20 || c == 0x7F) {
            char e[8];
            std::snprintf(e, sizeof e, "\\u%04X", c);
            out += e;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            // A whole, valid UTF-8 sequence is kept; any other byte becomes U+FFFD.
            const size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool valid = len > 0 && i + len <= s.size();
            for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (valid) {
                out.append(s, i, len);
                i += len - 1;
            } else {
                out += "\\uFFFD";
            }
        }
    }
    return out + "\"";
}

bool on_tape(const InfoRow& r) { return r.form == "TZX" || r.form == "on tape"; }

// A tape image and its tape files: no sectors, but blocks, records and levels.
void json_tape_fields(std::string& out, const InfoRow& r) {
    if (r.form == "TZX") {
        out += ", \"version\": " + (r.version.empty() ? std::string("null") : json_string(r.version));
        char seconds[32];
        std::snprintf(seconds, sizeof seconds, "%.2f", r.seconds);
        out += ", \"blocks\": " + std::to_string(r.blocks) + ", \"seconds\": " + seconds;
    } else {
        out += ", \"records\": " + std::to_string(r.records) + ", \"levels\": " + json_string(r.levels);
    }
    out += ", \"data_bytes\": " + std::to_string(r.data_length);
}

void json_row(std::string& out, const InfoRow& r, const std::string& indent) {
    out += indent + "{\"file\": " + json_string(r.path);
    out += ", \"form\": " + (r.form == "?" ? std::string("null") : json_string(r.form));
    if (on_tape(r)) {
        json_tape_fields(out, r);
    } else if (r.form != "?") {
        out += ", \"name\": " + json_string(r.name) + ", \"type\": " + json_string(r.type);
        out += ", \"sectors\": " + std::to_string(r.sectors);
        if (r.form == "disk")
            out += ", \"used_sectors\": " + std::to_string(r.used_sectors);
        else
            out += ", \"eof_offset\": " + std::to_string(r.eof_offset);
        out += ", \"data_bytes\": " + std::to_string(r.data_length);
    }
    out += std::string(", \"consistent\": ") + (r.consistent ? "true" : "false");
    out += ", \"problem\": " + (r.problem.empty() ? std::string("null") : json_string(r.problem));
    if (r.form == "disk" || r.form == "TZX") {
        out += std::string(", \"") + (r.form == "disk" ? "files" : "tape_files") + "\": [";
        for (size_t i = 0; i < r.files.size(); ++i) {
            out += i == 0 ? "\n" : ",\n";
            json_row(out, r.files[i], indent + "    ");
        }
        out += r.files.empty() ? "]" : "\n" + indent + "  ]";
    }
    out += "}";
}
}  // namespace

InfoRow info_of(const std::string& path) {
    InfoRow row;
    row.path = path;
    row.form = "?";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        row.problem = errno == ENOENT ? "the file does not exist" : std::strerror(errno);
        return row;
    }
    if (is_tzx_file(path)) return tape_image_row(path);
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    if (const auto disk = formats::read_disk_image(bytes)) return disk_row(path, *disk);
    const auto h = formats::read_header(bytes, path);
    if (!h) {
        row.problem = bytes.size() < 128 ? "shorter than a 128-byte header"
                                         : "neither a FIAD nor a TIFILES header, nor a disk image";
        return row;
    }
    row.form = formats::form_name(h->form);
    row.name = h->name;
    row.type = h->type();
    row.sectors = h->sectors;
    row.eof_offset = h->eof_offset;
    row.data_length = h->data_length();
    row.consistent = h->consistent();
    row.problem = h->problem;
    return row;
}

std::string info_table(const std::vector<InfoRow>& rows) {
    using Cells = std::array<std::string, 8>;
    std::vector<Cells> cells{{"file", "form", "name", "type", "sectors", "EOF", "data", "consistent"}};
    auto add = [&](const InfoRow& r) {
        if (r.form == "?") {
            cells.push_back({r.path, "?", "-", "-", "-", "-", "-", "no"});
            return;
        }
        cells.push_back({r.path, r.form, r.name, r.type, on_tape(r) ? "-" : std::to_string(r.sectors),
                         r.form == "disk" || on_tape(r) ? "-" : std::to_string(r.eof_offset),
                         std::to_string(r.data_length), r.consistent ? "yes" : "no"});
    };
    for (const auto& r : rows) {
        add(r);
        for (const auto& f : r.files) add(f);
    }
    // The widths of the first layout as the least, so short names line up as they always did.
    std::array<size_t, 8> width{4, 7, 10, 12, 7, 3, 7, 0};
    for (const auto& c : cells)
        for (size_t k = 0; k < 8; ++k) width[k] = std::max(width[k], text_width(c[k]));
    std::string out;
    for (const auto& c : cells) {
        std::string line;
        for (size_t k = 0; k < 8; ++k) {
            const std::string gap(width[k] - text_width(c[k]), ' ');
            const bool number = k >= 4 && k <= 6;  // counts are right-aligned
            line += number ? gap + c[k] : c[k] + (k == 7 ? "" : gap);
            if (k < 7) line += "  ";
        }
        out += line + "\n";
    }
    return out;
}

std::string info_json(const std::vector<InfoRow>& rows) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        out += i == 0 ? "\n" : ",\n";
        json_row(out, rows[i], "  ");
    }
    return out + (rows.empty() ? "]\n" : "\n]\n");
}

}  // namespace tarnu::kit
