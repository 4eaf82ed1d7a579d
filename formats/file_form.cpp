#include "formats/file_form.hpp"

#include <stdexcept>

namespace tarnu::formats {

FileForm form_of(std::span<const uint8_t> bytes, const std::optional<FileForm>& asked) {
    if (asked) return *asked;
    const auto h = read_header(bytes);
    // A raw file may look like a FIAD header by chance; only one whose
    // length fits is taken as FIAD. TIFILES has a signature.
    if (h && (h->form == FileForm::Tifiles || h->consistent())) return h->form;
    return FileForm::Raw;
}

FileForm form_to_take(std::span<const uint8_t> bytes, const std::optional<FileForm>& asked) {
    if (asked) return *asked;
    const auto h = read_header(bytes);
    if (!h) return FileForm::Raw;
    if (!h->consistent())
        throw std::runtime_error(std::string("a damaged ") + form_name(h->form) + " header: " + h->problem +
                                 " (--format raw takes the whole file as data)");
    return h->form;
}

std::vector<uint8_t> tape_data(std::span<const uint8_t> bytes, FileForm form) {
    if (form == FileForm::Raw) return {bytes.begin(), bytes.end()};
    const auto h = read_header_as(bytes, form);
    if (!h) throw std::runtime_error(std::string("too short for a ") + form_name(form) + " header");
    if (!h->consistent()) throw std::runtime_error(h->problem);
    const auto length = static_cast<size_t>(h->data_length());
    return {bytes.begin() + 128, bytes.begin() + 128 + static_cast<std::ptrdiff_t>(length)};
}

}  // namespace tarnu::formats
