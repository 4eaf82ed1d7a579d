// Rebuilding a record whose two copies both failed their checksum, from the
// bits of both copies.
//
// Every record is on tape twice: 8 zero bytes, the data mark 0xFF, 64 data
// bytes and a checksum byte (their sum modulo 256), bits most significant
// first. A dropout or a noise burst spoils a stretch of one copy, and after
// it the copy is shifted by the bits it lost or gained. The two copies
// usually hold every bit between them, so the record is rebuilt from the
// parts of each copy that the decoder decided surely, each part placed where
// it belongs in the record.
//
// A rebuilt record is accepted only when the evidence for it is
// unambiguous and its checksum verifies: every bit of the record comes from
// a surely decided bit of at least one copy, the place of the bits rests on
// a data mark that the decoder found, no other placement of the parts that
// the bits support about as well gives a different record, at most two
// records are left (the two readings of a bit the copies disagree on), and
// of those exactly one verifies. An 8-bit checksum matches wrong data once
// in 256 tries, so a record that could only be had by trying candidates
// until one verifies is left bad: a wrong record passed off as good is
// worse than an honest bad one.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string>

#include "archive/tape_result.hpp"

namespace tarnu::archive {

// The bits that follow a copy's data mark and belong to the record: 64 data
// bytes and the checksum byte.
inline constexpr int RECORD_BITS = 65 * 8;

// One copy as the decoder saw it, in the stretch of the recording where the
// copy stands.
//
// - `bits`: every bit the decoder decided there, earliest first, each with
//   its margin, cell length and position. When the mark was found, bits[0]
//   is the first data bit (the most significant bit of data byte 1), the
//   bit right after the mark's eighth 1 bit. The stretch may run on past the
//   copy's 520 bits (the zero gap, the next block's leader or mark): those
//   bits are simply not used. After a dropout or a noise burst it may hold
//   fewer or more bits than the tape does; that is what the rebuild is for.
//   Positions must not decrease; an empty span is allowed (a copy not seen).
// - `start`: scan position of the sample that closed the data mark's last
//   bit, or where that sample was expected when the mark was lost (from the
//   spacing of the blocks around it). Every bit's place in the record is
//   estimated from its position relative to `start`.
// - `from_mark`: true when the data mark was found and bits[0] is the first
//   data bit; false when the mark was lost and `bits` starts about at
//   `start` (a few bits either way; no bits of the data mark or before it).
struct CopyBits {
    std::span<const SoftBit> bits;
    int64_t start = 0;
    bool from_mark = true;
    // The bit length that the blocks around the copy show (0: not known). A
    // copy lost in a dropout shows mostly the dropout, whose cells run to
    // the decoder's length limit: judged by its own bit length alone, the
    // dropout would pass for sure zero bits.
    double bit_length = 0;
};

enum class RebuildVerdict {
    rebuilt,       // the record was rebuilt and verifies
    gap,           // some bit of the record is not surely decided in either copy
    ambiguous,     // the copies support more than one record about equally, or
                   // neither copy's data mark was found to pin where the bits stand
    no_checksum,   // the only record the copies support fails its checksum
};

struct RebuildResult {
    RebuildVerdict verdict = RebuildVerdict::gap;
    std::array<uint8_t, 64> data{};  // the record when rebuilt, zeros otherwise
    // How many of the record's bits came from each copy alone, and from both
    // in agreement (when rebuilt).
    int bits_first_only = 0;
    int bits_second_only = 0;
    int bits_both = 0;
    bool ok() const { return verdict == RebuildVerdict::rebuilt; }
};

// Rebuilds the record from its two copies. Never throws on any input; an
// empty or short copy simply supports nothing.
RebuildResult rebuild_record(const CopyBits& first, const CopyBits& second);

// A plain-words name of a verdict, for reports.
std::string verdict_text(RebuildVerdict verdict);

}  // namespace tarnu::archive
