// `tarnu-kit info`: the headers of FIAD and TIFILES files as a table.
#pragma once

#include <string>
#include <vector>

namespace tarnu::kit {

struct InfoRow {
    std::string path;
    std::string form;      // FIAD, TIFILES, or "?" when neither
    std::string name, type;
    int sectors = 0, eof_offset = 0;
    long long data_length = 0;
    bool consistent = false;
    std::string problem;   // why not, when not
};

InfoRow info_of(const std::string& path);
// The table: a heading line and one line per file.
std::string info_table(const std::vector<InfoRow>& rows);

}  // namespace tarnu::kit
