#include "kit/info_tape.hpp"

#include <cstdio>

#include "archive/convert/report.hpp"
#include "archive/convert_recording.hpp"
#include "tzx/player.hpp"
#include "wav/input_check.hpp"

namespace tarnu::kit {

bool is_tzx_file(const std::string& path) {
    try {
        const std::vector<uint8_t> head = read_input_head(path, sizeof tzx::SIGNATURE);
        return tzx::has_signature(head.data(), head.size());
    } catch (const InputError&) {
        return false;
    }
}

namespace {

InfoRow tape_file_row(const std::string& image, const archive::TapeFileResult& f) {
    InfoRow row;
    row.path = image + ":" + std::to_string(f.number);
    row.form = "on tape";
    row.name = "-";
    row.records = static_cast<int>(f.records.size());
    row.type = std::to_string(row.records) + (row.records == 1 ? " record" : " records");
    row.data_length = static_cast<long long>(f.records.size()) * 64;
    row.levels = archive::record_runs(f);
    row.consistent = f.complete();
    if (!row.consistent)
        row.problem = std::string(f.cut_off ? "cut off before its end; " : "") + "not every record settled: " + row.levels;
    return row;
}

}  // namespace

InfoRow tape_image_row(const std::string& path) {
    InfoRow row;
    row.path = path;
    row.form = "TZX";
    row.name = "-";
    try {
        const tzx::Player image(read_input_file(path, tzx::MOST_FILE_BYTES, "a TZX tape image"));
        const tzx::Summary& s = image.summary();
        char version[16];
        std::snprintf(version, sizeof version, "%d.%02d", s.major, s.minor);
        row.version = version;
        row.blocks = s.blocks;
        row.seconds = s.seconds();
    } catch (const std::exception& e) {
        row.type = "tape";
        row.problem = std::string("a damaged TZX tape image: ") + e.what();
        return row;
    }
    row.type = "tape " + archive::minutes_seconds(row.seconds);
    const archive::RecordingResult r = archive::convert_recording(path);
    if (!r.error.empty()) {
        row.problem = r.error;
        return row;
    }
    row.consistent = !r.files.empty();
    if (r.files.empty()) row.problem = "no tape file found on it";
    for (const auto& f : r.files) {
        row.files.push_back(tape_file_row(path, f));
        row.data_length += row.files.back().data_length;
        row.consistent = row.consistent && row.files.back().consistent;
    }
    return row;
}

}  // namespace tarnu::kit
