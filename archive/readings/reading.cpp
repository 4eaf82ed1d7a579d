#include "archive/readings/reading.hpp"

#include <algorithm>
#include <exception>
#include <memory>

#include "app/converter.hpp"
#include "archive/arbiter/decide_record.hpp"
#include "audio/output/canonical_stream.hpp"
#include "display/console.hpp"

namespace tarnu::archive {

namespace {
ReadingKind kind_of(const char* name, audio::Reading reading) {
    ReadingKind k{name, {}};
    k.condition.read_with(reading);
    return k;
}
}  // namespace

ReadingKind fast_reading() { return kind_of("fast", audio::Reading::fast); }
ReadingKind careful_reading() { return kind_of("careful", audio::Reading::careful); }
ReadingKind filtered_reading() { return kind_of("filtered", audio::Reading::filtered); }
ReadingKind band_reading() { return kind_of("band", audio::Reading::band); }

namespace {

// Samples pulled on to the converter, telling the progress and stopping
// when asked to. A source that fails half-way ends there: the blocks read
// up to that point are kept, and the failure is reported with them.
class WatchedSource : public SampleSource {
public:
    WatchedSource(SampleSource& inner, const ReadingRun& run) : inner_(inner), run_(run) {}
    size_t pull(std::span<uint8_t> out) override {
        if (run_.stop && run_.stop->load()) {
            stopped_ = true;
            return 0;
        }
        if (!failure_.empty()) return 0;
        size_t n = 0;
        try {
            n = inner_.pull(out);
        } catch (const std::exception& e) {
            failure_ = e.what();
            return 0;
        }
        count_changes(out.first(n));
        done_ += static_cast<int64_t>(n);
        if (run_.progress) run_.progress(done_, std::max(done_, inner_.expected_length()));
        return n;
    }
    int64_t length() const override { return inner_.length(); }
    int64_t expected_length() const override { return inner_.expected_length(); }
    bool stopped() const { return stopped_; }
    std::vector<uint16_t> take_activity() {
        if (in_window_ > 0) activity_.push_back(changes_);
        return std::move(activity_);
    }
    const std::string& failure() const { return failure_; }

private:
    // Crossings of the centre line, counted a window at a time (a loop
    // over neighbours without a carried branch, which the compiler widens).
    void count_changes(std::span<const uint8_t> samples) {
        while (!samples.empty()) {
            const size_t n = std::min(samples.size(), static_cast<size_t>(ACTIVITY_WINDOW - in_window_));
            unsigned flips = static_cast<unsigned>((samples[0] >> 7) ^ high_);
            for (size_t i = 1; i < n; ++i) flips += static_cast<unsigned>((samples[i] >> 7) ^ (samples[i - 1] >> 7));
            high_ = static_cast<uint8_t>(samples[n - 1] >> 7);
            changes_ = static_cast<uint16_t>(std::min<unsigned>(UINT16_MAX, changes_ + flips));
            in_window_ += static_cast<int64_t>(n);
            samples = samples.subspan(n);
            if (in_window_ == ACTIVITY_WINDOW) {
                activity_.push_back(changes_);
                changes_ = 0;
                in_window_ = 0;
            }
        }
    }

    SampleSource& inner_;
    const ReadingRun& run_;
    std::vector<uint16_t> activity_;
    uint16_t changes_ = 0;
    int64_t in_window_ = 0;
    uint8_t high_ = 0;
    int64_t done_ = 0;
    bool stopped_ = false;
    std::string failure_;
};

// The canonical samples of a recording as the signal chain draws them, its
// whole length known only at its end.
class StreamSource : public SampleSource {
public:
    StreamSource(audio::CanonicalStream& stream, const std::function<void(std::span<const uint8_t>)>& seen)
        : stream_(stream), seen_(seen) {}
    size_t pull(std::span<uint8_t> out) override {
        const size_t n = stream_.read(out.data(), out.size());
        if (seen_) seen_(out.first(n));
        return n;
    }
    int64_t expected_length() const override { return stream_.samples_expected(); }

private:
    audio::CanonicalStream& stream_;
    const std::function<void(std::span<const uint8_t>)>& seen_;
};

// Every record of the file stands in two blocks that pass their checksum
// and hold the same data, as many as the header's two counts agree on, and
// no block else: the arbiter settles each record as `agree` from the blocks
// alone, and the file's bits are not needed. Dropped, they no longer add up
// over a long recording of clean tape files (about 0.9 MB a tape file).
bool agreed_by_blocks(const RawTapeFile& f) {
    if (!f.after_leader || !f.header.ended || f.header.bytes.size() < 3 || f.header.bytes[1] != f.header.bytes[2])
        return false;
    const size_t records = f.header.bytes[1];
    if (records == 0 || f.blocks.size() != 2 * records) return false;
    for (size_t r = 0; r < records; ++r) {
        const RawBlock& a = f.blocks[2 * r];
        const RawBlock& b = f.blocks[2 * r + 1];
        if (!a.ended || !b.ended || !checksum_good(a) || !checksum_good(b) || data_of(a) != data_of(b)) return false;
    }
    return true;
}

}  // namespace

ReadingLog read_source(SampleSource& source, const std::string& name, const ReadingRun& run) {
    ReadingLog out;
    out.name = name;
    WatchedSource watched(source, run);
    MemoryPresenter nobody;  // asked nothing: the block log answers
    Console console(run.screen != nullptr ? *run.screen : nobody);
    auto conv = std::make_unique<Converter>(console);
    conv->settings.skip_seconds = 0;  // the next leader may follow at once
    conv->settings.screen = run.screen != nullptr;
    conv->settings.wave = run.wave;
    conv->settings.templates = DEFAULT_TEMPLATES;
    BlockLog log(*conv, [&](RawTapeFile&& file) {
        // Kept while other readings run: without the room its growth left.
        if (agreed_by_blocks(file)) file.bits.clear(), file.dropouts.clear();
        file.bits.shrink_to_fit();
        file.dropouts.shrink_to_fit();
        out.files.push_back(std::move(file));
    });
    conv->observer = &log;
    conv->run_source(watched, name);
    out.samples = conv->LIMIT - 44;
    out.stopped = watched.stopped();
    out.failure = watched.failure();
    out.activity = watched.take_activity();
    return out;
}

WindowSound window_sound(const ReadingLog& log, size_t w) {
    if (w < log.activity.size() && log.activity[w] >= SIGNAL_CHANGES) return WindowSound::signal;
    const auto& dropped = log.figures.squelched_windows;
    if (w < dropped.size() && dropped[w] >= SIGNAL_CHANGES) return WindowSound::other;
    return WindowSound::silence;
}

void shift_positions(ReadingLog& log, int64_t by) {
    if (by == 0) return;
    for (RawTapeFile& f : log.files) {
        f.leader_start += by;
        f.header.start += by;
        f.header.end += by;
        for (RawBlock& b : f.blocks) {
            b.start += by;
            b.end += by;
        }
        for (SoftBit& b : f.bits) b.position += by;
        for (Dropout& d : f.dropouts) d.from += by, d.to += by;
        if (f.next_leader > 0) f.next_leader += by;
    }
}

std::optional<audio::ConditionStats> figures_for(const ReadingKind& kind, const ReadingKind& first,
                                                 const audio::ConditionStats& figures) {
    if (kind.condition.hum_cutoff_hz != first.condition.hum_cutoff_hz) return std::nullopt;
    audio::ConditionStats f;
    f.level = figures.level;
    f.duty = figures.duty;
    // The first reading takes its level hysteresis only for a signal that rests at its levels.
    if (figures.hysteresis == first.condition.level_hysteresis) {
        f.hysteresis = kind.condition.level_hysteresis;
        return f;
    }
    if (kind.condition.rest_hysteresis) return std::nullopt;
    f.hysteresis = figures.hysteresis;
    return f;
}

ReadingLog read_recording(const RecordingReading& what, const ReadingKind& kind, const ReadingRun& run) {
    audio::PrepareOptions prepare;
    prepare.channel = what.channel;
    prepare.condition = kind.condition;
    prepare.stop = run.stop;  // a stop asked for while the recording is measured ends it at once
    prepare.threads = what.threads;
    prepare.progress = what.share;
    prepare.stretch = what.stretch;
    prepare.figures = what.figures;
    prepare.rate = what.rate;
    audio::CanonicalStream stream(what.path, prepare);
    StreamSource source(stream, what.samples);
    ReadingLog log = read_source(source, what.path, run);
    log.name = kind.name;
    log.channels = stream.source().channels;
    log.channel = stream.source().channel;
    log.unread_signals = stream.source().other_signals;
    log.figures = stream.stats();
    log.source = stream.source();
    shift_positions(log, stream.first_sample());
    return log;
}

}  // namespace tarnu::archive
