#include "archive/convert/outputs.hpp"

#include <filesystem>
#include <system_error>

#include "archive/convert/naming.hpp"
#include "formats/disk_image.hpp"
#include "formats/fiad_file.hpp"
#include "formats/ti_name.hpp"
#include "formats/tifiles.hpp"
#include "safe_write/atomic_write.hpp"

namespace tarnu::archive {

namespace fs = std::filesystem;

namespace {

// A disk image of `files` (indices into result.files) named `name`; the
// TI names the image gives its files are taken back.
std::optional<PlannedFile> disk_of(RecordingResult& result, const std::vector<size_t>& files, const std::string& name,
                                   const std::string& volume, std::vector<std::string>& problems) {
    if (files.empty()) return std::nullopt;
    std::vector<formats::DiskFile> content;
    for (size_t i : files) content.push_back({result.files[i].ti_name, result.files[i].data()});
    try {
        formats::DiskImage image = formats::build_disk_image(volume, content);
        for (size_t k = 0; k < files.size(); ++k) result.files[files[k]].ti_name = image.names[k];
        return PlannedFile{name, std::move(image.bytes), files};
    } catch (const formats::DiskFull& e) {
        problems.push_back(name + ": not written: " + e.what());
        return std::nullopt;
    }
}

}  // namespace

std::optional<OutputFormat> format_named(const std::string& name) {
    if (name == "fiad") return OutputFormat::fiad;
    if (name == "tifiles") return OutputFormat::tifiles;
    if (name == "dsk") return OutputFormat::dsk;
    return std::nullopt;
}

std::vector<PlannedFile> plan_outputs(RecordingResult& result, const std::string& folder_name, OutputFormat format,
                                      std::vector<std::string>& problems) {
    const int width = number_width(static_cast<int>(result.files.size()));
    // Tape files of two programs on two channels are named by channel
    // (`side-a-ch2-01`); their TI names are numbered through both, so that
    // no two are alike.
    for (size_t i = 0; i < result.files.size(); ++i) {
        auto& f = result.files[i];
        const int number = f.channel > 0 ? static_cast<int>(i) + 1 : f.number;
        f.ti_name = f.given_name.empty() ? ti_file_name(folder_name, number, width) : formats::ti_name(f.given_name);
    }
    std::vector<PlannedFile> planned;
    if (format == OutputFormat::dsk) {
        // Complete tape files on one disk, the others on a disk of their own.
        std::vector<size_t> complete, incomplete;
        for (size_t i = 0; i < result.files.size(); ++i) (result.files[i].complete() ? complete : incomplete).push_back(i);
        if (auto d = disk_of(result, complete, fitted_name(folder_name, ".dsk"), ti_volume_name(folder_name), problems))
            planned.push_back(std::move(*d));
        if (auto d = disk_of(result, incomplete, fitted_name(folder_name, "-incomplete.dsk"),
                             ti_volume_name(folder_name + "-incomplete"), problems))
            planned.push_back(std::move(*d));
        return planned;
    }
    for (size_t i = 0; i < result.files.size(); ++i) {
        const TapeFileResult& f = result.files[i];
        // A name given for the tape file (--names) stands for the
        // recording's part and number; the mark and extension stay.
        const auto name = [&](std::string_view ext) {
            if (f.given_name.empty())
                return tape_file_name(f.channel > 0 ? folder_name + "-ch" + std::to_string(f.channel) : folder_name, f.number,
                                      width, f.complete(), ext);
            return fitted_name(f.given_name, std::string(f.complete() ? "" : "-incomplete") + std::string(ext));
        };
        const std::vector<uint8_t> data = f.data();
        if (format == OutputFormat::fiad) planned.push_back({name(""), formats::fiad_file(f.ti_name, data), {i}});
        else planned.push_back({name(".tfi"), formats::tifiles_file(f.ti_name, data), {i}});
    }
    return planned;
}

void write_outputs(RecordingOutcome& outcome, OutputFormat format, bool force) {
    OutputGuard guard(force);
    write_outputs(outcome, format, guard);
}

bool make_output_folder(RecordingOutcome& outcome) {
    std::error_code ec;
    fs::create_directories(outcome.folder, ec);
    if (ec || !fs::is_directory(outcome.folder, ec)) {
        outcome.write_problems.push_back(outcome.folder + ": the folder cannot be made (" +
                                         (ec ? ec.message() : std::string("a file of that name is in the way")) +
                                         "); nothing written");
        return false;
    }
    return true;
}

std::string write_output_file(const std::string& path, const std::vector<uint8_t>& bytes, OutputGuard& guard) {
    if (const std::string why = guard.refusal(path, AtLink::replace); !why.empty()) return path + ": " + why;
    // Checked once more as the name is taken: another run may have taken it
    // since.
    if (const std::string why = write_file_atomically(path, bytes, guard.rule(AtLink::replace)); !why.empty())
        return path + ": " + (why == EXISTS_ALREADY ? OutputGuard::reason(why) : "cannot be written: " + why);
    guard.written(path, AtLink::replace);
    return {};
}

void write_outputs(RecordingOutcome& outcome, OutputFormat format, OutputGuard& guard) {
    const std::string folder_name = fs::path(outcome.folder).filename().string();
    const std::vector<PlannedFile> planned = plan_outputs(outcome.result, folder_name, format, outcome.write_problems);
    if (planned.empty() || !make_output_folder(outcome)) return;
    for (const auto& p : planned) {
        const std::string path = (fs::path(outcome.folder) / p.name).string();
        if (const std::string problem = write_output_file(path, p.bytes, guard); !problem.empty()) {
            outcome.write_problems.push_back(problem);
            continue;
        }
        for (size_t i : p.tape_files) {
            TapeFileResult& f = outcome.result.files[i];
            f.output_name = format == OutputFormat::dsk ? p.name + ":" + f.ti_name : p.name;
        }
    }
}

}  // namespace tarnu::archive
