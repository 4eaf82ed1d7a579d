// The engine's bindings for the page: each recording (a file the worker has
// mounted) converted exactly as `tarnu-kit convert` converts it, with what
// the page shows and offers for download.
//
// The worker calls begin() once for the recordings dropped together, then
// convert() for each of them in turn, then report(): the outputs, their
// names and the report are those convert writes for the same recordings
// given in the same order.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <string>
#include <vector>

#include "archive/convert_recording.hpp"
#include "archive/convert_samples.hpp"
#include "audio/output/canonical_stream.hpp"
#include "archive/convert/naming.hpp"
#include "archive/convert/outputs.hpp"
#include "archive/convert/report.hpp"
#include "web/page_results.hpp"
#include "web/page_screen.hpp"

namespace {

using emscripten::val;
using namespace tarnu::archive;
using tarnu::web::map_of;
using tarnu::web::planned;
using tarnu::web::strings_of;
using tarnu::web::tape_file_of;

// convert_recording itself, with the first reading's canonical samples kept
// on the way, so that the page can show the stretch of a record that could
// not be read (a byte a sample: 79 MB for a 30-minute side, let go of as
// soon as the stretches are cut).
RecordingResult convert_keeping(const std::string& path, EngineOptions options, std::vector<uint8_t>& kept) {
    options.samples = [&kept](std::span<const uint8_t> s) { kept.insert(kept.end(), s.begin(), s.end()); };
    return convert_recording(path, options);
}

// The outcomes so far, one list per form of output, for the report.
struct Batch {
    std::vector<std::string> folders;
    std::vector<RecordingOutcome> fiad, tifiles, dsk;
};
Batch batch;

// The recordings of one run, by the names they have on the page.
void begin(val names) {
    const auto list = emscripten::vecFromJSArray<std::string>(names);
    batch = {};
    batch.folders = folder_names(list);
}

// Converts recording `index` of the run, read from `path`; `progress` is
// called with the canonical samples done and expected, `screen` (unless
// null) with the converter's screen now and then, as a view of 640 x 350
// colour numbers valid only during the call; `wave` puts the wave display
// on that screen, and `pace` (unless null) paces it: pace.factor() says the
// pace the page asks for (1 to 64 times the tape's speed, 0 full speed, -1
// paused), pace.wait(ms) sleeps until then or until the page changes it,
// and pace.lookBack(pixels) gets the look back at each record both of
// whose copies failed (a view valid only during the call).
val convert(int index, const std::string& path, const std::string& name, int channel, val progress, val screen,
            bool wave, val pace) {
    EngineOptions options;
    options.channel = channel;
    options.wave = wave;
    options.progress = [&progress](int64_t done, int64_t total) {
        progress(static_cast<double>(done), static_cast<double>(total));
    };
    tarnu::web::PagePace page_pace;
    if (wave && !pace.isNull() && !pace.isUndefined()) {
        page_pace.factor = [&pace] { return pace.call<int>("factor"); };
        page_pace.wait = [&pace](double ms) { pace.call<void>("wait", ms); };
        page_pace.look_back = [&pace](const uint8_t* pixels, size_t n) {
            pace.call<void>("lookBack", val(emscripten::typed_memory_view(n, pixels)));
        };
    }
    tarnu::web::PageScreen page_screen(
        [&screen](const uint8_t* pixels, size_t n) { screen(val(emscripten::typed_memory_view(n, pixels))); }, 100,
        std::move(page_pace));
    if (!screen.isNull()) options.screen = &page_screen;
    RecordingOutcome outcome;
    std::vector<uint8_t> kept;
    outcome.result = convert_keeping(path, options, kept);
    if (options.screen != nullptr) page_screen.show_last();
    outcome.result.path = name;
    outcome.folder = batch.folders.at(static_cast<size_t>(index));
    tarnu::web::ViewedRecording v = tarnu::web::view_recording(std::move(outcome), kept);
    batch.fiad.push_back(std::move(v.fiad));
    batch.tifiles.push_back(std::move(v.tifiles));
    batch.dsk.push_back(std::move(v.dsk));
    return v.page;
}

// The report convert writes with --report for the run in `format`.
std::string report(const std::string& format) {
    const auto& outcomes = format == "tifiles" ? batch.tifiles : format == "dsk" ? batch.dsk : batch.fiad;
    return report_json(outcomes, summarise(outcomes, 0));
}

std::string summary(const std::string& format) {
    const auto& outcomes = format == "tifiles" ? batch.tifiles : format == "dsk" ? batch.dsk : batch.fiad;
    return summary_line(summarise(outcomes, 0));
}

}  // namespace

EMSCRIPTEN_BINDINGS(tarnu_engine) {
    emscripten::function("begin", &begin);
    emscripten::function("convert", &convert);
    emscripten::function("report", &report);
    emscripten::function("summary", &summary);
}
