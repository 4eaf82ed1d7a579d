#include "kit/list.hpp"

#include <stdexcept>

#include "formats/disk_reader.hpp"
#include "formats/file_form.hpp"
#include "listing/listing.hpp"

namespace tarnu::kit {

namespace {
ListedProgram listed(const std::string& label, std::span<const uint8_t> data, const std::string& form) {
    ListedProgram p;
    p.label = label;
    try {
        listing::Listing l = listing::list_program(data);
        p.lines = std::move(l.lines);
        p.protected_program = l.protected_program;
    } catch (const listing::NotAProgram& e) {
        p.error = form + ": " + e.what();
    }
    return p;
}
}  // namespace

std::vector<ListedProgram> list_file(const std::string& path, std::span<const uint8_t> bytes) {
    std::vector<ListedProgram> out;
    if (const auto disk = formats::read_disk_image(bytes)) {
        for (const auto& p : disk->problems) out.push_back({path, {}, false, "damaged disk image: " + p});
        bool program = false;
        for (const auto& e : disk->files) {
            const std::string label = path + ":" + e.name;
            // A descriptor that cannot be read may hide a program.
            if (!e.problem.empty()) {
                out.push_back({label, {}, false, e.problem});
                continue;
            }
            if (!(e.flags & 0x01)) continue;
            program = true;
            out.push_back(listed(label, e.data, "program on a disk"));
        }
        if (!program && out.empty()) out.push_back({path, {}, false, "no program on the disk"});
        return out;
    }
    const auto form = formats::form_of(bytes, std::nullopt);
    try {
        out.push_back(listed(path, formats::tape_data(bytes, form), std::string(formats::form_name(form)) + " file"));
    } catch (const std::runtime_error& e) {
        out.push_back({path, {}, false, e.what()});
    }
    return out;
}

}  // namespace tarnu::kit
