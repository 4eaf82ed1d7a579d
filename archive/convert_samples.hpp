// The archive engine on canonical samples already at hand: the converter
// reads them from the source, the block log keeps what it reports, and the
// records of every tape file are assembled from the blocks.
#pragma once

#include <string>
#include <vector>

#include "archive/arbiter/assemble.hpp"
#include "archive/convert_recording.hpp"
#include "wav/sample_source.hpp"

namespace tarnu::archive {

RecordingResult convert_source(SampleSource& source, const std::string& name, const EngineOptions& options = {},
                               const RebuildFunction& rebuild = {});

// A signal in memory (44,100 samples per second, full scale 1) through the
// readings as convert_recording runs them: the fast one, then the careful
// one when some record is not settled (options.readings), decided by the
// arbiter. For the surveys and the tests.
RecordingResult convert_signal(const std::vector<float>& x, const std::string& name, const EngineOptions& options,
                               const RebuildFunction& rebuild);

}  // namespace tarnu::archive
