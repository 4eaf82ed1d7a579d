// convert of a file: its frames read on through the streaming engine, which
// cuts the recording where tape files end and converts each section from
// the file itself.
#include <algorithm>
#include <exception>
#include <optional>
#include <vector>

#include "archive/convert_recording.hpp"
#include "archive/stream/stream_engine.hpp"
#include "audio/input/audio_input.hpp"

namespace tarnu::archive {

RecordingResult convert_recording(const std::string& path, const EngineOptions& options) {
    std::optional<audio::SoundReader> reader;
    try {
        reader.emplace(path);
    } catch (const std::exception&) {
        // Said as the conversion says it.
        return convert_whole_recording(path, options);
    }
    StreamOptions stream;
    stream.engine = options;
    stream.source = path;
    stream.name = path;
    stream.workers = 0;
    stream.expected_frames = reader->frames_hint();
    const audio::SourceInfo& info = reader->info();
    StreamEngine engine({info.rate, info.channels}, stream);
    std::vector<float> block(4096 * static_cast<size_t>(info.channels));
    try {
        while (!(options.stop && options.stop->load())) {
            const size_t got = reader->read(block.data(), 4096);
            if (got == 0) break;
            engine.push({block.data(), got * static_cast<size_t>(info.channels)});
        }
    } catch (const std::exception&) {
        // A recording that fails half-way is cut no further: the
        // conversion of its last section meets the failure and says it.
    }
    engine.finish();
    RecordingResult r = engine.final_result();
    for (const std::string& n : info.notes)
        if (std::find(r.source_notes.begin(), r.source_notes.end(), n) == r.source_notes.end()) r.source_notes.push_back(n);
    return r;
}

}  // namespace tarnu::archive
