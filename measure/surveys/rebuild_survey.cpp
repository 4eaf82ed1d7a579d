// rebuild_survey: how many records whose two copies are both damaged the
// rebuild gets back, and how many it gets wrong.
//
// Synthetic tapes of random records (random bytes, text, mostly-zero and
// nearly-constant records) are drawn as audio, every copy of every record
// damaged in random ways (dropouts of 0.5 to 30 ms and of any depth, crackle,
// slips of the tape by up to two bits; one to three faults a copy), with hiss
// over the whole tape. The audio is conditioned as `prepare` does it and
// decoded by the converter; every decided bit is taken with its margin, cell
// length and position, each copy's stretch is cut out where the blocks stand
// (from its data mark when the decoder found one there), and the record is
// rebuilt from the two stretches. A rebuilt record that differs from the
// record on the tape is a false rebuild. The readings run as convert runs
// them (the fast one, then the careful one where a record is not settled)
// and the arbiter decides every record with its level of evidence; a
// record given a settled level (agree, one copy, rebuilt) with wrong data
// is silently wrong.
//
//   rebuild_survey [--records N] [--seed S] [--jobs J] [--real DIR]
//
// With --real, the tapes are the real recordings of DIR (tape-*.wav), every
// copy of every record damaged as above, the records read from the
// undamaged recording taken for the truth.
// Tapes are converted in J worker processes. Every false rebuild is named
// on standard error by its tape's seed, to be looked into with --seed.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <filesystem>

#include "archive/arbiter/arbiter.hpp"
#include "archive/convert_samples.hpp"
#include "archive/readings/reading.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "archive/rebuild/rebuild_rules.hpp"
#include "audio/chain/condition.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/tape_faults.hpp"

using namespace tarnu;
using namespace tarnu::kit;
using tarnu::audio::condition;
using tarnu::audio::Conditioned;

namespace {

constexpr int RECORDS_PER_TAPE = 40;

struct Tally {
    long records = 0;
    long copy_verified = 0;     // a damaged copy still verified: no rebuild needed
    long copy_wrong = 0;        // ... but with wrong data (the checksum fooled)
    long attempted = 0;         // both copies failed
    long rebuilt = 0;
    long false_rebuilt = 0;
    long gap = 0, ambiguous = 0, no_checksum = 0;
    long marks_lost = 0;        // copies whose data mark was not found where expected
    long unplaced = 0;          // records the engine did not find at all
    std::array<long, 5> levels{};  // records by level of evidence (archive::Evidence)
    long silently_wrong = 0;    // settled with wrong data
    long careful_runs = 0;      // tapes for which the careful reading ran

    void add(const Tally& t) {
        records += t.records;
        copy_verified += t.copy_verified;
        copy_wrong += t.copy_wrong;
        attempted += t.attempted;
        rebuilt += t.rebuilt;
        false_rebuilt += t.false_rebuilt;
        gap += t.gap;
        ambiguous += t.ambiguous;
        no_checksum += t.no_checksum;
        marks_lost += t.marks_lost;
        unplaced += t.unplaced;
        for (size_t k = 0; k < levels.size(); ++k) levels[k] += t.levels[k];
        silently_wrong += t.silently_wrong;
        careful_runs += t.careful_runs;
    }
};

// ---- Records of the kinds tapes hold ----

std::vector<uint8_t> random_records(std::mt19937& rng, int count) {
    std::vector<uint8_t> d;
    std::uniform_int_distribution<int> byte(0, 255), kind(0, 9), text(32, 122);
    for (int r = 0; r < count; ++r) {
        const int k = kind(rng);
        const uint8_t base = static_cast<uint8_t>(byte(rng));
        for (int i = 0; i < 64; ++i) {
            uint8_t v;
            if (k < 4) v = static_cast<uint8_t>(byte(rng));                     // program or binary data
            else if (k < 7) v = static_cast<uint8_t>(text(rng));                // text
            else if (k < 9) v = byte(rng) < 40 ? static_cast<uint8_t>(byte(rng)) : 0;  // mostly zeros
            else v = byte(rng) < 16 ? static_cast<uint8_t>(byte(rng)) : base;   // nearly one value
            d.push_back(v);
        }
    }
    return d;
}

// ---- Damage ----

struct Shift {
    int64_t at;       // sample where the slip happened
    int64_t samples;  // samples gained (+) or lost (-) from there on
};

// One to three faults in each copy of every record, within the copy's
// stretch from its data mark to its checksum (samples lo..hi).
void damage(std::vector<float>& x, const std::vector<std::pair<int64_t, int64_t>>& copies, std::mt19937& rng) {
    std::uniform_real_distribution<double> u(0.0, 1.0);
    auto log_uniform = [&](double lo, double hi) { return lo * std::pow(hi / lo, u(rng)); };
    std::vector<Shift> slips;
    for (const auto& [lo, hi] : copies) {
        const double p = u(rng);
        const int faults = p < 0.7 ? 1 : p < 0.95 ? 2 : 3;
        for (int f = 0; f < faults; ++f) {
            const auto at = static_cast<int64_t>(static_cast<double>(lo) + u(rng) * static_cast<double>(hi - lo));
            const double kind = u(rng);
            if (kind < 0.6) {
                const auto length = static_cast<int64_t>(log_uniform(0.5, 30.0) * 44.1);
                degrade::dropout(x, at, length, 0.3 * u(rng), static_cast<int64_t>((0.1 + 0.9 * u(rng)) * 44.1));
            } else if (kind < 0.85) {
                const auto length = static_cast<int64_t>(log_uniform(0.3, 8.0) * 44.1);
                degrade::noise_burst(x, at, length, 0.2 + 0.8 * u(rng), static_cast<uint32_t>(rng()));
            } else {
                auto samples = static_cast<int64_t>(4 + u(rng) * 60);
                if (u(rng) < 0.5) samples = -samples;
                slips.push_back({at, samples});
            }
        }
    }
    // Latest first, so that the earlier places stay where they were.
    std::sort(slips.begin(), slips.end(), [](const Shift& a, const Shift& b) { return a.at > b.at; });
    for (const auto& s : slips) degrade::slip(x, s.at, s.samples);
}

// ---- One tape ----

archive::RebuildRules rules;  // as the command line sets them

// A real recording at 44.1 kHz, where its copies stand, and its records.
struct RealTape {
    std::string name;
    std::vector<float> x;
    std::vector<std::pair<int64_t, int64_t>> copies;
    std::vector<uint8_t> data;
};
std::vector<RealTape> real_tapes;

Tally judge(const std::vector<float>& x, const std::vector<uint8_t>& data, uint32_t seed);

Tally survey_tape(uint32_t seed) {
    std::mt19937 rng(seed);
    if (!real_tapes.empty()) {
        const RealTape& tape = real_tapes[seed % real_tapes.size()];
        std::vector<float> x = tape.x;
        damage(x, tape.copies, rng);
        return judge(x, tape.data, seed);
    }
    const std::vector<uint8_t> data = random_records(rng, RECORDS_PER_TAPE);
    const synth::TapeImage img = synth::tape_image(data);

    const auto kind = rng() % 2 ? degrade::Kind::Square : degrade::Kind::Spikes;
    std::vector<int64_t> starts;
    std::vector<float> x = degrade::tape_of_images({img}, kind, 44100.0, 90.0, 1.0, &starts);
    degrade::add_noise(x, 20.0 + 15.0 * std::uniform_real_distribution<double>(0, 1)(rng), static_cast<uint32_t>(rng()));
    std::vector<std::pair<int64_t, int64_t>> copies;
    for (size_t offset : img.copy_offsets) copies.push_back({starts[offset * 8], starts[(offset + 66) * 8 - 1]});
    damage(x, copies, rng);
    return judge(x, data, seed);
}

Tally judge(const std::vector<float>& x, const std::vector<uint8_t>& data, uint32_t seed) {
    const int records = static_cast<int>(data.size() / 64);
    // The engine as convert runs it, with the rebuild's verdicts counted.
    Tally t;
    const archive::RebuildFunction rebuild = [&t](const archive::CopyBits& a, const archive::CopyBits& b)
        -> std::optional<std::array<uint8_t, 64>> {
        ++t.attempted;
        if (!a.from_mark) ++t.marks_lost;
        if (!b.from_mark) ++t.marks_lost;
        const archive::RebuildResult r = archive::rebuild_record(a, b, rules);
        switch (r.verdict) {
            case archive::RebuildVerdict::rebuilt: return r.data;
            case archive::RebuildVerdict::gap: ++t.gap; break;
            case archive::RebuildVerdict::ambiguous: ++t.ambiguous; break;
            case archive::RebuildVerdict::no_checksum: ++t.no_checksum; break;
        }
        return std::nullopt;
    };
    const archive::RecordingResult result = archive::convert_signal(x, "survey", {}, rebuild);
    for (const auto& f : result.files)
        for (const auto& name : f.readings) t.careful_runs += name == "careful";
    t.careful_runs = std::min<long>(t.careful_runs, 1);

    t.records = records;
    const archive::TapeFileResult* file = result.files.empty() ? nullptr : &result.files.front();
    for (int r = 0; r < records; ++r) {
        const uint8_t* truth = data.data() + 64 * r;
        if (!file || static_cast<size_t>(r) >= file->records.size()) {
            ++t.unplaced;
            continue;
        }
        const archive::RecordResult& rec = file->records[static_cast<size_t>(r)];
        const bool right = std::memcmp(rec.data.data(), truth, 64) == 0;
        ++t.levels[static_cast<size_t>(rec.evidence())];
        if (archive::settled(rec.evidence()) && !right) {
            ++t.silently_wrong;
            std::fprintf(stderr, "silently wrong: tape of seed %u, record %d (%s)\n", seed, r + 1,
                         rec.evidence() == archive::Evidence::agree      ? "agree"
                         : rec.evidence() == archive::Evidence::one_copy ? "one copy"
                                                                         : "rebuilt");
        }
        switch (rec.source) {
            case archive::RecordSource::first_copy:
            case archive::RecordSource::second_copy:
                ++t.copy_verified;
                if (!right) ++t.copy_wrong;
                break;
            case archive::RecordSource::rebuilt:
                if (right) ++t.rebuilt;
                else ++t.false_rebuilt;
                break;
            case archive::RecordSource::bad:
            case archive::RecordSource::missing: break;
        }
    }
    return t;
}

// ---- Workers ----

Tally run_workers(int tapes, uint32_t seed, int jobs) {
    std::vector<std::pair<pid_t, int>> workers;
    for (int j = 0; j < jobs; ++j) {
        int fd[2];
        if (pipe(fd) != 0) {
            std::perror("rebuild_survey: pipe");
            std::exit(1);
        }
        const pid_t pid = fork();
        if (pid < 0) {
            std::perror("rebuild_survey: fork");
            std::exit(1);
        }
        if (pid == 0) {
            close(fd[0]);
            Tally t;
            for (int k = j; k < tapes; k += jobs) t.add(survey_tape(seed + static_cast<uint32_t>(k)));
            const ssize_t w = write(fd[1], &t, sizeof t);
            _exit(w == static_cast<ssize_t>(sizeof t) ? 0 : 1);
        }
        close(fd[1]);
        workers.push_back({pid, fd[0]});
    }
    Tally total;
    for (auto [pid, fd] : workers) {
        Tally t;
        const ssize_t got = read(fd, &t, sizeof t);
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
        if (got != static_cast<ssize_t>(sizeof t) || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
            std::fprintf(stderr, "rebuild_survey: a worker failed\n");
            std::exit(1);
        }
        total.add(t);
    }
    return total;
}

// The real recordings of `dir`, each with where its copies stand and its
// records as read from the undamaged recording (which must settle them all).
bool load_real_tapes(const std::string& dir) {
    for (const auto& entry : std::filesystem::directory_iterator(dir)) {
        const std::string file = entry.path().filename().string();
        if (entry.path().extension() != ".wav" || file.rfind("tape-", 0) != 0) continue;
        const audio::Recording rec = audio::read_recording(entry.path().string());
        RealTape tape;
        tape.name = file;
        tape.x = audio::resample(rec.samples, rec.rate, audio::TAPE_RATE);
        const auto samples = audio::condition(tape.x, archive::fast_reading().condition).samples;
        MemorySource source(samples);
        const archive::ReadingLog log = archive::read_source(source, file);
        const auto files = archive::arbitrate({&log}, archive::rebuild_from_both());
        if (log.files.size() != 1 || files.size() != 1 || !files[0].complete()) {
            std::fprintf(stderr, "rebuild_survey: %s does not read as one whole tape file undamaged\n", file.c_str());
            return false;
        }
        tape.data = files[0].data();
        // A block's start is where its data mark was completed: the mark's
        // byte is damaged too, as on the synthetic tapes.
        const double bit = 44100.0 / 1379.0;
        for (const auto& b : log.files[0].blocks)
            tape.copies.push_back({b.start - static_cast<int64_t>(8 * bit), b.end});
        real_tapes.push_back(std::move(tape));
    }
    if (real_tapes.empty()) std::fprintf(stderr, "rebuild_survey: no tape-*.wav in %s\n", dir.c_str());
    return !real_tapes.empty();
}

double percent(long a, long b) { return b > 0 ? 100.0 * static_cast<double>(a) / static_cast<double>(b) : 0.0; }

}  // namespace

int main(int argc, char** argv) {
    long records = 100000;
    std::string real_dir;
    uint32_t seed = 1;
    int jobs = 6;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
        if (a == "--records" && v) records = std::atol(argv[++i]);
        else if (a == "--seed" && v) seed = static_cast<uint32_t>(std::atol(argv[++i]));
        else if (a == "--jobs" && v) jobs = std::max(1, std::atoi(argv[++i]));
        else if (a == "--margin" && v) rules.trust.margin_fraction = std::atof(argv[++i]);
        else if (a == "--guard" && v) rules.trust.guard = std::atoi(argv[++i]);
        else if (a == "--min-run" && v) rules.trust.min_run = std::atoi(argv[++i]);
        else if (a == "--length" && v) rules.trust.length_tolerance = std::atof(argv[++i]);
        else if (a == "--real" && v) real_dir = argv[++i];
        else {
            std::fprintf(stderr,
                         "usage: rebuild_survey [--records N] [--seed S] [--jobs J] [--margin F] [--guard G] "
                         "[--min-run N] [--length F] [--real DIR]\n");
            return 2;
        }
    }
    if (!real_dir.empty() && !load_real_tapes(real_dir)) return 2;
    long per_tape = RECORDS_PER_TAPE;
    if (!real_tapes.empty()) {
        per_tape = 0;
        for (const auto& t : real_tapes) per_tape += static_cast<long>(t.data.size() / 64);
        per_tape /= static_cast<long>(real_tapes.size());
    }
    const int tapes = static_cast<int>((records + per_tape - 1) / per_tape);
    const Tally t = run_workers(tapes, seed, jobs);
    std::printf("records damaged in both copies:  %ld (%d tapes, seed %u; margin %.2f, guard %d, run %d, length %.2f)\n",
                t.records, tapes, seed, rules.trust.margin_fraction, rules.trust.guard, rules.trust.min_run,
                rules.trust.length_tolerance);
    std::printf("  a damaged copy still verified:  %ld (wrong data: %ld)\n", t.copy_verified, t.copy_wrong);
    std::printf("  rebuilds tried (every reading): %ld\n", t.attempted);
    std::printf("    rebuilt exactly:              %ld (%.1f %%)\n", t.rebuilt, percent(t.rebuilt, t.attempted));
    std::printf("    false rebuilds:               %ld (%.2f in 10,000 damaged records)\n", t.false_rebuilt,
                1e4 * static_cast<double>(t.false_rebuilt) / static_cast<double>(std::max(1L, t.records)));
    std::printf("    left bad: bits lost in both   %ld\n", t.gap);
    std::printf("              ambiguous           %ld\n", t.ambiguous);
    std::printf("              checksum fails      %ld\n", t.no_checksum);
    std::printf("  copies whose mark was lost:     %ld\n", t.marks_lost);
    std::printf("  records not found at all:       %ld\n", t.unplaced);
    std::printf("  levels: %ld agree, %ld one copy, %ld rebuilt, %ld conflict, %ld bad; careful reading ran on %ld of %d tapes\n",
                t.levels[0], t.levels[1], t.levels[2], t.levels[3], t.levels[4], t.careful_runs, tapes);
    std::printf("  silently wrong (settled, wrong data): %ld (%.2f in 100,000 damaged records)\n", t.silently_wrong,
                1e5 * static_cast<double>(t.silently_wrong) / static_cast<double>(std::max(1L, t.records)));
    return t.silently_wrong * 100000 > t.records ? 1 : 0;
}
