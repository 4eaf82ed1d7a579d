#include "audio/chain/conditioner.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <optional>

#include "audio/chain/change_chain.hpp"
#include "audio/chain/feeder.hpp"
#include "audio/chain/figures.hpp"
#include "audio/chain/front.hpp"
#include "audio/chain/leveled_feed.hpp"
#include "audio/chain/replay.hpp"
#include "audio/changes/draw.hpp"
#include "audio/changes/glitches.hpp"
#include "audio/changes/squelch.hpp"
#include "audio/readings/reading_steps.hpp"

namespace tarnu::audio {

namespace {

size_t level_width(const ConditionOptions& opt) {
    // Without a local level, the one level is measured over two bits.
    if (opt.level_window_bits <= 0) return 2 * static_cast<size_t>(SAMPLES_PER_BIT);
    return static_cast<size_t>(std::max(2.0, opt.level_window_bits * SAMPLES_PER_BIT));
}

}  // namespace

// The reading's stages up to the local level for one pass.
Front Conditioner::front(std::optional<float> fixed_level) const {
    return Front(steps_of(options_.reading()).front(source_.rate(), options_), source_.rate(),
                 fixed_level ? LocalLevel::fixed(*fixed_level) : LocalLevel(level_width(options_)));
}

// The drawing pass: the reading's stages, then the drawing.
struct Conditioner::Chain {
    Chain(Front f, const ConditionOptions& opt, double hysteresis, double gate)
        : front(std::move(f)), changes(Slicer(hysteresis, gate), steps_of(opt.reading()).changes(opt)) {}
    Front front;
    ChangeChain changes;
    Draw draw;
    LeveledBlock block;
    std::vector<double> drawn_changes;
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
    const auto expected = static_cast<int64_t>(std::llround(static_cast<double>(source_.length_hint()) * TAPE_RATE / rate));
    const std::vector<Part> parts = parts_of(expected);
    sampled_ = !parts.empty();
    // One pass up to the local level, its blocks to `take`.
    auto run = [&](std::optional<float> fixed, const std::function<void(std::span<const Leveled>)>& take) {
        if (sampled_) {
            measure_parts(parts, fixed, passes++, take);
            return;
        }
        Front front = this->front(fixed);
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
    replay_ = std::make_unique<Replay>(sampled_ ? 0 : expected, keep_at_most_);
    int64_t measured = sampled_ ? 0 : expected;
    for (const Part& p : parts) measured += p.samples;
    FiguresMeter meter = pass({}, measured, {});
    if (!meter.spacing_fits()) meter = pass({}, meter.samples(), {});
    std::optional<float> fixed;
    if (options_.level_window_bits <= 0) {
        fixed = static_cast<float>(meter.level());
        meter = pass(fixed, meter.samples(), {});
    }
    samples_ = sampled_ ? expected : meter.samples();
    stats_.level = meter.level();
    gate_ = options_.gate * stats_.level;
    FiguresMeter::Share share = meter.share(gate_);
    // Square waves and half sines spend most of their time beyond half
    // their level, spikes a small part of it.
    constexpr double RESTING = 0.4;
    if (options_.hysteresis <= 0 && (share.low >= RESTING) != (share.high >= RESTING))
        share = pass(fixed, meter.samples(), gate_).share(gate_);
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
    start_drawing(fixed);
}

Conditioner::Conditioner(MonoSource& source, const ConditionOptions& options, const ConditionStats& figures,
                         int threads)
    : source_(source), options_(options), keep_at_most_(0), threads_(threads) {
    stats_.level = figures.level;
    stats_.duty = figures.duty;
    stats_.hysteresis = figures.hysteresis;
    gate_ = options_.gate * stats_.level;
    replay_ = std::make_unique<Replay>(0, 0);
    // The length is that of the drawing pass.
    sampled_ = true;
    samples_ = static_cast<int64_t>(std::llround(static_cast<double>(source_.length_hint()) * TAPE_RATE / source_.rate()));
    std::optional<float> fixed;
    if (options_.level_window_bits <= 0) fixed = static_cast<float>(stats_.level);
    start_drawing(fixed);
}

void Conditioner::start_drawing(std::optional<float> fixed) {
    source_.rewind();
    chain_ = std::make_unique<Chain>(front(fixed), options_, stats_.hysteresis, gate_);
    if (!sampled_) chain_->draw.set_length(static_cast<uint64_t>(samples_));
    // The drawing pass's filters keep ahead on one thread: the stages after
    // the local level are the slower part.
    feed_ = std::make_unique<LeveledFeed>(source_, chain_->front, *replay_, false, threads_, false);
}

// One block through the second pass; false once the end has gone through.
bool Conditioner::pump_changes(std::vector<double>& changes) {
    Chain& c = *chain_;
    LeveledBlock& b = c.block;
    source_.check_stop();  // also when the blocks were read ahead on another thread
    if (!feed_->next(b)) b = LeveledBlock{{}, true, 1.0};
    const bool more = !b.end;
    counted_ += static_cast<int64_t>(b.x.size());
    c.changes.changes_of(b.x, !more, changes);
    if (!more) {
        stats_.glitches = c.changes.dropped<Glitches>();
        stats_.squelched = c.changes.dropped<Squelch>();
        if (const auto* s = c.changes.first_of<Squelch>()) stats_.squelched_windows = s->dropped_windows();
    }
    if (progress_) progress_(more ? 0.5 + 0.5 * b.done : 1.0);
    return more;
}

// The level changes of one block of the second pass, with how early a
// change can reach the drawing after them.
struct ChangeBlock {
    std::vector<double> changes;
    std::vector<uint8_t> drawn;  // instead, when the drawing runs on the same thread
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
    // A drawn sample weighs as little as a change is apart: about 16.
    static constexpr size_t SAMPLES_PER_WEIGHT = 16;
    // `draw`: the drawing too runs on this thread (read() then only copies).
    Changing(Conditioner& c, bool draw)
        : feeder(static_cast<size_t>(QUEUED_BITS), [&c, draw](const Feeder<ChangeBlock>::Put& put) {
              for (bool more = true; more;) {
                  ChangeBlock b;
                  more = b.more = c.pump_changes(b.changes);
                  if (more) b.earliest = c.chain_->changes.earliest_change();
                  if (draw) {
                      c.draw_block(b.changes, more, b.earliest, b.drawn);
                      b.changes.clear();
                  }
                  put(std::move(b));
              }
          }, [](const ChangeBlock& b) { return BLOCK_WEIGHT + b.changes.size() + b.drawn.size() / SAMPLES_PER_WEIGHT; }) {}
    Feeder<ChangeBlock> feeder;
};

// The drawing of one block of changes; `more` false: the last.
void Conditioner::draw_block(const std::vector<double>& changes, bool more, double earliest, std::vector<uint8_t>& out) {
    Chain& c = *chain_;
    c.draw.flow(changes, out);
    if (more) {
        c.draw.draw_before(earliest, out);
        return;
    }
    // Measured over parts, the recording's length is known only now.
    if (sampled_) c.draw.set_length(static_cast<uint64_t>(counted_.load()));
    c.draw.drain(out);
    stats_.changes = c.draw.changes();
}

// The stages before the drawing go on a thread of their own with three
// threads or more; with a threshold reading, whose stages before are light,
// the drawing goes with them when the caller has work of its own. Started at the first read, so that
// all_changes() gets the changes themselves.
void Conditioner::start_changing(bool draw) {
    if (threads_ < 3 || changing_) return;
    draw_ahead_ = draw && options_.reading() != Reading::careful && draw_beside_;
    changing_ = std::make_unique<Changing>(*this, draw_ahead_);
}

bool Conditioner::next_changes(std::vector<double>& changes, double& earliest) {
    if (!changing_) {
        const bool more = pump_changes(changes);
        if (more) earliest = chain_->changes.earliest_change();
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
    start_changing(true);
    if (draw_ahead_) return read_drawn(out, max);
    while (drawn_.size() - given_ < max && !ended_) {
        if (given_ > 0) {
            drawn_.erase(drawn_.begin(), drawn_.begin() + static_cast<std::ptrdiff_t>(given_));
            given_ = 0;
        }
        c.drawn_changes.clear();
        double earliest = 0;
        const bool more = next_changes(c.drawn_changes, earliest);
        draw_block(c.drawn_changes, more, earliest, drawn_);
        ended_ = !more;
    }
    const size_t n = std::min(max, drawn_.size() - given_);
    if (n) std::memcpy(out, drawn_.data() + given_, n);
    given_ += n;
    return n;
}

// Drawn on the other thread: copied straight out of its blocks.
size_t Conditioner::read_drawn(uint8_t* out, size_t max) {
    size_t n = 0;
    while (n < max) {
        if (given_ == drawn_.size()) {
            if (ended_) break;
            source_.check_stop();
            std::optional<ChangeBlock> b = changing_->feeder.next();
            drawn_.clear();
            given_ = 0;
            if (b) drawn_.swap(b->drawn);
            ended_ = !b || !b->more;
            continue;
        }
        const size_t k = std::min(max - n, drawn_.size() - given_);
        std::memcpy(out + n, drawn_.data() + given_, k);
        given_ += k;
        n += k;
    }
    return n;
}

std::vector<double> Conditioner::all_changes() {
    start_changing(false);
    std::vector<double> changes;
    for (double earliest = 0; next_changes(changes, earliest);) {
    }
    stats_.changes = changes.size();
    ended_ = true;
    return changes;
}

}  // namespace tarnu::audio
