// One record's level of evidence, from its two copies as every reading saw
// them.
//
//   agree     the two copies pass their checksum and hold the same data
//             (in any readings), and no good candidate differs; two readings
//             of one copy are not independent: they read the same damage;
//   one copy  a single copy passes its checksum, and every bit of it is sure
//             in that copy or agrees with a sure bit of another (the other
//             copy, or the same copy in another reading), with no sure bit
//             against it; when the next block stands half a bit or more off
//             its place (the copy lost or gained a bit unseen), every bit
//             must agree with a sure bit of the other copy;
//             also when copies that pass hold different data, where the
//             copies of one data are sound (every reading that read there
//             found the block at its place, passing with that data, its
//             next block where it should stand, and saw no damage over it:
//             no unsure bit, no dropout) and every other lies over a
//             dropout its reading saw (archive/readings/block_log.hpp) and
//             differs only from the damage around it on, with no sure bit
//             of any copy against the sound one: the bits over a dropout
//             are made up, and pass an 8-bit checksum once in 256 times;
//   rebuilt   no copy passes, and the rebuild from both copies (archive/
//             rebuild.hpp), of the first copy as one reading saw it and the
//             second as the same or another reading saw it, gives the
//             record, every such pairing that gives one gives the same,
//             every bit of it agrees with a sure bit of some copy, and no
//             reading that rebuilt nothing has sure bits against it;
//   conflict  good candidates differ, and neither the copies nor the
//             dropouts show which is right: none of them is picked;
//   bad       nothing else holds.
#pragma once

#include <array>
#include <vector>

#include "archive/arbiter/assemble.hpp"
#include "archive/readings/block_log.hpp"
#include "archive/rebuild/rebuild.hpp"
#include "archive/tape_result.hpp"

namespace tarnu::archive {

// One copy as one reading saw it: its block (null when no block stood at
// its place) and its bits where it stands.
struct CopyView {
    const RawBlock* block = nullptr;
    CopyBits bits;
    // The block at the next place in the same reading (the record's second
    // copy, or the next record's first), null when none stood there: how far
    // it stands tells whether the copy lost or gained a bit.
    const RawBlock* next = nullptr;
    // The playing of the tape it was read from (each take of it is one):
    // the readings of one playing read the same damage, another playing
    // has damage of its own.
    int playing = 0;
    // Where this reading lost the signal over the copy's record bits
    // (archive/readings/block_log.hpp), earliest first.
    std::vector<Dropout> dropouts;
};

// Copies 1 and 2 of the record, for each reading.
using RecordViews = std::vector<std::array<CopyView, 2>>;

bool checksum_good(const RawBlock& block);
std::array<uint8_t, 64> data_of(const RawBlock& block);

RecordResult decide_record(int number, const RecordViews& views, const RebuildFunction& rebuild);

}  // namespace tarnu::archive
