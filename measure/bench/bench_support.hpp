// What the benchmark and the conversion digest share: synthetic recordings of
// a given length written to a folder, and one whole conversion of such a
// recording with scripted replies and the console in memory.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "display/console.hpp"

namespace tarnu::bench {

// A recording on disk and what it holds.
struct Recording {
    std::string path;
    int64_t samples = 0;
    int tape_files = 0;
    std::vector<std::vector<uint8_t>> data;  // the data of each tape file
};

// The tape files and the length of a recording of `seconds`: several tape
// files of random data (at least three, each at most 255 records) filling
// the time, then silence up to the exact length.
Recording plan_recording(const std::string& path, double seconds);

// Synthesises and writes the recording in a child process, so that the
// samples held while writing never count towards this process's memory.
void write_recording(const Recording& r);

// Result of one conversion.
struct Outcome {
    int status = -1;
    bool done = false;       // the last screen shows "** DONE **"
    size_t prompts = 0;      // prompts asked
    size_t replies_left = 0; // scripted replies not used
};

// Converts `r` in the current folder: the replies name the recording, answer
// the display question and name the tape files out1, out2, ...
Outcome convert(const Recording& r, bool display);
// One conversion in the current folder with the presenter's replies.
Outcome convert_with(Presenter& presenter);

// The scripted replies of a conversion of `r`.
std::vector<std::string> replies_for(const Recording& r, bool display);
// Name of the i-th saved tape file, counted from 1.
std::string output_name(int i);

// True when every tape file was saved with exactly its data.
bool outputs_match(const Recording& r);

// A fresh folder under the temporary folder, removed on destruction.
class TempFolder {
public:
    explicit TempFolder(const std::string& tag);
    ~TempFolder();
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace tarnu::bench
