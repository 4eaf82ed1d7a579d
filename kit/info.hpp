// `tarnu-kit info`: what FIAD files, TIFILES files and V9T9 disk images
// hold, as a table or as JSON.
#pragma once

#include <string>
#include <vector>

namespace tarnu::kit {

struct InfoRow {
    std::string path;
    std::string form;      // FIAD, TIFILES, disk (an image), "on disk" (a file on it), or "?" when none
    std::string name, type;
    int sectors = 0, eof_offset = 0;
    int used_sectors = 0;  // a disk: sectors marked used
    long long data_length = 0;
    bool consistent = false;
    std::string problem;   // why not, when not (a disk's problems joined by "; ")
    std::vector<InfoRow> files;  // a disk's files
};

InfoRow info_of(const std::string& path);
// The table: a heading line and one line per file, a disk's files after it.
// Columns are as wide as their widest entry in characters.
std::string info_table(const std::vector<InfoRow>& rows);
// The same facts as a JSON array of objects, one per file given.
std::string info_json(const std::vector<InfoRow>& rows);

}  // namespace tarnu::kit
