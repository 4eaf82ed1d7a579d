#include "audio/input/riff_check.hpp"

#include <algorithm>
#include <cstring>

namespace tarnu::audio {

namespace {
// A chunk's id as text, when it is four printable characters; else empty.
std::string chunk_id(const uint8_t* b) {
    for (int i = 0; i < 4; ++i)
        if (b[i] < 0x20 || b[i] > 0x7E) return {};
    return std::string(reinterpret_cast<const char*>(b), 4);
}

bool printable_id(const ReadAt& read, int64_t at) {
    uint8_t id[4];
    return read(at, id, 4) && !chunk_id(id).empty();
}

uint32_t le32(const uint8_t* b) {
    return static_cast<uint32_t>(b[0]) | (static_cast<uint32_t>(b[1]) << 8) | (static_cast<uint32_t>(b[2]) << 16) |
           (static_cast<uint32_t>(b[3]) << 24);
}
}  // namespace

RiffCheck check_riff(const std::vector<uint8_t>& bytes) {
    return check_riff(
        [&bytes](int64_t offset, uint8_t* out, size_t n) {
            if (offset < 0 || offset + static_cast<int64_t>(n) > static_cast<int64_t>(bytes.size())) return false;
            std::memcpy(out, bytes.data() + offset, n);
            return true;
        },
        static_cast<int64_t>(bytes.size()));
}

RiffCheck check_riff(const ReadAt& read, int64_t file_size) {
    RiffCheck out;
    out.file_size = file_size;
    out.readable_size = file_size;
    uint8_t head[12];
    if (!read(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0) return out;
    out.is_wave = true;

    // Walk the chunks by the file's own length, not by the RIFF size, up to
    // the end of the last one the file holds whole.
    bool have_fmt = false;
    int64_t at = 12, whole_end = 12;
    std::string cut_short;  // the id of a chunk that the file's end cuts short
    uint8_t chunk[8];
    while (at + 8 <= file_size && read(at, chunk, 8)) {
        const uint32_t size = le32(chunk + 4);
        if (std::memcmp(chunk, "fmt ", 4) == 0) have_fmt = true;
        if (std::memcmp(chunk, "data", 4) == 0 && out.data_offset < 0) {
            out.data_offset = at + 8;
            const int64_t room = file_size - out.data_offset;
            out.data_size = size;
            // 0 and 0xFFFFFFFF are what recorders leave when they stop
            // before writing the size; a larger size is a cut-off file.
            if (size == 0 || size == 0xFFFFFFFFu || static_cast<int64_t>(size) > room) {
                out.data_size = room;
                out.patches.push_back({at + 4, static_cast<uint32_t>(room)});
                out.repairs.push_back("the data chunk's size field says " + std::to_string(size) + " bytes but " +
                                      std::to_string(room) + " follow it: read " + std::to_string(room));
                whole_end = file_size;
                break;
            }
        }
        const int64_t end = at + 8 + static_cast<int64_t>(size);
        if (end > file_size) {
            cut_short = chunk_id(chunk);
            break;
        }
        // An odd size is followed by a pad byte, which a file may leave off
        // at its end, and some writers leave off everywhere: the next chunk
        // then starts at once, its id four characters where the pad byte
        // would start something else.
        at = end + (size & 1);
        if (at != end && at + 4 <= file_size && !printable_id(read, at) && printable_id(read, end)) at = end;
        whole_end = std::min(at, file_size);
    }
    if (!have_fmt) {
        out.fatal = "no format chunk before the sample data";
        return out;
    }
    if (out.data_offset < 0) {
        out.fatal = "no data chunk";
        return out;
    }

    out.readable_size = whole_end;
    // Bytes after the last whole chunk (a chunk header whose chunk the end
    // cuts short, or a few bytes of anything) are left out of the RIFF
    // chunk and of the file as the reader sees it: read as a chunk, they make
    // the whole file unreadable.
    if (whole_end < file_size)
        out.notes.push_back("the file ends with " + std::to_string(file_size - whole_end) + " bytes that are no whole chunk" +
                              (cut_short.empty() ? "" : " (a \"" + cut_short + "\" chunk cut short)") +
                              ": left unread");
    const uint32_t riff = le32(head + 4);
    const int64_t whole = whole_end - 8;
    if (static_cast<int64_t>(riff) != whole) {
        // A short RIFF size is as common as trailing junk; either way the
        // chunks, read by their own sizes, decide.
        out.patches.push_back({4, static_cast<uint32_t>(whole)});
        out.repairs.push_back("the RIFF size field says " + std::to_string(riff) + " bytes but the " +
                              (whole_end == file_size ? "file holds " : "chunks hold ") +
                              std::to_string(whole) + " after it: read the data chunk by its own size (" +
                              std::to_string(out.data_size) + " bytes)");
    }
    return out;
}

}  // namespace tarnu::audio
