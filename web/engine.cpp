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
#include "archive/convert/map_picture.hpp"
#include "archive/convert/naming.hpp"
#include "archive/convert/outputs.hpp"
#include "archive/convert/report.hpp"
#include "listing/listing.hpp"
#include "web/page_screen.hpp"

namespace {

using emscripten::val;
using namespace tarnu::archive;

// convert_recording itself, with the first reading's canonical samples kept
// on the way, so that the page can show the stretch of a record that could
// not be read (a byte a sample: 79 MB for a 30-minute side, let go of as
// soon as the stretches are cut).
RecordingResult convert_keeping(const std::string& path, EngineOptions options, std::vector<uint8_t>& kept) {
    options.samples = [&kept](std::span<const uint8_t> s) { kept.insert(kept.end(), s.begin(), s.end()); };
    return convert_recording(path, options);
}

// The samples of a record's two copies, from a little before its first:
// about a second of tape.
constexpr int64_t STRETCH_BEFORE = 2000, STRETCH_LENGTH = 48000;
constexpr int STRETCHES_AT_MOST = 200;  // a recording that is mostly noise shows the first ones

// The outcomes so far, one list per form of output, for the report.
struct Batch {
    std::vector<std::string> folders;
    std::vector<RecordingOutcome> fiad, tifiles, dsk;
};
Batch batch;

val bytes_of(const std::vector<uint8_t>& b) {
    // A copy: the view into the module's memory would not outlive the call.
    return val::global("Uint8Array").new_(val(emscripten::typed_memory_view(b.size(), b.data())));
}

val strings_of(const std::vector<std::string>& lines) {
    val a = val::array();
    for (const auto& l : lines) a.call<void>("push", val(l));
    return a;
}

// The outcome as convert has it after writing: each tape file's output
// named, the problems of what could not be made listed. Returns the files.
val planned(RecordingOutcome& outcome, OutputFormat format) {
    val files = val::array();
    if (!outcome.result.error.empty()) return files;
    for (const auto& p : plan_outputs(outcome.result, outcome.folder, format, outcome.write_problems)) {
        for (size_t i : p.tape_files) {
            TapeFileResult& f = outcome.result.files[i];
            f.output_name = format == OutputFormat::dsk ? p.name + ":" + f.ti_name : p.name;
        }
        val o = val::object();
        o.set("name", p.name);
        o.set("bytes", bytes_of(p.bytes));
        files.call<void>("push", o);
    }
    return files;
}

// The BASIC listing of a tape file, or why it has none.
val listing_of(const TapeFileResult& f) {
    val l = val::object();
    try {
        tarnu::listing::Listing listing = tarnu::listing::list_program(f.data());
        l.set("lines", strings_of(listing.lines));
        l.set("protected", listing.protected_program);
    } catch (const std::exception& e) {
        l.set("error", std::string(e.what()));
    }
    return l;
}

const char* source_name(RecordSource s) {
    switch (s) {
        case RecordSource::first_copy: return "first";
        case RecordSource::second_copy: return "second";
        case RecordSource::rebuilt: return "rebuilt";
        case RecordSource::bad: return "bad";
        case RecordSource::missing: return "missing";
    }
    return "missing";
}

// A record's level as the report names it ("agree", "one copy", ...), or
// "missing" for one not found at all, as the report's record runs have it.
std::string level_of(const RecordResult& r) {
    return r.source == RecordSource::missing ? "missing" : level_name(r.evidence());
}

val tape_file_of(const TapeFileResult& f, const TapeFileResult& as_dsk, const std::vector<uint8_t>& kept,
                 int& stretches) {
    val o = val::object();
    o.set("number", f.number);
    o.set("channel", f.channel);  // 0: the recording's chosen channel
    o.set("tiName", f.ti_name);
    o.set("output", f.output_name);
    o.set("diskName", as_dsk.output_name);
    o.set("startSeconds", f.start_seconds);
    o.set("complete", f.complete());
    o.set("cutOff", f.cut_off);
    o.set("recordsAnnounced", f.count_first);
    val records = val::array();
    for (const auto& r : f.records) {
        val rec = val::object();
        rec.set("source", std::string(source_name(r.source)));
        rec.set("level", level_of(r));
        rec.set("doubt", r.doubt);
        rec.set("note", r.note);
        rec.set("position", static_cast<double>(r.position));
        rec.set("disagree", r.copies_disagree);
        // Scan positions count the recording's first sample as 45.
        const int64_t first = r.position - 45 - STRETCH_BEFORE;
        if (!settled(r.evidence()) && r.position > 0 && stretches < STRETCHES_AT_MOST &&
            first + STRETCH_BEFORE < static_cast<int64_t>(kept.size())) {
            const size_t from = static_cast<size_t>(std::max<int64_t>(0, first));
            const size_t to = std::min(kept.size(), static_cast<size_t>(first + STRETCH_BEFORE + STRETCH_LENGTH));
            rec.set("stretch", bytes_of(std::vector<uint8_t>(kept.begin() + static_cast<std::ptrdiff_t>(from),
                                                             kept.begin() + static_cast<std::ptrdiff_t>(to))));
            rec.set("stretchStart", static_cast<double>(from + 45));
            ++stretches;
        }
        records.call<void>("push", rec);
    }
    o.set("records", records);
    o.set("warnings", strings_of(f.warnings));
    o.set("listing", listing_of(f));
    return o;
}

// The recording's map drawn as convert --map draws it, as the red, green,
// blue and alpha bytes a canvas takes.
val map_of(const RecordingResult& result, const std::string& name) {
    const tarnu::IndexedImage picture = map_picture(result, name);
    std::vector<uint8_t> rgba(picture.pixels.size() * 4);
    for (size_t i = 0; i < picture.pixels.size(); ++i) {
        const tarnu::Rgb& c = picture.colours[picture.pixels[i]];
        rgba[4 * i] = c.r;
        rgba[4 * i + 1] = c.g;
        rgba[4 * i + 2] = c.b;
        rgba[4 * i + 3] = 255;
    }
    val m = val::object();
    m.set("width", picture.width);
    m.set("height", picture.height);
    m.set("pixels", bytes_of(rgba));
    return m;
}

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
    RecordingOutcome as_fiad = outcome, as_tifiles = outcome, as_dsk = outcome;

    val out = val::object();
    out.set("name", name);
    out.set("folder", outcome.folder);
    out.set("error", outcome.result.error);
    out.set("seconds", outcome.result.seconds);
    val outputs = val::object();
    outputs.set("fiad", planned(as_fiad, OutputFormat::fiad));
    outputs.set("tifiles", planned(as_tifiles, OutputFormat::tifiles));
    outputs.set("dsk", planned(as_dsk, OutputFormat::dsk));
    out.set("outputs", outputs);
    val files = val::array();
    int stretches = 0;
    for (size_t i = 0; i < as_fiad.result.files.size(); ++i)
        files.call<void>("push", tape_file_of(as_fiad.result.files[i], as_dsk.result.files[i], kept, stretches));
    std::vector<uint8_t>().swap(kept);
    out.set("files", files);
    out.set("problems", strings_of(problems_of(as_fiad)));
    out.set("notes", strings_of(notes_of(as_fiad)));
    out.set("channels", as_fiad.result.channels);
    out.set("channel", as_fiad.result.channel);
    out.set("table", recording_table(as_fiad, true));
    if (as_fiad.result.error.empty()) out.set("map", map_of(as_fiad.result, name));
    batch.fiad.push_back(std::move(as_fiad));
    batch.tifiles.push_back(std::move(as_tifiles));
    batch.dsk.push_back(std::move(as_dsk));
    return out;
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
