#include "kit/dsk.hpp"

#include <filesystem>
#include <stdexcept>

#include "formats/disk_reader.hpp"
#include "formats/file_form.hpp"
#include "formats/ti_header.hpp"
#include "formats/ti_name.hpp"

namespace tarnu::kit {

namespace {

struct Chosen {
    std::string label;  // the file, or disk:FILE
    formats::DiskFile file;
};

void take_disk(const std::string& path, const formats::DiskContents& disk, std::vector<Chosen>& out,
               std::vector<std::string>& notes) {
    for (const auto& e : disk.files) {
        const std::string label = path + ":" + e.name;
        if (!e.problem.empty()) throw std::runtime_error(label + ": " + e.problem);
        if (!(e.flags & 0x01)) {
            notes.push_back(label + ": a " + e.type + " file, not a PROGRAM: left off the disk");
            continue;
        }
        out.push_back({label, {e.name, e.data}});
    }
}

void take_file(const EncodeInput& in, const std::optional<FileForm>& asked, std::vector<Chosen>& out) {
    try {
        const auto form = formats::form_to_take(in.bytes, asked);
        std::string name = formats::ti_name(std::filesystem::path(in.path).filename().string());
        if (form != formats::FileForm::Raw) {
            const auto h = formats::read_header_as(in.bytes, form, name);
            if (h && !h->program())
                throw std::runtime_error("a " + h->type() + " file, not a PROGRAM: a disk made here holds programs only");
            if (h && !h->name.empty()) name = h->name;
        }
        out.push_back({in.path, {name, taken_data(in.bytes, form)}});
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(in.path + ": " + e.what());
    }
}

}  // namespace

formats::DiskImage build_dsk(const std::vector<EncodeInput>& inputs, const std::string& disk_name,
                             std::vector<std::string>& notes, const std::optional<FileForm>& form) {
    std::vector<Chosen> chosen;
    for (const auto& in : inputs) {
        // A form asked for is that of every file: a disk image too is then taken as one.
        if (const auto disk = form ? std::nullopt : formats::read_disk_image(in.bytes)) {
            if (!disk->problems.empty()) throw std::runtime_error(in.path + ": " + disk->problems.front());
            take_disk(in.path, *disk, chosen, notes);
        } else {
            take_file(in, form, chosen);
        }
    }
    if (chosen.empty()) throw std::invalid_argument("no PROGRAM file to put on the disk");
    std::vector<formats::DiskFile> files;
    for (const auto& c : chosen) files.push_back(c.file);
    const formats::DiskImage image = formats::build_disk_image(disk_name, files);
    for (size_t k = 0; k < chosen.size(); ++k)
        if (image.names[k] != chosen[k].file.ti_name)
            notes.push_back(chosen[k].label + ": on the disk as " + image.names[k] + " (" + chosen[k].file.ti_name +
                            " is no TI name or is taken)");
    return image;
}

}  // namespace tarnu::kit
