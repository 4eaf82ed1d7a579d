#include "audio/conditioner.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "audio/both_ways.hpp"
#include "audio/cell_decisions.hpp"
#include "audio/dc_removal.hpp"
#include "audio/draw.hpp"
#include "audio/feeder.hpp"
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
        // At the tape rate already, the resampling would only copy.
        if (rate != TAPE_RATE) stages_.push_back(std::make_unique<TapeResample>(TAPE_RATE));
        stages_.push_back(std::make_unique<DcRemoval>(static_cast<size_t>(opt.dc_window_ms * TAPE_RATE / 1000.0)));
        cut_ = stages_.size();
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
    // Working room for running some of the stages; a thread running some
    // of them has its own.
    struct Buffers {
        std::vector<float> a, b;
    };
    size_t stages() const { return stages_.size(); }
    // Where the stages may be cut in two for two threads: the resampling
    // and the DC removal before, the filters after.
    size_t cut() const { return cut_; }
    // Stages [from, to) before the local level on `in`. What is returned
    // holds until the next call with the same buffers.
    std::span<const float> filter(std::span<const float> in, size_t from, size_t to, Buffers& room) {
        std::span<const float> cur = in;
        for (size_t i = from; i < to; ++i) {
            std::vector<float>& next = (i - from) % 2 ? room.b : room.a;
            next.clear();
            stages_[i]->flow(cur, next);
            cur = next;
        }
        return cur;
    }
    // At the end: each of stages [from, to) takes what the one before gave
    // (the first `in`), then gives out what it still holds.
    std::span<const float> filter_drain(std::span<const float> in, size_t from, size_t to, Buffers& room) {
        room.a.assign(in.begin(), in.end());
        for (size_t i = from; i < to; ++i) {
            room.b.clear();
            stages_[i]->flow(room.a, room.b);
            stages_[i]->drain(room.b);
            std::swap(room.a, room.b);
        }
        return room.a;
    }
    // Samples kept from an earlier pass, straight to the local level.
    void level_flow(std::span<const float> in, std::vector<Leveled>& out) { level_.flow(in, out); }
    void level_drain(std::vector<Leveled>& out) { level_.drain(out); }

private:
    std::vector<std::unique_ptr<Stage>> stages_;
    size_t cut_ = 0;
    LocalLevel level_;
};

// One block of a pass as the filters give it out, before the local level.
// `x` is the block itself, in `own` or in storage that holds until the
// next block.
struct FilteredBlock {
    std::vector<float> own;
    std::span<const float> x;
    bool end = false;  // the pass's last block, what the stages held back
    double done = 0;   // share of the pass read
};

// One block of a pass as the local level gives it out.
struct LeveledBlock {
    std::vector<Leveled> x;
    bool end = false;
    double done = 0;
};

// One pass up to the local level, block by block: from the samples kept by
// an earlier pass when they are whole, else read from the source and
// filtered (kept in `keep`, when given, for the later passes). The stages
// may be run in two parts: next() reads and runs those before `cut`,
// rest() the ones after, each part with state of its own, so that two
// threads can run them.
class FrontPass {
public:
    FrontPass(MonoSource& source, Front& front, Replay& replay, bool keep, size_t cut)
        : source_(source), front_(front), replay_(replay), from_replay_(replay.ready()),
          kept_(keep && !from_replay_ ? &replay : nullptr), cut_(std::min(cut, front.stages())) {}
    // Work for a thread of its own: reading and filtering.
    bool reads() const { return !from_replay_; }
    bool in_two() const { return cut_ < front_.stages(); }
    // Sets `b` to the next block; false once the last one was given.
    bool next(FilteredBlock& b) {
        if (ended_) return false;
        if (from_replay_) {
            source_.check_stop();
            b.x = replay_.block(at_);
            at_ += b.x.size();
            ended_ = b.x.empty();
            b.done = replay_.fraction(at_);
        } else {
            in_.clear();
            ended_ = !source_.next(in_);
            b.x = ended_ ? front_.filter_drain({}, 0, cut_, first_) : front_.filter(in_, 0, cut_, first_);
            b.done = source_.fraction();
            if (!in_two()) keep(b.x, ended_);
        }
        b.end = ended_;
        return true;
    }
    // The stages after the cut on a block next() gave.
    void rest(FilteredBlock& b) {
        b.x = b.end ? front_.filter_drain(b.x, cut_, front_.stages(), rest_)
                    : front_.filter(b.x, cut_, front_.stages(), rest_);
        keep(b.x, b.end);
    }

private:
    void keep(std::span<const float> x, bool end) {
        if (!kept_) return;
        kept_->keep(x);
        if (end) kept_->complete();
    }
    MonoSource& source_;
    Front& front_;
    Replay& replay_;
    bool from_replay_;
    Replay* kept_;
    size_t cut_;
    Front::Buffers first_, rest_;
    std::vector<float> in_;
    size_t at_ = 0;
    bool ended_ = false;
};

FilteredBlock own_copy(const FilteredBlock& b) {
    FilteredBlock c;
    c.own.assign(b.x.begin(), b.x.end());
    c.x = c.own;
    c.end = b.end;
    c.done = b.done;
    return c;
}

size_t samples_of(const FilteredBlock& b) { return b.x.size(); }

}  // namespace

// The blocks of a pass at the local level. With two threads, the reading
// and filtering run on a thread of their own ahead of the local level and
// the stages after it; with three, in a measuring pass, the filtering after
// the DC removal runs on one more. The cell decisions take a piece of the
// signal at a time and then decide it at once: the last queue holds half as
// much (2 MiB), so that the reading and filtering go on meanwhile; holding
// a whole piece was measured no faster. Between the two filtering threads
// the queue only evens out the filters' bursts (the backward runs give out
// up to about 150,000 samples at once).
class LeveledFeed {
public:
    static constexpr double QUEUED_BITS = CellDecisions::PIECE_BITS / 2, BETWEEN_BITS = 8192;
    // `split`: whether the filters may take a thread of their own.
    LeveledFeed(MonoSource& source, Front& front, Replay& replay, bool keep, int threads, bool split)
        : front_(front), pass_(source, front, replay, keep, threads >= 3 && split ? front.cut() : front.stages()) {
        if (threads < 2 || !pass_.reads()) return;
        if (pass_.in_two()) {
            first_ = std::make_unique<Feeder<FilteredBlock>>(
                static_cast<size_t>(BETWEEN_BITS * SAMPLES_PER_BIT),
                [this](const Feeder<FilteredBlock>::Put& put) {
                    for (FilteredBlock b; pass_.next(b);) put(own_copy(b));
                },
                samples_of);
        }
        feeder_ = std::make_unique<Feeder<FilteredBlock>>(
            static_cast<size_t>(QUEUED_BITS * SAMPLES_PER_BIT),
            [this](const Feeder<FilteredBlock>::Put& put) {
                if (first_) {
                    while (std::optional<FilteredBlock> b = first_->next()) {
                        pass_.rest(*b);
                        put(own_copy(*b));
                    }
                } else {
                    for (FilteredBlock b; pass_.next(b);) put(own_copy(b));
                }
            },
            samples_of);
    }
    ~LeveledFeed() {
        feeder_.reset();  // the second part first: it takes from the first
        first_.reset();
    }
    // The filters give out bursts (up to about 150,000 samples); the local
    // level and the stages after it take them a part at a time, so that
    // what one part passes between them stays in the processor's cache.
    static constexpr size_t LEVEL_BLOCK = 8192;
    // Fills `b` with the next block; false once the last one was given.
    bool next(LeveledBlock& b) {
        if (!pending_) {
            if (feeder_) {
                std::optional<FilteredBlock> got = feeder_->next();
                if (!got) return false;
                filtered_ = std::move(*got);
            } else if (!pass_.next(filtered_)) {
                return false;
            }
            pending_ = true;
            at_ = 0;
        }
        const size_t n = std::min(LEVEL_BLOCK, filtered_.x.size() - at_);
        b.x.clear();
        front_.level_flow(filtered_.x.subspan(at_, n), b.x);
        at_ += n;
        pending_ = at_ < filtered_.x.size();
        b.end = filtered_.end && !pending_;
        if (b.end) front_.level_drain(b.x);
        b.done = filtered_.done;
        return true;
    }

private:
    Front& front_;
    FrontPass pass_;
    FilteredBlock filtered_;
    size_t at_ = 0;         // how much of filtered_ the local level has taken
    bool pending_ = false;  // filtered_ has more to take
    std::unique_ptr<Feeder<FilteredBlock>> first_;   // reading and the stages before the cut
    std::unique_ptr<Feeder<FilteredBlock>> feeder_;  // the rest; both stopped and joined before the pass goes
};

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
    LeveledBlock block;
    std::vector<double> c1, c2, changes;
};

Conditioner::Conditioner(MonoSource& source, const ConditionOptions& options, std::function<void(double)> progress,
                         size_t keep_at_most, int threads)
    : source_(source), options_(options), keep_at_most_(keep_at_most), threads_(threads), progress_(std::move(progress)) {
    measure();
}

Conditioner::~Conditioner() = default;

void Conditioner::measure() {
    const double rate = source_.rate();

    int passes = 0;
    // One pass up to the local level, its blocks to `take`.
    auto run = [&](std::optional<float> fixed, const std::function<void(std::span<const Leveled>)>& take) {
        Front front(rate, options_, fixed);
        if (!replay_->ready()) source_.rewind();
        LeveledFeed feed(source_, front, *replay_, passes == 0, threads_, true);
        for (LeveledBlock b; feed.next(b);) {
            take(b.x);
            if (progress_ && !b.end) progress_(std::min(0.45, 0.25 * passes + 0.25 * b.done));
        }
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
    // The drawing pass's filters keep ahead on one thread: the stages after
    // the local level are the slower part.
    feed_ = std::make_unique<LeveledFeed>(source_, chain_->front, *replay_, false, threads_, false);
    if (threads_ >= 3) changing_ = std::make_unique<Changing>(*this);
}

// One block through the second pass; false once the end has gone through.
bool Conditioner::pump_changes(std::vector<double>& changes) {
    Chain& c = *chain_;
    LeveledBlock& b = c.block;
    source_.check_stop();  // also when the blocks were read ahead on another thread
    if (!feed_->next(b)) b = LeveledBlock{{}, true, 1.0};
    const bool more = !b.end;
    c.changes_of(b.x, !more, changes);
    if (!more) {
        stats_.glitches = c.glitches.dropped();
        stats_.squelched = c.squelch.dropped();
    }
    if (progress_) progress_(more ? 0.5 + 0.5 * b.done : 1.0);
    return more;
}

// The level changes of one block of the second pass, with how early a
// change can reach the drawing after them.
struct ChangeBlock {
    std::vector<double> changes;
    bool more = false;  // false: the pass has ended
    double earliest = 0;
};

// The stages before the drawing on a thread of their own, a piece of the
// cell decisions ahead (they give out a piece's changes at once).
struct Conditioner::Changing {
    static constexpr double QUEUED_BITS = 2 * CellDecisions::PIECE_BITS;  // changes: at most two a bit
    // What a block counts for besides its changes: through a long silence
    // the blocks have none, and still only so many are held.
    static constexpr size_t BLOCK_WEIGHT = 256;
    explicit Changing(Conditioner& c)
        : feeder(static_cast<size_t>(QUEUED_BITS), [&c](const Feeder<ChangeBlock>::Put& put) {
              for (bool more = true; more;) {
                  ChangeBlock b;
                  more = b.more = c.pump_changes(b.changes);
                  if (more) b.earliest = c.chain_->earliest_change();
                  put(std::move(b));
              }
          }, [](const ChangeBlock& b) { return BLOCK_WEIGHT + b.changes.size(); }) {}
    Feeder<ChangeBlock> feeder;
};

bool Conditioner::next_changes(std::vector<double>& changes, double& earliest) {
    if (!changing_) {
        const bool more = pump_changes(changes);
        if (more) earliest = chain_->earliest_change();
        return more;
    }
    source_.check_stop();  // the stages before may be far ahead
    std::optional<ChangeBlock> b = changing_->feeder.next();
    if (!b) return false;
    changes.insert(changes.end(), b->changes.begin(), b->changes.end());
    earliest = b->earliest;
    return b->more;
}

size_t Conditioner::read(uint8_t* out, size_t max) {
    Chain& c = *chain_;
    while (drawn_.size() - given_ < max && !ended_) {
        if (given_ > 0) {
            drawn_.erase(drawn_.begin(), drawn_.begin() + static_cast<std::ptrdiff_t>(given_));
            given_ = 0;
        }
        c.changes.clear();
        double earliest = 0;
        const bool more = next_changes(c.changes, earliest);
        c.draw.flow(c.changes, drawn_);
        if (more) c.draw.draw_before(earliest, drawn_);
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
    for (double earliest = 0; next_changes(changes, earliest);) {
    }
    stats_.changes = changes.size();
    ended_ = true;
    return changes;
}

}  // namespace tarnu::audio
