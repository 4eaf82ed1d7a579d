// Telling what a file given to the kit holds (a FIAD file, a TIFILES file,
// or the raw data of a tape file) and taking out the data a tape file gets.
// `encode`, `info` and `list` decide the same way.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "formats/ti_header.hpp"

namespace tarnu::formats {

// The form a file is read as (list): the one asked for, else TIFILES by its
// signature, FIAD by a header that fits the file's length, else raw.
FileForm form_of(std::span<const uint8_t> bytes, const std::optional<FileForm>& asked);

// The form a file given to be written anew (encode, dsk) is taken as: the
// one asked for; else that of its FIAD or TIFILES header, which must fit the
// file; else raw. A header that does not (the files `info` calls
// inconsistent) throws std::runtime_error with info's reason: a damaged TI
// file taken as raw data would put its header on the tape or disk as data.
FileForm form_to_take(std::span<const uint8_t> bytes, const std::optional<FileForm>& asked);

// The data a tape file gets from the file: its contents after the header,
// or the whole file when raw. Throws std::runtime_error with the reason when
// the header does not fit the file (the reason `info` gives), so that a
// header that disagrees with the file's length never gives a shortened or
// empty tape file.
std::vector<uint8_t> tape_data(std::span<const uint8_t> bytes, FileForm form);

}  // namespace tarnu::formats
