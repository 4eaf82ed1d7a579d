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

#include <string>
#include <vector>

#include "archive/convert_recording.hpp"
#include "archive/naming.hpp"
#include "archive/outputs.hpp"
#include "archive/report.hpp"
#include "listing/listing.hpp"
#include "web/page_screen.hpp"

namespace {

using emscripten::val;
using namespace tarnu::archive;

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

val tape_file_of(const TapeFileResult& f, const TapeFileResult& as_dsk) {
    val o = val::object();
    o.set("number", f.number);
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
        rec.set("position", static_cast<double>(r.position));
        rec.set("disagree", r.copies_disagree);
        records.call<void>("push", rec);
    }
    o.set("records", records);
    o.set("warnings", strings_of(f.warnings));
    o.set("listing", listing_of(f));
    return o;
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
// on that screen.
val convert(int index, const std::string& path, const std::string& name, int channel, val progress, val screen,
            bool wave) {
    EngineOptions options;
    options.channel = channel;
    options.wave = wave;
    options.progress = [&progress](int64_t done, int64_t total) {
        progress(static_cast<double>(done), static_cast<double>(total));
    };
    tarnu::web::PageScreen page_screen([&screen](const uint8_t* pixels, size_t n) {
        screen(val(emscripten::typed_memory_view(n, pixels)));
    });
    if (!screen.isNull()) options.screen = &page_screen;
    RecordingOutcome outcome;
    outcome.result = convert_recording(path, options);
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
    for (size_t i = 0; i < as_fiad.result.files.size(); ++i)
        files.call<void>("push", tape_file_of(as_fiad.result.files[i], as_dsk.result.files[i]));
    out.set("files", files);
    out.set("problems", strings_of(problems_of(as_fiad)));
    out.set("notes", strings_of(notes_of(as_fiad)));
    out.set("table", recording_table(as_fiad, true));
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
