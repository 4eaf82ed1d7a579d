// The page's view of converted recordings (see page_results.hpp).
#include "web/page_results.hpp"

#include <emscripten/bind.h>

#include <algorithm>

#include "archive/convert/map_picture.hpp"
#include "archive/convert/report.hpp"
#include "listing/listing.hpp"

namespace tarnu::web {

using emscripten::val;
using namespace tarnu::archive;

namespace {

// The samples of a record's two copies, from a little before its first:
// about a second of tape.
constexpr int64_t STRETCH_BEFORE = 2000, STRETCH_LENGTH = 48000;
constexpr int STRETCHES_AT_MOST = 200;  // a recording that is mostly noise shows the first ones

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

}  // namespace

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

ViewedRecording view_recording(RecordingOutcome outcome, std::vector<uint8_t>& kept) {
    ViewedRecording v{val::object(), outcome, outcome, outcome};
    val& out = v.page;
    out.set("name", outcome.result.path);
    out.set("folder", outcome.folder);
    out.set("error", outcome.result.error);
    out.set("seconds", outcome.result.seconds);
    val outputs = val::object();
    outputs.set("fiad", planned(v.fiad, OutputFormat::fiad));
    outputs.set("tifiles", planned(v.tifiles, OutputFormat::tifiles));
    outputs.set("dsk", planned(v.dsk, OutputFormat::dsk));
    out.set("outputs", outputs);
    val files = val::array();
    int stretches = 0;
    for (size_t i = 0; i < v.fiad.result.files.size(); ++i)
        files.call<void>("push", tape_file_of(v.fiad.result.files[i], v.dsk.result.files[i], kept, stretches));
    std::vector<uint8_t>().swap(kept);
    out.set("files", files);
    out.set("problems", strings_of(problems_of(v.fiad)));
    out.set("notes", strings_of(notes_of(v.fiad)));
    out.set("channels", v.fiad.result.channels);
    out.set("channel", v.fiad.result.channel);
    out.set("table", recording_table(v.fiad, true));
    if (v.fiad.result.error.empty()) out.set("map", map_of(v.fiad.result, outcome.result.path));
    return v;
}

}  // namespace tarnu::web
