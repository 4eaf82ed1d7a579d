// The recordings named on the command line: files as given, folders
// searched recursively for files that look like recordings.
#pragma once

#include <string>
#include <vector>

namespace tarnu::archive {

struct InputList {
    std::vector<std::string> recordings;  // in the order given; each folder's finds sorted by path
    // Inputs that cannot be taken, each "path: why".
    std::vector<std::string> problems;
    // Inputs left out on purpose, each "path: why": a recording named again
    // (the same path, a link or another name of the same file), and the bit
    // template files that tarnu and calibrate leave in their folder.
    std::vector<std::string> left_out;
};

// True for the extensions of the audio files that the kit reads
// (.wav, .flac, .aiff, .ogg, .mp3, ..., in any letter case) and of TZX tape images.
bool looks_like_recording(const std::string& path);

// Files named directly are taken whatever their extension. In a folder,
// files with a recording's extension are taken, hidden files and folders
// (names beginning with '.', such as the "._" companions that macOS leaves on
// shared drives) skipped. A recording named twice, or reached again through a
// link, is converted once; a bit template file is never taken. Both are
// named in left_out.
InputList expand_inputs(const std::vector<std::string>& inputs);

// True when `path` is one of the four bit template files of tarnu
// (bit0pos1.wav, bit0neg1.wav, bit1pos1.wav, bit1neg1.wav): the name, and the
// form tarnu reads and calibrate writes, a WAV of 8-bit mono samples at
// 44,100 Hz holding at most 64 of them. A longer file of that name is a
// recording.
bool is_bit_template(const std::string& path);

}  // namespace tarnu::archive
