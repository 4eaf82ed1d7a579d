// The names `convert` gives its outputs, decided from the inputs alone so
// that they are the same on every run and for any number of threads.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace tarnu::archive {

// One output folder name per recording, in the order given: the recording's
// stem (`side-a.flac` -> `side-a`). A stem that an earlier recording of the
// list already has (letter case aside, for file systems that ignore it) gets
// the lowest `-2`, `-3`, ... that is no other recording's stem and not yet
// given (fitted as fitted_name() does).
std::vector<std::string> folder_names(const std::vector<std::string>& recordings);

// The longest file name that common file systems hold, in bytes.
inline constexpr size_t NAME_MAX_BYTES = 255;

// `base` + `suffix` as one file name of at most NAME_MAX_BYTES bytes: the
// suffix (a number, a mark, an extension) is kept whole and `base` is cut,
// at a character's boundary, where the whole would be longer. Names that
// differ in their suffixes stay different.
std::string fitted_name(std::string_view base, std::string_view suffix);

// Digits of the tape file numbers of a recording with `files` tape files:
// at least 2, so that names sort in order.
int number_width(int files);

// `side-a` + 3 -> `side-a-03`; with `-incomplete` appended when the tape
// file is not complete.
std::string tape_file_stem(const std::string& folder, int number, int width, bool complete);
// The file name of a tape file: its stem and `extension` (such as ".tfi"),
// the folder's part cut as fitted_name() does when it would be too long.
std::string tape_file_name(const std::string& folder, int number, int width, bool complete,
                           std::string_view extension);

// The name in the TI's file header: the folder name made a TI name (upper
// case, blanks, periods and other characters a TI disk name cannot hold
// as `_`; `UNNAMED` when nothing is left), cut so that `-NN` fits in 10
// characters. Unique within a recording because the number always fits
// whole.
std::string ti_file_name(std::string_view folder, int number, int width);

// Why the names given for tape files (convert --names) cannot be output
// names, or empty when they can: each must be a plain file name (not empty,
// no '/', no control character, not "." or "..", at most 200 bytes so that
// "-incomplete.tfi" still fits), and no two may be alike, letter case aside
// (the same file on a file system that ignores case).
std::string name_problem(const std::vector<std::string>& names);

// A disk's volume name: the folder name made a TI name, as for
// ti_file_name, at most 10 characters.
std::string ti_volume_name(std::string_view folder);

}  // namespace tarnu::archive
