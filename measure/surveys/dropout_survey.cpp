// dropout_survey: records of which one copy lies over a dropout, the other
// copy whole. The damaged copy's bits over the dropout are made up, and an
// 8-bit checksum passes them with other data once in 256 times: such a
// record must still stand on its whole copy, and none may be settled with
// data other than the tape's.
//
// The tapes are the real recordings and the encoders' data tapes of DIR
// (tape-*.wav, data-20rec.*.wav) and synthetic ones of 40 records (square,
// pulse and sine, with a little hiss). For every seed, every record gets a
// dropout of 20 ms in one of its copies (degrade::one_copy_dropouts: which
// copy, where in it and how deep, from the seed); the playing then adds,
// by condition:
//   silent    nothing
//   hiss      white noise 20 dB below the signal
//   worn      a deck's one-pole band, 150 Hz to 3 kHz, and noise at 15 dB
//   crackle   clicks of 1 to 3 ms at up to 0.6 of full scale, 15 a second
// and the recording is converted as convert does it. A line per tape with
// its hit records by level of evidence (with those that stood as one copy
// against a copy over a dropout that passed with other data, by their
// note) and those settled with other data.
// A tape file read without its header or with another count of records
// numbers its records off: it is counted apart, with the records of it
// settled with data other than the tape's at their number.
//
// The last line counts the views of whole copies (those of the records not
// hit there) over which the reading saw a cell that no level change closed
// (archive/readings/block_log.hpp: a dropout): a tape that ends right after
// its last bit leaves one there.
//
//   dropout_survey DIR [--seeds N] [--from S] [--jobs J] [--only TEXT]
//                      [--condition NAME] [--show yes]
//
// Without --condition every condition runs in turn. --show names every hit
// record that ends in conflict or is settled wrong, with its seed, the copy
// hit and the byte the dropout began at. Exit status 1 when any record is
// settled with data other than the tape's.
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "archive/arbiter/arbiter.hpp"
#include "archive/arbiter/assemble.hpp"
#include "archive/convert_samples.hpp"
#include "archive/readings/reading.hpp"
#include "audio/chain/condition.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/known_data.hpp"
#include "measure/damage/tape_faults.hpp"
#include "learn/synth_templates.hpp"

using namespace tarnu;
using namespace tarnu::kit;
namespace fs = std::filesystem;

namespace {

constexpr int SYNTH_RECORDS = 40;

struct Tape {
    std::string name;
    std::vector<float> x;
    std::vector<uint8_t> data;  // the tape file's records, joined
    size_t last_known = 64;     // bytes of the last record that are known
    // Where data byte 0 and data byte 64 of each copy stand.
    std::vector<degrade::CopyPlace> byte0, byte64;
};

struct Tally {
    long hit = 0;                  // records with a dropout in one copy
    std::array<long, 5> levels{};  // of them, by level of evidence
    long wrong = 0;                // settled with other data
    long outweighed = 0;           // settled as one copy against a copy over a dropout that passes with other data
    long missing = 0;              // no record at its place
    long misread = 0, misread_wrong = 0;
    // Views of whole copies, those a cell ran out over, and of them those of
    // the last record (where a tape may end right after its last bit).
    long whole = 0, whole_ran_out = 0, whole_ran_out_last = 0;
    void add(const Tally& t) {
        hit += t.hit;
        for (size_t k = 0; k < levels.size(); ++k) levels[k] += t.levels[k];
        wrong += t.wrong;
        outweighed += t.outweighed;
        missing += t.missing;
        misread += t.misread;
        misread_wrong += t.misread_wrong;
        whole += t.whole;
        whole_ran_out += t.whole_ran_out;
        whole_ran_out_last += t.whole_ran_out_last;
    }
};

bool show = false;

std::vector<Tape> tapes(const fs::path& dir) {
    std::vector<Tape> out;
    const std::pair<degrade::Kind, const char*> kinds[] = {
        {degrade::Kind::Square, "synth square"}, {degrade::Kind::Spikes, "synth pulse"}, {degrade::Kind::Sine, "synth sine"}};
    for (const auto& [kind, name] : kinds) {
        Tape t;
        t.name = name;
        t.data = learn::sample_data(SYNTH_RECORDS * 64, 7 + static_cast<uint32_t>(kind));
        t.x = degrade::tape({t.data}, kind, 44100.0, 90.0, 1.0);
        degrade::add_noise(t.x, 30, 3);
        out.push_back(std::move(t));
    }
    std::map<std::string, fs::path> wavs;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (e.path().extension() == ".wav" && (n.starts_with("data-20rec.") || n.starts_with("tape-"))) wavs[n] = e.path();
    }
    for (const auto& [n, path] : wavs) {
        Tape t;
        t.name = n.substr(0, n.size() - 4);
        const audio::Recording rec = audio::read_recording(path.string());
        t.x = audio::resample(rec.samples, rec.rate, audio::TAPE_RATE);
        const KnownData known = known_data(path.string());
        t.data = known.data;
        t.last_known = known.whole_records || known.data.size() % 64 == 0 ? 64 : known.data.size() % 64;
        t.data.resize((t.data.size() + 63) / 64 * 64);
        out.push_back(std::move(t));
    }
    for (Tape& t : out) {
        t.byte0 = degrade::record_places_found(t.x, 0, 0);
        t.byte64 = degrade::record_places_found(t.x, 64, 64);
    }
    return out;
}

// Clicks of 1 to 3 ms at up to 0.6 of full scale, 15 a second.
void crackle(std::vector<float>& x, uint32_t seed) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const double every = 44100.0 / 15;
    for (double at = every * u(rng); at < static_cast<double>(x.size()); at += every * (0.5 + u(rng)))
        degrade::noise_burst(x, static_cast<int64_t>(at), static_cast<int64_t>(44.1 * (1 + 2 * u(rng))), 0.6 * u(rng),
                             static_cast<uint32_t>(rng()));
}

const char* const CONDITIONS[] = {"silent", "hiss", "worn", "crackle"};

void play(std::vector<float>& x, const std::string& condition, uint32_t seed) {
    if (condition == "hiss") {
        degrade::add_noise(x, 20, seed);
    } else if (condition == "worn") {
        degrade::one_pole_band(x, 150, 3000);
        degrade::add_noise(x, 15, seed);
    } else if (condition == "crackle") {
        crackle(x, seed);
    }
}

bool right(const archive::RecordResult& r, const Tape& t) {
    const size_t at = 64 * static_cast<size_t>(r.number - 1);
    if (r.number < 1 || at + 64 > t.data.size()) return false;
    const size_t n = at + 64 == t.data.size() ? t.last_known : 64;
    return std::equal(r.data.begin(), r.data.begin() + static_cast<std::ptrdiff_t>(n),
                      t.data.begin() + static_cast<std::ptrdiff_t>(at));
}

// The whole copies (of records hit in their other copy) and those over
// which a reading saw a cell run out.
void count_whole(const std::vector<archive::FileViews>& views, const std::vector<degrade::CopyDropout>& hits, Tally& tally) {
    for (const auto& fv : views)
        for (size_t r = 0; r < fv.records.size() && r < hits.size(); ++r)
            for (const auto& row : fv.records[r]) {
                const archive::CopyView& v = row[static_cast<size_t>(1 - hits[r].copy)];
                if (!v.block) continue;
                ++tally.whole;
                tally.whole_ran_out += !v.dropouts.empty();
                tally.whole_ran_out_last += !v.dropouts.empty() && r + 1 == fv.records.size();
            }
}

Tally survey(const Tape& t, const std::string& condition, uint32_t seed) {
    std::vector<float> x = t.x;
    const auto hits = degrade::one_copy_dropouts(x, t.byte0, t.byte64, seed * 7919u + static_cast<uint32_t>(t.byte0.size()));
    play(x, condition, seed);
    std::vector<archive::ReadingLog> logs;
    archive::EngineOptions options;
    options.logs = &logs;
    const archive::RecordingResult result = archive::convert_signal(x, t.name, options, archive::rebuild_from_both());
    std::vector<const archive::ReadingLog*> all;
    for (const auto& l : logs) all.push_back(&l);
    std::vector<archive::FileViews> views;
    archive::arbitrate(all, archive::rebuild_from_both(), &views);

    Tally tally;
    tally.hit = static_cast<long>(hits.size());
    count_whole(views, hits, tally);
    // The tape file that holds the records: the one with most of them.
    const archive::TapeFileResult* file = nullptr;
    for (const auto& f : result.files)
        if (!file || f.records.size() > file->records.size()) file = &f;
    if (file && (file->headerless || file->records.size() != hits.size())) {
        ++tally.misread;
        for (const auto& rec : file->records) tally.misread_wrong += archive::settled(rec.evidence()) && !right(rec, t);
        return tally;
    }
    for (size_t r = 0; r < hits.size(); ++r) {
        if (!file || r >= file->records.size()) {
            ++tally.missing;
            continue;
        }
        const archive::RecordResult& rec = file->records[r];
        ++tally.levels[static_cast<size_t>(rec.evidence())];
        const bool wrong = archive::settled(rec.evidence()) && !right(rec, t);
        tally.wrong += wrong;
        tally.outweighed += rec.note.find("lies over a dropout") != std::string::npos;
        if (show && (wrong || rec.evidence() == archive::Evidence::conflict))
            std::printf("  %s, %s, seed %u, record %zu: copy %d from byte %.1f, depth %.2f: %s%s\n", t.name.c_str(),
                        condition.c_str(), seed, r + 1, hits[r].copy + 1, hits[r].byte, hits[r].depth,
                        wrong ? "SETTLED WITH OTHER DATA" : "conflict", rec.note.empty() ? "" : (" (" + rec.note + ")").c_str());
    }
    return tally;
}

// The tally of tape `t` over seeds [from, from + seeds), in `jobs` worker processes.
Tally survey_seeds(const Tape& t, const std::string& condition, uint32_t from, int seeds, int jobs) {
    Tally total;
    std::vector<std::pair<pid_t, int>> workers;
    for (int j = 0; j < jobs; ++j) {
        int fds[2];
        if (pipe(fds) != 0) break;
        std::fflush(stdout);
        const pid_t pid = fork();
        if (pid == 0) {
            close(fds[0]);
            Tally mine;
            for (int s = j; s < seeds; s += jobs) mine.add(survey(t, condition, from + static_cast<uint32_t>(s)));
            std::fflush(stdout);
            const ssize_t n = write(fds[1], &mine, sizeof mine);
            _exit(n == static_cast<ssize_t>(sizeof mine) ? 0 : 1);
        }
        close(fds[1]);
        if (pid < 0) {
            close(fds[0]);
            break;
        }
        workers.push_back({pid, fds[0]});
    }
    for (const auto& [pid, fd] : workers) {
        Tally part;
        if (read(fd, &part, sizeof part) == static_cast<ssize_t>(sizeof part)) total.add(part);
        close(fd);
        int status = 0;
        waitpid(pid, &status, 0);
    }
    return total;
}

void print(const std::string& name, const Tally& t) {
    std::printf("%-22s %6ld hit  agree %5ld  one copy %5ld (%ld over a dropout)  rebuilt %3ld  conflict %4ld  bad %4ld  "
                "missing %3ld  OTHER DATA %ld  (misread files %ld, other data in them %ld)\n",
                name.c_str(), t.hit, t.levels[0], t.levels[1], t.outweighed, t.levels[2], t.levels[3], t.levels[4], t.missing,
                t.wrong, t.misread, t.misread_wrong);
    std::fflush(stdout);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr,
                     "usage: dropout_survey DIR [--seeds N] [--from S] [--jobs J] [--only TEXT] [--condition NAME] "
                     "[--show yes]\n");
        return 2;
    }
    int seeds = 10, jobs = 1;
    uint32_t from = 1;
    std::string only, condition;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i], v = argv[i + 1];
        if (a == "--seeds") seeds = std::max(1, std::atoi(v.c_str()));
        else if (a == "--from") from = static_cast<uint32_t>(std::atoi(v.c_str()));
        else if (a == "--jobs") jobs = std::max(1, std::atoi(v.c_str()));
        else if (a == "--only") only = v;
        else if (a == "--condition") condition = v;
        else if (a == "--show") show = v == "yes";
    }
    const std::vector<Tape> all_tapes = tapes(argv[1]);
    long wrong = 0;
    for (const char* c : CONDITIONS) {
        if (!condition.empty() && condition != c) continue;
        std::printf("%s:\n", c);
        Tally all;
        for (const Tape& t : all_tapes) {
            if (!only.empty() && t.name.find(only) == std::string::npos) continue;
            if (t.byte0.size() != t.byte64.size() || t.byte0.empty()) {
                std::printf("%s: its blocks were not found in pairs, left out\n", t.name.c_str());
                continue;
            }
            const Tally s = survey_seeds(t, c, from, seeds, jobs);
            print(t.name, s);
            all.add(s);
        }
        print(std::string("all, ") + c, all);
        std::printf("views of whole copies a cell ran out over: %ld of %ld (%ld of them the last record's)\n\n",
                    all.whole_ran_out, all.whole, all.whole_ran_out_last);
        wrong += all.wrong;
    }
    return wrong > 0 ? 1 : 0;
}
