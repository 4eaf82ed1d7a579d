// The bindings for a recording made in the page from the sound input: the
// samples come in blocks as the tape plays (the worker calls push() with
// each), are kept as 16-bit samples (the capture offered for download, as
// WAV and as FLAC, is exactly what the engine converts), and each section
// of the recording that is complete is converted at once, while the tape
// plays on. finish() converts the rest and gives the recording as convert
// gives it for the capture saved under the same name.
#include <emscripten/bind.h>
#include <emscripten/val.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "archive/convert/naming.hpp"
#include "archive/convert/report.hpp"
#include "archive/stream/join_sections.hpp"
#include "archive/stream/play_again.hpp"
#include "archive/stream/stream_engine.hpp"
#include "capture/level_meter.hpp"
#include "flac/flac_encoder.hpp"
#include "web/page_results.hpp"

namespace {

using emscripten::val;
using namespace tarnu::archive;
using tarnu::web::bytes_of;
using tarnu::web::strings_of;

// Where the engine keeps the samples it converts the sections from.
const char* const SPOOL = "/capture/spool.wav";

// The full-scale float of a sound input as a 16-bit sample: rounded to
// the nearest, clipped at full scale (a NaN is silence).
int16_t to_pcm16(float x) {
    if (!(x == x)) return 0;
    const float v = std::nearbyint(x * 32768.0f);
    return static_cast<int16_t>(std::clamp(v, -32768.0f, 32767.0f));
}

// The capture under way: what the page has been told so far comes back
// from each call (the sections settled, the latest preview).
struct Capture {
    std::string name, folder;
    int channels = 1;
    std::unique_ptr<tarnu::flac::Encoder> flac;
    std::unique_ptr<StreamEngine> engine;
    val settled = val::array();             // sections not yet handed over
    val preview = val::null();
};
std::unique_ptr<Capture> capture;

// What to play again of the tape files of `joined` (the recording so far),
// only of those in `section` when given: each with its number in the
// recording.
std::vector<std::string> advice(const RecordingResult& joined, const RecordingResult* section) {
    std::vector<std::string> lines;
    for (const TapeFileResult& f : joined.files) {
        if (section && std::none_of(section->files.begin(), section->files.end(),
                                    [&](const TapeFileResult& g) { return joined_file(joined, g) == &f; }))
            continue;
        if (std::string again = play_again(f); !again.empty()) lines.push_back(std::move(again));
    }
    return lines;
}

// A section settled: the tape files of every section so far, as convert
// names them for the whole recording (names, and their -2, -3 ..., depend
// on the files before), and what to play again of the section's files.
void on_section(const Section& s) {
    RecordingOutcome outcome;
    outcome.result = capture->engine->result();
    outcome.result.path = capture->name;
    outcome.folder = capture->folder;
    val o = val::object();
    o.set("number", s.number);
    o.set("from", static_cast<double>(s.from));
    o.set("to", static_cast<double>(s.to));
    o.set("advice", strings_of(advice(outcome.result, &s.result)));
    std::vector<uint8_t> none;
    o.set("recording", tarnu::web::view_recording(std::move(outcome), none).page);
    capture->settled.call<void>("push", o);
}

// The tape file being read, as the first reading sees it so far.
void on_preview(const Preview& p) {
    val o = val::object();
    o.set("from", static_cast<double>(p.from));
    o.set("to", static_cast<double>(p.to));
    if (!p.result.files.empty()) {
        const TapeFileResult& f = p.result.files.back();
        int stretches = 0;
        o.set("file", tarnu::web::tape_file_of(f, f, {}, stretches));
    }
    capture->preview = o;
}

// A new capture of `channels` channels at `rate` frames a second, to be
// saved as `name`; `channel` as the page's choice for dropped recordings.
// Returns why it cannot be made, or "".
std::string begin(double rate, int channels, const std::string& name, int channel) {
    capture.reset();
    auto c = std::make_unique<Capture>();
    try {
        c->flac = std::make_unique<tarnu::flac::Encoder>(static_cast<int>(std::lround(rate)), channels);
    } catch (const std::exception& e) {
        return std::string("the sound input cannot be kept: ") + e.what();
    }
    c->name = name;
    c->folder = folder_names({name}).front();
    c->channels = channels;
    capture = std::move(c);
    StreamOptions options;
    options.engine.channel = channel;
    options.spool = SPOOL;
    options.spool_bits = 16;  // the samples are 16-bit values: kept as they are
    options.name = name;
    options.workers = 0;  // no threads in the page
    options.previews = true;
    options.on_section = on_section;
    options.on_preview = on_preview;
    try {
        capture->engine = std::make_unique<StreamEngine>(StreamFormat{rate, channels}, std::move(options));
    } catch (const std::exception& e) {
        capture.reset();
        return std::string("the recorder cannot start: ") + e.what();
    }
    return "";
}

// What went wrong in a call, for the page (the capture is then over).
val failed(const std::exception& e) {
    capture.reset();
    val out = val::object();
    out.set("error", std::string(e.what()));
    return out;
}

// What the calls gave since the last one, for the page.
val news(std::vector<uint8_t>& flac_bytes) {
    val out = val::object();
    out.set("flac", bytes_of(flac_bytes));
    out.set("sections", capture->settled);
    out.set("preview", capture->preview);
    capture->settled = val::array();
    capture->preview = val::null();
    return out;
}

// The next block (interleaved, full scale 1). Returns its 16-bit samples
// (little-endian bytes, for the WAV), the FLAC frames it completed, the
// sections settled and the latest preview.
val push_block(val block) {
    const std::vector<float> in = emscripten::convertJSArrayToNumberVector<float>(block);
    const size_t n = in.size() - in.size() % static_cast<size_t>(capture->channels);
    std::vector<int16_t> pcm(n);
    std::vector<float> kept(n);
    for (size_t i = 0; i < n; ++i) {
        pcm[i] = to_pcm16(in[i]);
        kept[i] = static_cast<float>(pcm[i]) * (1.0f / 32768);
    }
    std::vector<uint8_t> flac_bytes;
    capture->flac->push(pcm, flac_bytes);
    capture->engine->push(kept);
    val out = news(flac_bytes);
    std::vector<uint8_t> le(2 * n);
    for (size_t i = 0; i < n; ++i) {
        const auto v = static_cast<uint16_t>(pcm[i]);
        le[2 * i] = static_cast<uint8_t>(v & 0xff);
        le[2 * i + 1] = static_cast<uint8_t>(v >> 8);
    }
    out.set("pcm", bytes_of(le));
    return out;
}

val push(val block) {
    if (!capture) return val::null();
    try {
        return push_block(block);
    } catch (const std::exception& e) {
        return failed(e);
    }
}

// The end of the capture: the last sections, the FLAC stream's last frame
// and its header, and the recording as convert gives it (with its report).
val finish_capture() {
    std::vector<uint8_t> flac_bytes;
    capture->flac->finish(flac_bytes);
    capture->engine->finish();
    val out = news(flac_bytes);
    out.set("flacHeader", bytes_of(capture->flac->header()));
    out.set("frames", static_cast<double>(capture->engine->frames()));
    RecordingOutcome outcome;
    outcome.result = capture->engine->final_result();
    outcome.result.path = capture->name;
    outcome.folder = capture->folder;
    std::vector<uint8_t> none;
    tarnu::web::ViewedRecording v = tarnu::web::view_recording(std::move(outcome), none);
    out.set("recording", v.page);
    out.set("advice", strings_of(advice(v.fiad.result, nullptr)));
    val reports = val::object();
    reports.set("fiad", report_json({v.fiad}, summarise({v.fiad}, 0)));
    reports.set("tifiles", report_json({v.tifiles}, summarise({v.tifiles}, 0)));
    out.set("reports", reports);
    out.set("summary", summary_line(summarise({v.fiad}, 0)));
    capture.reset();
    return out;
}

val finish() {
    if (!capture) return val::null();
    try {
        return finish_capture();
    } catch (const std::exception& e) {
        return failed(e);
    }
}

// The figures of tarnu-kit capture's level meter, which the page's meter
// judges by: the clipping level, the lowest level that can be read, and
// the seconds judged over.
val meter_figures() {
    val o = val::object();
    o.set("clip", tarnu::capture::LevelMeter::CLIP_LEVEL);
    o.set("lowest", tarnu::capture::lowest_readable_level());
    o.set("recentSeconds", tarnu::capture::LevelMeter::RECENT_SECONDS);
    return o;
}

}  // namespace

EMSCRIPTEN_BINDINGS(tarnu_capture) {
    emscripten::function("captureMeterFigures", &meter_figures);
    emscripten::function("captureBegin", &begin);
    emscripten::function("capturePush", &push);
    emscripten::function("captureFinish", &finish);
}
