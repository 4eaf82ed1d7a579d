#include "audio/conditioner.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "audio/both_ways.hpp"
#include "audio/cell_decisions.hpp"
#include "audio/dc_removal.hpp"
#include "audio/draw.hpp"
#include "audio/figures.hpp"
#include "audio/biquad.hpp"
#include "audio/glitches.hpp"
#include "audio/hum_filter.hpp"
#include "audio/local_level.hpp"
#include "audio/resample.hpp"
#include "audio/slicer.hpp"
#include "audio/squelch.hpp"
#include "audio/timing.hpp"

namespace tarnu::audio {

namespace {

constexpr double SAMPLES_PER_BIT = TAPE_RATE / BIT_RATE;

}  // namespace

// What the stages before the local level gave out over a whole pass, kept
// while it is short enough: the later passes then take
// it from here instead of reading and filtering the recording again. They
// are the same samples either way, the local level being the first stage
// that a pass sets up differently.
class Replay {
public:
    static constexpr size_t BLOCK_TAKEN = 8192;
    // `expected`: the samples the pass should give (0: unknown). A pass
    // known to be too long is not kept at all.
    Replay(int64_t expected, size_t at_most) : at_most_(at_most) {
        if (expected <= 0 || static_cast<uint64_t>(expected) > at_most) full_ = true;
        else x_.reserve(std::min(at_most, static_cast<size_t>(expected) + BLOCK_TAKEN));
    }
    void keep(std::span<const float> x) {
        if (full_) return;
        if (x_.size() + x.size() > at_most_) {
            full_ = true;
            std::vector<float>().swap(x_);
            return;
        }
        x_.insert(x_.end(), x.begin(), x.end());
    }
    void complete() { complete_ = !full_; }
    // Whole and ready to be taken again.
    bool ready() const { return complete_; }
    std::span<const float> block(size_t at) const {
        const size_t from = std::min(at, x_.size());
        return std::span<const float>(x_).subspan(from, std::min(BLOCK_TAKEN, x_.size() - from));
    }
    double fraction(size_t at) const { return x_.empty() ? 1.0 : std::min(1.0, static_cast<double>(at) / static_cast<double>(x_.size())); }

private:
    size_t at_most_;
    std::vector<float> x_;
    bool full_ = false, complete_ = false;
};

namespace {

// The stages up to the local level.
class Front {
public:
    Front(double rate, const ConditionOptions& opt, std::optional<float> fixed_level)
        : level_(fixed_level ? LocalLevel::fixed(*fixed_level) : LocalLevel(level_width(opt))) {
        stages_.push_back(std::make_unique<Resample>(TAPE_RATE, prepare_quality()));
        stages_.push_back(std::make_unique<DcRemoval>(static_cast<size_t>(opt.dc_window_ms * TAPE_RATE / 1000.0)));
        if (opt.hum_cutoff_hz > 0) stages_.push_back(std::make_unique<HumFilter>(opt.hum_cutoff_hz));
        if (opt.highpass_hz > 0) stages_.push_back(std::make_unique<BothWays>(Biquad::highpass(opt.highpass_hz, TAPE_RATE)));
        if (opt.lowpass_hz > 0) stages_.push_back(std::make_unique<BothWays>(Biquad::lowpass(opt.lowpass_hz, TAPE_RATE)));
        for (auto& s : stages_) {
            s->start(rate);
            rate = s->output_rate();
        }
        level_.start(rate);
    }
    static size_t level_width(const ConditionOptions& opt) {
        // Without a local level, the one level is measured over two bits.
        if (opt.level_window_bits <= 0) return 2 * static_cast<size_t>(SAMPLES_PER_BIT);
        return static_cast<size_t>(std::max(2.0, opt.level_window_bits * SAMPLES_PER_BIT));
    }
    // `kept` (may be null) gets the samples as they come to the local level.
    void flow(std::span<const float> in, std::vector<Leveled>& out, Replay* kept = nullptr) {
        std::span<const float> cur = in;
        for (size_t i = 0; i < stages_.size(); ++i) {
            std::vector<float>& next = i % 2 ? b_ : a_;
            next.clear();
            stages_[i]->flow(cur, next);
            cur = next;
        }
        if (kept) kept->keep(cur);
        level_.flow(cur, out);
    }
    void drain(std::vector<Leveled>& out, Replay* kept = nullptr) {
        std::vector<float> carry, next;
        for (auto& s : stages_) {
            next.clear();
            s->flow(carry, next);
            s->drain(next);
            std::swap(carry, next);
        }
        if (kept) kept->keep(carry);
        level_.flow(carry, out);
        level_.drain(out);
    }
    // Samples kept from an earlier pass, straight to the local level.
    void level_flow(std::span<const float> in, std::vector<Leveled>& out) { level_.flow(in, out); }
    void level_drain(std::vector<Leveled>& out) { level_.drain(out); }

private:
    std::vector<std::unique_ptr<Stage>> stages_;
    LocalLevel level_;
    std::vector<float> a_, b_;
};

}  // namespace

struct Conditioner::Chain {
    Chain(double rate, const ConditionOptions& opt, std::optional<float> fixed_level, double hysteresis, double gate)
        : front(rate, opt, fixed_level), slicer(hysteresis, gate), glitches(opt.glitch_bits * SAMPLES_PER_BIT),
          squelch(SAMPLES_PER_BIT), timing(SAMPLES_PER_BIT), cells(SAMPLES_PER_BIT), use_glitches(opt.glitch_bits > 0),
          use_squelch(opt.squelch), use_cells(opt.retime && opt.cell_decisions), use_timing(opt.retime && !use_cells) {}
    // Level changes from the slicer on, through the stages in use.
    void changes_of(std::vector<Leveled>& leveled, bool end, std::vector<double>& out) {
        c1.clear();
        if (use_cells) cells.take(leveled);
        slicer.flow(leveled, c1);
        run(glitches, use_glitches, end);
        run(squelch, use_squelch, end);
        run(cells, use_cells, end);
        run(timing, use_timing, end);
        if (use_cells) cells.upstream_at(before_cells());
        out.insert(out.end(), c1.begin(), c1.end());
    }
    // How early a change can reach the drawing from now on.
    double earliest_change() const {
        double t = before_cells();
        if (use_cells) t = cells.earliest_out(t);
        if (use_timing) t = timing.earliest_out(t);
        return t;
    }
    // How early a change can reach the cell decisions from now on.
    double before_cells() const {
        double t = slicer.earliest_out();
        if (use_glitches) t = glitches.earliest_out(t);
        if (use_squelch) t = squelch.earliest_out(t);
        return t;
    }
    void run(ChangeStage& s, bool used, bool end) {
        if (!used) return;
        c2.clear();
        s.flow(c1, c2);
        if (end) s.drain(c2);
        std::swap(c1, c2);
    }
    Front front;
    Slicer slicer;
    Glitches glitches;
    Squelch squelch;
    Timing timing;
    CellDecisions cells;
    Draw draw;
    bool use_glitches, use_squelch, use_cells, use_timing;
    std::vector<float> in;
    std::vector<Leveled> leveled;
    std::vector<double> c1, c2, changes;
};

Conditioner::Conditioner(MonoSource& source, const ConditionOptions& options, std::function<void(double)> progress,
                         size_t keep_at_most)
    : source_(source), options_(options), keep_at_most_(keep_at_most), progress_(std::move(progress)) {
    measure();
}

Conditioner::~Conditioner() = default;

void Conditioner::measure() {
    const double rate = source_.rate();

    int passes = 0;
    // One pass up to the local level, its blocks to `take`.
    auto run = [&](std::optional<float> fixed, const std::function<void(std::span<const Leveled>)>& take) {
        Front front(rate, options_, fixed);
        std::vector<Leveled> leveled;
        if (replay_->ready()) {
            for (size_t at = 0;; at += Replay::BLOCK_TAKEN) {
                source_.check_stop();
                const std::span<const float> b = replay_->block(at);
                leveled.clear();
                if (b.empty()) front.level_drain(leveled);
                else front.level_flow(b, leveled);
                take(leveled);
                if (b.empty()) break;
                if (progress_) progress_(std::min(0.45, 0.25 * passes + 0.25 * replay_->fraction(at)));
            }
            ++passes;
            return;
        }
        source_.rewind();
        Replay* kept = passes == 0 ? replay_.get() : nullptr;
        std::vector<float> in;
        while (in.clear(), source_.next(in)) {
            leveled.clear();
            front.flow(in, leveled, kept);
            take(leveled);
            if (progress_) progress_(std::min(0.45, 0.25 * passes + 0.25 * source_.fraction()));
        }
        leveled.clear();
        front.drain(leveled, kept);
        take(leveled);
        if (kept) kept->complete();
        ++passes;
    };
    auto pass = [&](std::optional<float> fixed, int64_t expected, std::optional<double> gate) {
        FiguresMeter meter(expected, gate);
        run(fixed, [&](std::span<const Leveled> b) { meter.take(b); });
        return meter;
    };
    const auto expected = static_cast<int64_t>(std::llround(static_cast<double>(source_.length_hint()) * TAPE_RATE / rate));
    replay_ = std::make_unique<Replay>(expected, keep_at_most_);
    FiguresMeter meter = pass({}, expected, {});
    if (!meter.spacing_fits()) meter = pass({}, meter.samples(), {});
    std::optional<float> fixed;
    if (options_.level_window_bits <= 0) {
        fixed = static_cast<float>(meter.level());
        meter = pass(fixed, meter.samples(), {});
    }
    samples_ = meter.samples();
    stats_.level = meter.level();
    gate_ = options_.gate * stats_.level;
    FiguresMeter::Share share = meter.share(gate_);
    // Square waves and half sines spend most of their time beyond half
    // their level, spikes a small part of it.
    constexpr double RESTING = 0.4;
    if (options_.hysteresis <= 0 && (share.low >= RESTING) != (share.high >= RESTING))
        share = pass(fixed, samples_, gate_).share(gate_);
    stats_.duty = (share.low + share.high) / 2;
    double spike_hysteresis = options_.spike_hysteresis;
    if (options_.hysteresis <= 0 && share.low < RESTING && options_.rest_hysteresis) {
        // Halfway between where the signal rests and its peaks, when that
        // is above the spike hysteresis.
        RestMeter rest(gate_);
        run(fixed, [&](std::span<const Leveled> b) { rest.take(b); });
        if (rest.narrow()) {
            if (!rest.found()) run(fixed, [&](std::span<const Leveled> b) { rest.take(b); });
            spike_hysteresis = std::max(spike_hysteresis, 0.5 * (1 + rest.median()));
        }
    }
    stats_.hysteresis = options_.hysteresis > 0
                            ? options_.hysteresis
                            : (share.low >= RESTING ? options_.level_hysteresis : spike_hysteresis);
    source_.rewind();
    chain_ = std::make_unique<Chain>(rate, options_, fixed, stats_.hysteresis, gate_);
    chain_->draw.set_length(static_cast<uint64_t>(samples_));
}

// One block through the second pass; false once the end has gone through.
bool Conditioner::pump_changes(std::vector<double>& changes) {
    Chain& c = *chain_;
    c.in.clear();
    c.leveled.clear();
    bool more;
    if (replay_->ready()) {
        source_.check_stop();
        const std::span<const float> b = replay_->block(replayed_);
        replayed_ += b.size();
        more = !b.empty();
        if (more) c.front.level_flow(b, c.leveled);
        else c.front.level_drain(c.leveled);
    } else {
        more = source_.next(c.in);
        if (more) c.front.flow(c.in, c.leveled);
        else c.front.drain(c.leveled);
    }
    c.changes_of(c.leveled, !more, changes);
    if (!more) {
        stats_.glitches = c.glitches.dropped();
        stats_.squelched = c.squelch.dropped();
    }
    const double done = replay_->ready() ? replay_->fraction(replayed_) : source_.fraction();
    if (progress_) progress_(more ? 0.5 + 0.5 * done : 1.0);
    return more;
}

size_t Conditioner::read(uint8_t* out, size_t max) {
    Chain& c = *chain_;
    while (drawn_.size() - given_ < max && !ended_) {
        if (given_ > 0) {
            drawn_.erase(drawn_.begin(), drawn_.begin() + static_cast<std::ptrdiff_t>(given_));
            given_ = 0;
        }
        c.changes.clear();
        const bool more = pump_changes(c.changes);
        c.draw.flow(c.changes, drawn_);
        if (more) c.draw.draw_before(c.earliest_change(), drawn_);
        if (!more) {
            c.draw.drain(drawn_);
            stats_.changes = c.draw.changes();
            ended_ = true;
        }
    }
    const size_t n = std::min(max, drawn_.size() - given_);
    if (n) std::memcpy(out, drawn_.data() + given_, n);
    given_ += n;
    return n;
}

std::vector<double> Conditioner::all_changes() {
    std::vector<double> changes;
    while (pump_changes(changes)) {
    }
    stats_.changes = changes.size();
    ended_ = true;
    return changes;
}

}  // namespace tarnu::audio
