#include "archive/convert/map_output.hpp"

#include <filesystem>

#include "archive/convert/map_picture.hpp"
#include "archive/convert/naming.hpp"
#include "archive/convert/outputs.hpp"
#include "display/png.hpp"

namespace tarnu::archive {

namespace fs = std::filesystem;

std::string map_file_name(const std::string& folder_name) { return fitted_name(folder_name, "-map.png"); }

void write_map(RecordingOutcome& outcome, OutputGuard& guard) {
    if (!outcome.result.error.empty()) return;
    const std::string name = map_file_name(fs::path(outcome.folder).filename().string());
    const std::string path = (fs::path(outcome.folder) / name).string();
    std::vector<uint8_t> bytes;
    // A merge of takes is shown by its takes, "a.wav + b.wav": its picture is titled by its folder.
    const fs::path titled = outcome.result.takes.empty() ? fs::path(outcome.result.path) : fs::path(outcome.folder);
    const IndexedImage picture = map_picture(outcome.result, titled.filename().string());
    if (const std::string why = png_bytes(picture, bytes); !why.empty()) {
        outcome.write_problems.push_back(path + ": the map cannot be made: " + why);
        return;
    }
    if (!make_output_folder(outcome)) return;
    if (std::string problem = write_output_file(path, bytes, guard); !problem.empty()) {
        outcome.write_problems.push_back(std::move(problem));
        return;
    }
    outcome.map_name = name;
}

}  // namespace tarnu::archive
