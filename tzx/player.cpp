#include "tzx/player.hpp"

#include <bit>
#include <utility>

namespace tarnu::tzx {

namespace {

uint32_t le16(const std::vector<uint8_t>& f, size_t at) { return f[at] | (static_cast<uint32_t>(f[at + 1]) << 8); }
uint32_t le32(const std::vector<uint8_t>& f, size_t at) { return le16(f, at) | (le16(f, at + 2) << 16); }

bool bit_at(const std::vector<uint8_t>& f, const Block& b, uint64_t k) {
    return (f[b.data_offset + static_cast<size_t>(k / 8)] >> (7 - k % 8)) & 1;
}

bool has_sync(const Block& b) { return b.id == STANDARD_DATA || b.id == TURBO_DATA; }
uint64_t head_pulses(const Block& b) { return b.pilot_pulses + (has_sync(b) ? 2u : 0u); }

// Silence after a block, in T-states.
uint64_t pause_of(const Block& b) {
    if (b.id == PAUSE && b.pause_ms == 0) return STOP_SECONDS * T_STATES_PER_SECOND;
    return uint64_t{b.pause_ms} * T_STATES_PER_MS;
}

// One CSW pulse: its length in CSW samples, from the byte at `at` (a 0 byte
// is followed by the length in 4 bytes). Returns false at a cut-off length.
bool csw_pulse(const std::vector<uint8_t>& f, const Block& b, size_t& at, uint64_t& samples) {
    const size_t end = b.data_offset + b.data_length;
    if (f[at] != 0) {
        samples = f[at++];
        return true;
    }
    if (end - at < 5) return false;
    samples = le32(f, at + 1);
    at += 5;
    return true;
}

// CSW samples as T-states on the tape's clock, rounded where the pulse ends,
// so that rounding never adds up over a long recording.
uint64_t csw_t_states(uint64_t samples, uint32_t rate) {
    return (samples * static_cast<uint64_t>(T_STATES_PER_SECOND) + rate / 2) / rate;
}

struct Cost {
    uint64_t t_states = 0, events = 0;
};

// What a block plays, worked out from its fields without playing it.
Cost cost_of(const std::vector<uint8_t>& f, const Block& b) {
    Cost c;
    switch (b.id) {
        case STANDARD_DATA:
        case TURBO_DATA:
        case PURE_DATA: {
            uint64_t ones = 0;
            const uint64_t bits = b.bits();
            for (size_t i = 0; i + 1 < b.data_length; ++i) ones += static_cast<uint64_t>(std::popcount(f[b.data_offset + i]));
            if (b.data_length > 0) {
                const auto last = static_cast<uint8_t>(f[b.data_offset + b.data_length - 1] & (0xFF00u >> b.used_bits));
                ones += static_cast<uint64_t>(std::popcount(last));
            }
            c.t_states = uint64_t{b.pilot_pulses} * b.pilot_length + (has_sync(b) ? uint64_t{b.sync1} + b.sync2 : 0) +
                         2 * (ones * b.one + (bits - ones) * b.zero);
            c.events = head_pulses(b) + 2 * bits;
            break;
        }
        case PURE_TONE:
            c.t_states = uint64_t{b.tone_pulses} * b.tone_length;
            c.events = b.tone_pulses;
            break;
        case PULSE_SEQUENCE:
            for (uint32_t k = 0; k < b.count; ++k) c.t_states += le16(f, b.data_offset + 2 * k);
            c.events = b.count;
            break;
        case DIRECT_RECORDING:
            c.t_states = b.bits() * b.sample_length;
            c.events = b.bits();
            break;
        case CSW_RECORDING: {
            size_t at = b.data_offset;
            uint64_t samples = 0, pulses = 0, s = 0;
            const uint64_t most = MOST_SECONDS * uint64_t{b.csw_rate};
            while (at < b.data_offset + b.data_length) {
                if (!csw_pulse(f, b, at, s))
                    throw TzxError(where(b) + ": its last pulse length is cut off by the block's end");
                samples += s;
                ++pulses;
                if (samples > most) break;  // refused below as too long
            }
            if (samples <= most && pulses != b.count)
                throw TzxError(where(b) + ": it says it holds " + std::to_string(b.count) + " pulses, its data hold " +
                               std::to_string(pulses));
            c.t_states = b.csw_rate ? csw_t_states(samples, b.csw_rate) : 0;
            c.events = pulses;
            break;
        }
        default: break;
    }
    c.t_states += pause_of(b);
    return c;
}

std::string hours_message(const Block& b) {
    return "it plays for more than " + std::to_string(MOST_SECONDS / 3600) + " hours (by " + where(b) +
           "), longer than any cassette";
}

// Checks every block of the image and adds up what it plays.
Summary check(const std::vector<uint8_t>& f) {
    if (f.size() < HEADER_BYTES) throw TzxError("the file ends inside the 10-byte TZX header");
    if (!has_signature(f.data(), f.size())) throw TzxError("it does not start with the TZX signature");
    Summary s;
    s.major = f[8];
    s.minor = f[9];
    const uint64_t most_t = MOST_SECONDS * T_STATES_PER_SECOND;
    Cost total, body;
    bool in_loop = false;
    uint32_t repetitions = 0;
    Block loop_start;
    auto add = [&](Cost& to, const Cost& c, const Block& b) {
        to.t_states += c.t_states;
        to.events += c.events;
        if (to.t_states > most_t) throw TzxError(hours_message(b));
        if (to.events > MOST_EVENTS)
            throw TzxError("it holds more than " + std::to_string(MOST_EVENTS) + " pulses and samples (by " + where(b) + ")");
    };
    for (size_t at = HEADER_BYTES; at < f.size();) {
        const Block b = read_block(f, at, ++s.blocks);
        at += b.size;
        if (b.id == TEXT) s.texts.emplace_back(f.begin() + static_cast<long>(b.offset + 2), f.begin() + static_cast<long>(at));
        if (b.id == LOOP_START) {
            if (in_loop) throw TzxError(where(b) + ": a loop starts inside the loop of " + where(loop_start));
            in_loop = true;
            repetitions = b.repetitions;
            loop_start = b;
            body = {};
        } else if (b.id == LOOP_END) {
            if (!in_loop) throw TzxError(where(b) + ": a loop ends that never started");
            in_loop = false;
            // The body is at most the limit, the repetitions at most 65,535: no overflow.
            add(total, {body.t_states * repetitions, body.events * repetitions}, b);
        } else {
            add(in_loop ? body : total, cost_of(f, b), b);
        }
    }
    if (in_loop) throw TzxError(where(loop_start) + ": the loop never ends (no loop end follows)");
    s.t_states = total.t_states;
    s.events = total.events;
    if (s.t_states == 0) throw TzxError("it holds no signal: no pulses, samples or pauses");
    return s;
}

}  // namespace

Player::Player(std::vector<uint8_t> file) : file_(std::move(file)), summary_(check(file_)) {}

void Player::rewind() {
    offset_ = HEADER_BYTES;
    number_ = 0;
    in_loop_ = false;
    stage_ = Stage::between;
    level_ = -1;
}

bool Player::begin_block() {
    while (offset_ < file_.size()) {
        block_ = read_block(file_, offset_, ++number_);
        offset_ += block_.size;
        k_ = 0;
        switch (block_.id) {
            case STANDARD_DATA:
            case TURBO_DATA:
            case PURE_DATA: count_ = head_pulses(block_) + 2 * block_.bits(); stage_ = Stage::pulses; return true;
            case PURE_TONE: count_ = block_.tone_pulses; stage_ = Stage::pulses; return true;
            case PULSE_SEQUENCE: count_ = block_.count; stage_ = Stage::pulses; return true;
            case DIRECT_RECORDING: count_ = block_.bits(); stage_ = Stage::samples; return true;
            case CSW_RECORDING:
                csw_at_ = block_.data_offset;
                csw_samples_ = 0;
                stage_ = Stage::csw;
                return true;
            case PAUSE: stage_ = Stage::pause; return true;
            case SET_LEVEL: level_ = block_.level ? -1 : 1; break;  // the next pulse turns it to the level set
            case LOOP_START:
                in_loop_ = true;
                loop_left_ = block_.repetitions - 1;
                loop_offset_ = offset_;
                loop_number_ = number_;
                break;
            case LOOP_END:
                if (in_loop_ && loop_left_ > 0) {
                    --loop_left_;
                    offset_ = loop_offset_;
                    number_ = loop_number_;
                } else {
                    in_loop_ = false;
                }
                break;
            default: break;
        }
    }
    return false;
}

uint32_t Player::pulse_length(uint64_t k) const {
    const Block& b = block_;
    switch (b.id) {
        case PURE_TONE: return b.tone_length;
        case PULSE_SEQUENCE: return le16(file_, b.data_offset + 2 * static_cast<size_t>(k));
        default: {
            if (k < b.pilot_pulses) return b.pilot_length;
            if (has_sync(b) && k == b.pilot_pulses) return b.sync1;
            if (has_sync(b) && k == b.pilot_pulses + 1) return b.sync2;
            return bit_at(file_, b, (k - head_pulses(b)) / 2) ? b.one : b.zero;
        }
    }
}

Span Player::pulse(uint64_t t_states) {
    level_ = level_ > 0 ? -1 : 1;
    return {level_, t_states};
}

bool Player::next_samples(Span& out) {
    if (k_ >= count_) return false;
    const bool high = bit_at(file_, block_, k_);
    uint64_t run = 0;
    while (k_ < count_ && bit_at(file_, block_, k_) == high) {
        ++k_;
        ++run;
    }
    level_ = high ? 1 : -1;
    out = {level_, run * block_.sample_length};
    return true;
}

bool Player::next_csw(Span& out) {
    const size_t end = block_.data_offset + block_.data_length;
    while (csw_at_ < end) {
        const uint64_t before = csw_samples_;
        uint64_t s = 0;
        csw_pulse(file_, block_, csw_at_, s);  // whole: the check has read every one
        csw_samples_ += s;
        const uint64_t t = csw_t_states(csw_samples_, block_.csw_rate) - csw_t_states(before, block_.csw_rate);
        const Span p = pulse(t);
        if (t > 0) {
            out = p;
            return true;
        }
    }
    return false;
}

bool Player::next(Span& out) {
    for (;;) {
        switch (stage_) {
            case Stage::between:
                if (!begin_block()) return false;
                break;
            case Stage::pulses:
                while (k_ < count_) {
                    const uint32_t t = pulse_length(k_++);
                    const Span p = pulse(t);
                    if (t > 0) {
                        out = p;
                        return true;
                    }
                }
                stage_ = Stage::pause;
                break;
            case Stage::samples:
                if (next_samples(out)) return true;
                stage_ = Stage::pause;
                break;
            case Stage::csw:
                if (next_csw(out)) return true;
                stage_ = Stage::pause;
                break;
            case Stage::pause: {
                stage_ = Stage::between;
                if (const uint64_t t = pause_of(block_); t > 0) {
                    level_ = -level_;
                    out = {0, t, level_};
                    return true;
                }
                break;
            }
        }
    }
}

}  // namespace tarnu::tzx
