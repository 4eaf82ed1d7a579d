#include "tzx/blocks.hpp"

#include <cstdio>

namespace tarnu::tzx {

namespace {

// 1234567 as "1,234,567".
std::string grouped(uint64_t n) {
    std::string digits = std::to_string(n), out;
    for (size_t i = 0; i < digits.size(); ++i) {
        if (i > 0 && (digits.size() - i) % 3 == 0) out += ',';
        out += digits[i];
    }
    return out;
}

const char* plain_name(uint8_t id) {
    switch (id) {
        case STANDARD_DATA: return "standard speed data";
        case TURBO_DATA: return "turbo speed data";
        case PURE_TONE: return "pure tone";
        case PULSE_SEQUENCE: return "pulse sequence";
        case PURE_DATA: return "pure data";
        case DIRECT_RECORDING: return "direct recording";
        case C64_ROM_DATA: return "C64 ROM data";
        case C64_TURBO_DATA: return "C64 turbo data";
        case CSW_RECORDING: return "CSW recording";
        case GENERALIZED_DATA: return "generalized data";
        case PAUSE: return "pause";
        case GROUP_START: return "group start";
        case GROUP_END: return "group end";
        case JUMP: return "jump";
        case LOOP_START: return "loop start";
        case LOOP_END: return "loop end";
        case CALL_SEQUENCE: return "call sequence";
        case RETURN_FROM_SEQUENCE: return "return from sequence";
        case SELECT: return "select block";
        case STOP_IF_48K: return "stop the tape in 48K mode";
        case SET_LEVEL: return "set signal level";
        case TEXT: return "text description";
        case MESSAGE: return "message";
        case ARCHIVE_INFO: return "archive info";
        case HARDWARE_TYPE: return "hardware type";
        case EMULATION_INFO: return "emulation info";
        case CUSTOM_INFO: return "custom info";
        case SNAPSHOT: return "snapshot";
        case GLUE: return "glue";
        default: return nullptr;
    }
}

std::string hex(uint8_t id) {
    char b[8];
    std::snprintf(b, sizeof b, "0x%02x", id);
    return b;
}

// Reads the fields of one block in order, each read checked against the
// file's end.
class Fields {
public:
    Fields(std::span<const uint8_t> file, Block& block) : file_(file), b_(block), at_(block.offset + 1) {}

    uint32_t u8() { return take(1); }
    uint32_t u16() { return take(2); }
    uint32_t u24() { return take(3); }
    uint32_t u32() { return take(4); }
    // `n` bytes that belong to the block, whatever they hold; returns where they start.
    size_t skip(uint64_t n, const char* what) {
        need(n, what);
        const size_t start = at_;
        at_ += static_cast<size_t>(n);
        return start;
    }
    // The block's end: its size is what has been read.
    void end() { b_.size = at_ - b_.offset; }
    [[noreturn]] void fail(const std::string& why) const { throw TzxError(where(b_) + ": " + why); }

private:
    void need(uint64_t n, const char* what) const {
        const uint64_t left = file_.size() - at_;
        if (n > left)
            fail(std::string("its ") + what + " (" + grouped(n) + (n == 1 ? " byte" : " bytes") +
                 ") runs past the end of the file (" + grouped(left) + (left == 1 ? " byte is" : " bytes are") +
                 " left)");
    }
    uint32_t take(int n) {
        need(static_cast<uint64_t>(n), "header");
        uint32_t v = 0;
        for (int k = 0; k < n; ++k) v |= static_cast<uint32_t>(file_[at_ + static_cast<size_t>(k)]) << (8 * k);
        at_ += static_cast<size_t>(n);
        return v;
    }
    std::span<const uint8_t> file_;
    Block& b_;
    size_t at_;
};

void check_used_bits(Fields& f, const Block& b) {
    if (b.data_length > 0 && (b.used_bits < 1 || b.used_bits > 8))
        f.fail("it says its last byte holds " + std::to_string(b.used_bits) + " bits (1 to 8 are possible)");
}

void data_block(std::span<const uint8_t> file, Fields& f, Block& b) {
    if (b.id == STANDARD_DATA) {
        b.pause_ms = f.u16();
        b.data_length = f.u16();
    } else {
        if (b.id == TURBO_DATA) {
            b.pilot_length = f.u16();
            b.sync1 = f.u16();
            b.sync2 = f.u16();
        }
        b.zero = f.u16();
        b.one = f.u16();
        if (b.id == TURBO_DATA) b.pilot_pulses = f.u16();
        b.used_bits = static_cast<int>(f.u8());
        b.pause_ms = f.u16();
        b.data_length = f.u24();
    }
    b.data_offset = f.skip(b.data_length, "data");
    if (b.id == STANDARD_DATA) {
        // The Spectrum's own timing; a header (flag byte below 128) has the longer pilot tone.
        b.pilot_length = 2168;
        b.pilot_pulses = b.data_length > 0 && file[b.data_offset] >= 128 ? 3223 : 8063;
        b.sync1 = 667;
        b.sync2 = 735;
        b.zero = 855;
        b.one = 1710;
    }
    check_used_bits(f, b);
}

}  // namespace

std::string block_name(uint8_t id) {
    const char* name = plain_name(id);
    return name ? std::string(name) + " (" + hex(id) + ")" : "an unknown block (" + hex(id) + ")";
}

std::string where(const Block& b) {
    const char* name = plain_name(b.id);
    return "block " + std::to_string(b.number) + " (" + (name ? std::string(name) + ", " : std::string("id ")) +
           hex(b.id) + ") at byte " + grouped(b.offset);
}

Block read_block(std::span<const uint8_t> file, size_t offset, int number) {
    Block b;
    b.number = number;
    b.offset = offset;
    b.id = file[offset];
    Fields f(file, b);
    switch (b.id) {
        case STANDARD_DATA:
        case TURBO_DATA:
        case PURE_DATA: data_block(file, f, b); break;
        case PURE_TONE:
            b.tone_length = f.u16();
            b.tone_pulses = f.u16();
            break;
        case PULSE_SEQUENCE:
            b.count = f.u8();
            b.data_length = 2 * static_cast<size_t>(b.count);
            b.data_offset = f.skip(b.data_length, "list of pulse lengths");
            break;
        case DIRECT_RECORDING:
            b.sample_length = f.u16();
            b.pause_ms = f.u16();
            b.used_bits = static_cast<int>(f.u8());
            b.data_length = f.u24();
            b.data_offset = f.skip(b.data_length, "samples");
            check_used_bits(f, b);
            if (b.sample_length == 0 && b.data_length > 0) f.fail("its samples last 0 T-states each");
            break;
        case CSW_RECORDING: {
            const uint32_t length = f.u32();
            if (length < 10) f.fail("it says it is " + std::to_string(length) + " bytes long, less than its own fields");
            b.pause_ms = f.u16();
            b.csw_rate = f.u24();
            const uint32_t compression = f.u8();
            b.count = f.u32();
            b.data_length = length - 10;
            b.data_offset = f.skip(b.data_length, "pulse data");
            if (compression == 2)
                f.fail("its pulses are compressed (Z-RLE), which this program does not unpack");
            if (compression != 1) f.fail("it names compression " + std::to_string(compression) + ", which CSW does not have");
            if (b.csw_rate == 0 && b.data_length > 0) f.fail("it gives a sample rate of 0");
            break;
        }
        case PAUSE: b.pause_ms = f.u16(); break;
        case GROUP_START: f.skip(f.u8(), "name"); break;
        case GROUP_END:
        case LOOP_END: break;
        case LOOP_START:
            b.repetitions = f.u16();
            if (b.repetitions == 0) f.fail("it repeats its blocks 0 times");
            break;
        case SELECT: f.skip(f.u16(), "choices"); break;
        case STOP_IF_48K: f.skip(f.u32(), "body"); break;
        case SET_LEVEL: {
            const uint32_t length = f.u32();
            if (length != 1) f.fail("it says it is " + std::to_string(length) + " bytes long; a level is 1 byte");
            b.level = static_cast<uint8_t>(f.u8());
            if (b.level > 1) f.fail("it sets the level " + std::to_string(b.level) + " (0 low or 1 high)");
            break;
        }
        case TEXT: f.skip(f.u8(), "text"); break;
        case MESSAGE:
            f.u8();
            f.skip(f.u8(), "text");
            break;
        case ARCHIVE_INFO: f.skip(f.u16(), "text"); break;
        case HARDWARE_TYPE: f.skip(3 * uint64_t{f.u8()}, "list of machines"); break;
        case EMULATION_INFO: f.skip(8, "body"); break;
        case CUSTOM_INFO:
            f.skip(16, "name");
            f.skip(f.u32(), "body");
            break;
        case SNAPSHOT:
            f.u8();
            f.skip(f.u24(), "snapshot");
            break;
        case GLUE: f.skip(9, "body"); break;
        case C64_ROM_DATA:
        case C64_TURBO_DATA:
        case GENERALIZED_DATA:
            f.fail("this program does not play this kind of block (it reads the pure tone, pulse sequence, "
                   "data, direct recording and CSW blocks TI tapes are written with)");
        case JUMP:
        case CALL_SEQUENCE:
        case RETURN_FROM_SEQUENCE:
            f.fail("the tape jumps between blocks, which this program does not follow");
        default: f.fail("no TZX block has this id: the file is damaged from here on");
    }
    f.end();
    return b;
}

}  // namespace tarnu::tzx
