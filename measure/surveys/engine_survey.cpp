// engine_survey: the archive engine against the converter's own run
// (conditioning, then tarnu's record assembly with its answers given in
// code) on worn copies of the bundled real recordings and of synthetic
// recordings of three tape files, with and without gaps between them. A
// line per case: the tape files and good records each found and whether
// the data agree, the engine's records by level of evidence and those it
// calls settled with data other than the tape's (silently wrong: the truth
// is the synthetic data, or for a real recording what the undamaged
// recording gives); a summary at the end. The engine runs its readings as
// convert does (fast first, then careful where a record is not settled).
//
//   engine_survey DIR     the real recordings of DIR (tape-*.wav, real-*.wav)
#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "archive/arbiter/assemble.hpp"
#include "archive/convert_samples.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/chain/condition.hpp"
#include "audio/input/resample.hpp"
#include "archive/readings/decode_model.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "learn/synth_templates.hpp"

using namespace tarnu;
using namespace tarnu::kit;
using namespace tarnu::audio;
namespace fs = std::filesystem;

namespace {

using Damage = std::function<void(std::vector<float>&)>;

const std::pair<const char*, Damage> DAMAGES[] = {
    {"clean", [](std::vector<float>&) {}},
    {"hum 50 Hz", [](std::vector<float>& x) { degrade::hum(x, 50, -12, 300, 21); }},
    {"hum 60 Hz", [](std::vector<float>& x) { degrade::hum(x, 60, -12, 300, 22); }},
    {"noise 10 dB", [](std::vector<float>& x) { degrade::add_noise(x, 10, 23); }},
    {"noise 6 dB", [](std::vector<float>& x) { degrade::add_noise(x, 6, 24); }},
    {"band, noise 15 dB",
     [](std::vector<float>& x) {
         degrade::band_limit(x, 150, 3000);
         degrade::add_noise(x, 15, 25);
     }},
    {"wow 1.5 %", [](std::vector<float>& x) { x = degrade::wow(x, 0.015, 1.0); }},
    {"dips to 0.3", [](std::vector<float>& x) { degrade::dips(x, 0.3, 30, 200); }},
    // Every third record silenced 3 ms in copy 1 at data byte 16 and in
    // copy 2 at byte 48: only the two copies together hold every byte.
    {"dual drop", [](std::vector<float>& x) { degrade::dual_dropouts(x, degrade::every_third_record_found(x)); }},
};

struct Tally {
    int cases = 0, agree = 0, engine_more = 0, differ = 0;
    long silently_wrong = 0, unsettled = 0, records = 0;
    std::array<long, 5> levels{};
};

const char* level_name(archive::Evidence e) {
    switch (e) {
        case archive::Evidence::agree: return "agree";
        case archive::Evidence::one_copy: return "one copy";
        case archive::Evidence::rebuilt: return "rebuilt";
        case archive::Evidence::conflict: return "conflict";
        case archive::Evidence::bad: return "bad";
    }
    return "?";
}

int good_records(const archive::RecordingResult& r) {
    int good = 0;
    for (const auto& f : r.files)
        for (const auto& rec : f.records)
            good += rec.source == archive::RecordSource::first_copy || rec.source == archive::RecordSource::second_copy;
    return good;
}

// The engine's records by level, and those settled with data other than
// the truth's (tape files matched in order; a tape file with no truth to
// match counts none).
void judge(const archive::RecordingResult& engine, const std::vector<std::vector<uint8_t>>& truth, Tally& t,
           long& wrong, long& unsettled) {
    wrong = unsettled = 0;
    for (size_t i = 0; i < engine.files.size(); ++i) {
        const auto& f = engine.files[i];
        for (const auto& rec : f.records) {
            ++t.records;
            ++t.levels[static_cast<size_t>(rec.evidence())];
            if (!archive::settled(rec.evidence())) {
                ++unsettled;
                continue;
            }
            const size_t at = static_cast<size_t>(rec.number - 1) * 64;
            if (i >= truth.size() || at + 64 > truth[i].size() ||
                !std::equal(rec.data.begin(), rec.data.end(), truth[i].begin() + static_cast<std::ptrdiff_t>(at))) {
                ++wrong;
                std::fprintf(stderr, "silently wrong: tape file %zu, record %d (%s)\n", i + 1, rec.number,
                             level_name(rec.evidence()));
            }
        }
    }
    t.silently_wrong += wrong;
    t.unsettled += unsettled;
}

void compare(const std::string& name, const std::vector<float>& x, const std::vector<std::vector<uint8_t>>& truth,
             Tally& t) {
    const auto samples = condition(x, ConditionOptions{}).samples;
    const DecodeReport tarnu = decode_samples(samples);
    const archive::RecordingResult engine = archive::convert_signal(x, name, {}, archive::rebuild_from_both());
    // The data agree when every tape file the converter saved comes out the
    // same; the engine may find more (files the skip after a save passed over).
    bool same = tarnu.files.size() <= engine.files.size();
    size_t e = 0;
    for (size_t i = 0; same && i < tarnu.files.size(); ++i) {
        while (e < engine.files.size() && engine.files[e].data() != tarnu.files[i]) ++e;
        same = e < engine.files.size();
        ++e;
    }
    const char* verdict = !same ? "DIFFER" : tarnu.files.size() < engine.files.size() ? "agree, engine finds more" : "agree";
    ++t.cases;
    if (!same) ++t.differ;
    else if (tarnu.files.size() < engine.files.size()) ++t.engine_more;
    else ++t.agree;
    long wrong = 0, unsettled = 0;
    judge(engine, truth, t, wrong, unsettled);
    std::printf("%-44s converter %zu files %3d good   engine %zu files %3d good %3ld unsettled %ld silently wrong   %s\n",
                name.c_str(), tarnu.files.size(), tarnu.records_good, engine.files.size(), good_records(engine), unsettled,
                wrong, verdict);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: engine_survey DIR\n");
        return 2;
    }
    Tally t;
    for (const auto& entry : fs::directory_iterator(argv[1])) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".wav" || (file.rfind("tape-", 0) != 0 && file.rfind("real-", 0) != 0)) continue;
        const Recording rec = read_recording(entry.path().string());
        const auto base = resample(rec.samples, rec.rate, TAPE_RATE);
        // The truth: what the undamaged recording gives, where it settles every record.
        std::vector<std::vector<uint8_t>> truth;
        for (const auto& f : archive::convert_signal(base, file, {}, archive::rebuild_from_both()).files)
            truth.push_back(f.complete() ? f.data() : std::vector<uint8_t>{});
        for (const auto& [name, damage] : DAMAGES) {
            auto x = base;
            damage(x);
            compare(file + ", " + name, x, truth, t);
        }
    }
    const std::vector<std::vector<uint8_t>> files = {learn::sample_data(5 * 64, 1), learn::sample_data(64, 2),
                                                     learn::sample_data(12 * 64, 3)};
    const std::pair<degrade::Kind, const char*> kinds[] = {
        {degrade::Kind::Square, "square"}, {degrade::Kind::Spikes, "spikes"}, {degrade::Kind::Sine, "sine"}};
    for (const auto& [kind, kind_name] : kinds) {
        for (const double gap : {0.0, 1.0}) {
            for (const auto& [name, damage] : DAMAGES) {
                auto x = degrade::tape(files, kind, 44100.0, 90.0, gap);
                damage(x);
                compare(std::string("3 files, ") + kind_name + (gap > 0 ? ", 1 s gaps, " : ", no gaps, ") + name, x, files, t);
            }
        }
    }
    std::printf("%d cases: %d agree, %d agree with more tape files found by the engine, %d differ\n", t.cases, t.agree,
                t.engine_more, t.differ);
    std::printf("%ld records: %ld agree, %ld one copy, %ld rebuilt, %ld conflict, %ld bad; %ld silently wrong\n", t.records,
                t.levels[0], t.levels[1], t.levels[2], t.levels[3], t.levels[4], t.silently_wrong);
    return t.differ == 0 && t.silently_wrong == 0 ? 0 : 1;
}
