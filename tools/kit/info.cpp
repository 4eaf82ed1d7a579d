#include "tools/kit/info.hpp"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>

#include "tools/kit/tape_files.hpp"

namespace tarnu::kit {

InfoRow info_of(const std::string& path) {
    InfoRow row;
    row.path = path;
    row.form = "?";
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        row.problem = errno == ENOENT ? "the file does not exist" : std::strerror(errno);
        return row;
    }
    const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const auto h = read_header(bytes, path);
    if (!h) {
        row.problem = bytes.size() < 128 ? "shorter than a 128-byte header" : "neither a FIAD nor a TIFILES header";
        return row;
    }
    row.form = form_name(h->form);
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
    size_t width = 4;
    for (const auto& r : rows) width = std::max(width, r.path.size());
    std::string out;
    auto pad = [](std::string s, size_t w) {
        if (s.size() < w) s.append(w - s.size(), ' ');
        return s;
    };
    auto num = [](long long v, size_t w) {
        std::string s = std::to_string(v);
        return s.size() < w ? std::string(w - s.size(), ' ') + s : s;
    };
    out += pad("file", width) + "  form     name        type          sectors  EOF     data  consistent\n";
    for (const auto& r : rows) {
        out += pad(r.path, width) + "  " + pad(r.form, 7) + "  ";
        if (r.form == "?") {
            out += pad("-", 10) + "  " + pad("-", 12) + "  " + pad("      -", 7) + "    -        -  no\n";
            continue;
        }
        out += pad(r.name, 10) + "  " + pad(r.type, 12) + "  " + num(r.sectors, 7) + "  " + num(r.eof_offset, 3) +
               "  " + num(r.data_length, 7) + "  " + (r.consistent ? "yes" : "no") + "\n";
    }
    return out;
}

}  // namespace tarnu::kit
