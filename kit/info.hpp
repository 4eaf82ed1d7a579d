// `tarnu-kit info`: what FIAD files, TIFILES files and V9T9 disk images
// hold, and the tape files a TZX tape image gives, as a table or as JSON.
#pragma once

#include <string>
#include <vector>

namespace tarnu::kit {

struct InfoRow {
    std::string path;
    // FIAD, TIFILES, disk (an image), "on disk" (a file on it), TZX (a tape
    // image), "on tape" (a tape file decoded from it), or "?" when none
    std::string form;
    std::string name, type;
    int sectors = 0, eof_offset = 0;
    int used_sectors = 0;  // a disk: sectors marked used
    long long data_length = 0;
    bool consistent = false;
    std::string problem;   // why not, when not (a disk's problems joined by "; ")
    std::vector<InfoRow> files;  // a disk's files, a tape image's tape files
    // A tape image: its version, blocks and length; a tape file: its
    // records, and their levels of evidence in the report's words.
    std::string version;
    int blocks = 0, records = 0;
    double seconds = 0;
    std::string levels;
};

InfoRow info_of(const std::string& path);
// The table: a heading line and one line per file, a disk's files after it.
// Columns are as wide as their widest entry in characters.
std::string info_table(const std::vector<InfoRow>& rows);
// The same facts as a JSON array of objects, one per file given.
std::string info_json(const std::vector<InfoRow>& rows);

}  // namespace tarnu::kit
