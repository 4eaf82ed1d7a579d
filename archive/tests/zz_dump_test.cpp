#include <gtest/gtest.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include "archive/arbiter.hpp"
#include "archive/reading.hpp"
#include "archive/decide_record.hpp"
#include "audio/condition.hpp"
#include "damage/degrade.hpp"
#include "damage/tape_faults.hpp"
#include "tools/learn/synth_templates.hpp"
#include "tools/synth/tape_synth.hpp"
using namespace tarnu;
using namespace tarnu::archive;
namespace degrade = kit::degrade;
TEST(Dump, Dual) {
    if (!std::getenv("DUAL")) GTEST_SKIP();
    const int kind = std::atoi(std::getenv("DUAL"));
    const double ms1 = std::getenv("MS") ? std::atof(std::getenv("MS")) : 3.0;
    const auto data = learn::sample_data(129 * 64, 7);
    const auto img = synth::tape_image(data);
    std::vector<int64_t> starts;
    auto x = degrade::tape_of_images({img}, static_cast<degrade::Kind>(kind), 44100.0, 90.0, 1.0, &starts);
    for (int r = 0; r < 129; r += 3) {
        for (int c = 0; c < 2; ++c) {
            const size_t mark = img.copy_offsets[2 * r + c];
            const size_t byte = mark + 1 + (ms1 > 10 ? 30 : c == 0 ? 16 : 48);
            degrade::dropout(x, starts[byte * 8], static_cast<int64_t>(ms1 * 44.1), 0.0, 2);
        }
    }
    std::vector<ReadingLog> logs;
    for (auto k : {fast_reading(), careful_reading()}) {
        const auto s = audio::condition(x, k.condition).samples;
        MemorySource src(s);
        logs.push_back(read_source(src, k.name));
        logs.back().name = k.name;
    }
    for (int which = 0; which < 3; ++which) {
        std::vector<const ReadingLog*> use;
        if (which != 1) use.push_back(&logs[0]);
        if (which != 0) use.push_back(&logs[1]);
        auto files = arbitrate(use, rebuild_from_both());
        int exact = 0, wrong_settled = 0, unsettled = 0;
        for (auto& f : files) {
            for (auto& r : f.records) {
                const bool right = r.number <= 129 && std::memcmp(r.data.data(), data.data() + 64 * (r.number - 1), 64) == 0;
                if (settled(r.evidence())) { if (right) ++exact; else ++wrong_settled; } else ++unsettled;
            }
        }
        std::printf("which %d: files %zu records %zu exact %d wrong-settled %d unsettled %d\n", which, files.size(),
                    files.empty() ? 0 : files[0].records.size(), exact, wrong_settled, unsettled);
        if (!files.empty()) { std::string runs; for (auto& r : files[0].records) runs += "0ACRB"[(int)r.evidence()] ; std::printf("  %s\n", runs.c_str()); for (auto& w : files[0].warnings) std::printf("  w: %s\n", w.c_str()); for (auto& r : files[0].records) if (!r.doubt.empty()) std::printf("  r%d: %s\n", r.number, r.doubt.c_str()); }
    }
}
