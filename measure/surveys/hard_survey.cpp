// hard_survey: the hard cases of playback against every reading. Synthetic
// tapes of every shape the synthesiser draws, the encoders' tapes and the
// real recordings of DIR (data-*, real-print.s16, tape-*) go through the
// conditions of a worn cassette's playback:
//   azimuth        a misaligned head (degrade::azimuth)
//   band 1p        a deck's one-pole band, 150 Hz to 3 kHz
//   band 1p n15/S  the same with white noise at 15 dB SNR, seed S
//   dual drop      every third record silenced for 3 ms in copy 1 at data
//                  byte 16 and in copy 2 at data byte 48
//   slow drop      2 % slow, and every third record silenced for 20 ms in
//                  copy 1 at data byte 16 and in copy 2 at data byte 48
//   ogg q-1        the real cassette recordings through `oggenc -q -1`
//                  (skipped, with a message, when oggenc is not installed)
//   crackle        clicks of about 2 ms, 15 a second on average, each of a
//                  random peak up to full scale, sign and shape
//                  (degrade::crackle, seed 1)
//   mp3 32k        the recordings of real machines (the cassettes and the
//                  print) as an MP3 at a constant 32 kbit/s and back
//                  (skipped, with a message, when the installed libsndfile
//                  cannot write MP3)
// and each is read by every reading and converted by the archive engine
// (with the rebuild from both copies); the column "convert" is the whole
// conversion as `convert` does it (fast first, later readings where needed). A cell reads
// E/G/W: tape files exact, records good (right data), records silently
// wrong (called good with wrong data, or a file called complete that is
// not the file on the tape, counted as one). With --old KIT, a last column
// gives that build's `prepare` decoded by the same engine (the build
// before the cell decisions, as a reference).
//
//   hard_survey DIR [--old KIT] [--only TEXT] [--show yes] [--sweep CONDITION] [--write FOLDER]
//
// --write keeps every case it reads as a float WAV in FOLDER (named for the
// case), to convert or look at on its own.
//
// --sweep runs the band reading at hysteresis 0.05 to 0.40 on the cases of
// one condition (the training cases, e.g. "band 1p n15/1") and derives the
// value the band reading takes: the one that reads the most of them exactly
// with nothing silently wrong, then the most good records (the middle of
// the widest run of values alike).
//
// Exit status 1 when any record is silently wrong.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <string>

#include <sndfile.h>

#include "archive/arbiter/arbiter.hpp"
#include "archive/arbiter/assemble.hpp"
#include "archive/arbiter/recording_map.hpp"
#include "archive/convert_samples.hpp"
#include "audio/chain/condition.hpp"
#include "audio/input/audio_input.hpp"
#include "audio/input/resample.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/known_data.hpp"
#include "measure/damage/lossy_copy.hpp"
#include "measure/damage/tape_faults.hpp"
#include "learn/synth_templates.hpp"
#include "wav/sample_source.hpp"

using namespace tarnu;
using namespace tarnu::kit;
using namespace tarnu::audio;
namespace fs = std::filesystem;

namespace {

// What a recording holds: each tape file's records, and how many bytes of
// the last record count (a program's end may leave the rest unknown).
struct Expected {
    std::vector<std::vector<uint8_t>> files;
    size_t last_known = 64;
};

struct Score {
    int exact = 0, good = 0, wrong = 0, records = 0, files = 0;
    void add(const Score& s) {
        exact += s.exact;
        good += s.good;
        wrong += s.wrong;
        records += s.records;
        files += s.files;
    }
};

bool same_record(const uint8_t* got, const std::vector<uint8_t>& file, size_t r, size_t last_known) {
    const size_t records = file.size() / 64;
    const size_t n = r + 1 == records ? last_known : 64;
    return std::equal(got, got + n, file.begin() + static_cast<std::ptrdiff_t>(64 * r));
}

// Called good: settled by the arbiter (a copy that passed its checksum but
// whose evidence did not hold is reported in doubt, not good).
bool called_good(const archive::RecordResult& r) { return archive::settled(r.evidence()); }

bool show = false;  // --show: every tape file the engine found, record by record

Score judge(const archive::RecordingResult& r, const Expected& e) {
    Score s;
    s.files = static_cast<int>(e.files.size());
    for (const auto& f : e.files) s.records += static_cast<int>(f.size() / 64);
    std::vector<bool> used(e.files.size());
    for (const auto& f : r.files) {
        // The expected file this one is: the one with most records alike.
        int best = -1, best_alike = 0;
        for (size_t k = 0; k < e.files.size(); ++k) {
            int alike = 0;
            const size_t records = e.files[k].size() / 64;
            for (size_t i = 0; i < f.records.size() && i < records; ++i)
                alike += same_record(f.records[i].data.data(), e.files[k], i, e.last_known) ? 1 : 0;
            if (alike > best_alike) best = static_cast<int>(k), best_alike = alike;
        }
        bool all_right = best >= 0 && f.records.size() == e.files[static_cast<size_t>(best)].size() / 64;
        for (size_t i = 0; i < f.records.size(); ++i) {
            const bool right = best >= 0 && i < e.files[static_cast<size_t>(best)].size() / 64 &&
                               same_record(f.records[i].data.data(), e.files[static_cast<size_t>(best)], i, e.last_known);
            all_right = all_right && right;
            if (!called_good(f.records[i])) continue;
            if (right) ++s.good;
            else ++s.wrong;
        }
        if (show) {
            std::printf("\n    file %d: counts %d/%d, %d used, %zu records, as file %d%s: ", f.number, f.count_first,
                        f.count_second, f.records_used, f.records.size(), best + 1, f.complete() ? ", complete" : "");
            for (size_t i = 0; i < f.records.size(); ++i) {
                const bool right = best >= 0 && i < e.files[static_cast<size_t>(best)].size() / 64 &&
                                   same_record(f.records[i].data.data(), e.files[static_cast<size_t>(best)], i, e.last_known);
                const char* src = "12rbm";
                std::printf("%c", src[static_cast<int>(f.records[i].source)]);
                // A record called good with wrong data: which record of the tape it holds.
                if (!right && called_good(f.records[i])) {
                    int at = -1;
                    for (size_t k = 0; at < 0 && !e.files.empty() && k < e.files[0].size() / 64; ++k)
                        if (same_record(f.records[i].data.data(), e.files[0], k, e.last_known)) at = static_cast<int>(k);
                    std::printf("=%d", at + 1);
                }
                std::printf(" ");
            }
            std::printf("\n");
        }
        if (f.complete() && !all_right) ++s.wrong;  // a whole file called complete that is not the tape's
        if (best >= 0 && f.complete() && all_right && !used[static_cast<size_t>(best)]) {
            used[static_cast<size_t>(best)] = true;
            ++s.exact;
        }
    }
    return s;
}

archive::RecordingResult engine(const std::vector<uint8_t>& canonical) {
    MemorySource source(canonical);
    return archive::convert_source(source, "case", {}, archive::rebuild_from_both());
}

struct Column {
    std::string name;
    std::function<std::vector<uint8_t>(const std::vector<float>&)> read;  // the canonical samples, or none
    // Instead of `read`: the whole conversion, all readings as convert takes them.
    std::function<archive::RecordingResult(const std::vector<float>&)> convert;
};

bool write_wav(const fs::path& path, const std::vector<float>& x, int format) {
    const auto s = degrade::create_sound(path.string(), 44100, 1, SF_FORMAT_WAV | format);
    if (!s) return false;
    return sf_writef_float(s.get(), x.data(), static_cast<sf_count_t>(x.size())) == static_cast<sf_count_t>(x.size());
}

int run(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        std::vector<char*> argv;
        for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

bool have_oggenc() { return run({"sh", "-c", "command -v oggenc >/dev/null"}) == 0; }

// `x` through oggenc at its lowest quality and back.
std::vector<float> ogg_lowest(const std::vector<float>& x, const fs::path& work) {
    const fs::path wav = work / "ogg-in.wav", ogg = work / "ogg-out.ogg";
    std::vector<float> clipped(x);
    for (auto& v : clipped) v = std::clamp(v, -1.0f, 1.0f);
    if (!write_wav(wav, clipped, SF_FORMAT_PCM_16) || run({"oggenc", "-Q", "-q", "-1", "-o", ogg.string(), wav.string()}) != 0)
        throw std::runtime_error("oggenc failed");
    Recording rec = read_recording(ogg.string());
    auto y = resample(rec.samples, rec.rate, TAPE_RATE);
    y.resize(x.size());
    return y;
}

// The old build's prepare of `x`, its canonical samples.
std::vector<uint8_t> old_prepare(const std::string& kit, const std::vector<float>& x, const fs::path& work) {
    const fs::path in = work / "old-in.wav", out = work / "old-out.wav";
    std::error_code ec;
    fs::remove(out, ec);
    if (!write_wav(in, x, SF_FORMAT_FLOAT) || run({kit, "prepare", "-q", in.string(), out.string()}) != 0) return {};
    std::ifstream f(out, std::ios::binary);
    std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
    if (bytes.size() < 44) return {};
    return {bytes.begin() + 44, bytes.end()};
}

struct Source {
    std::string name;
    std::vector<float> x;
    Expected expected;
    std::vector<degrade::CopyPlace> places;  // for the dual dropouts
    bool real = false;                       // a real cassette recording
    bool machine = false;                    // recorded from a real machine (a cassette's or the TI's own)
};

std::vector<Source> sources(const fs::path& dir) {
    std::vector<Source> out;
    const std::pair<degrade::Kind, const char*> kinds[] = {
        {degrade::Kind::Square, "synth square"}, {degrade::Kind::Spikes, "synth pulse"}, {degrade::Kind::Sine, "synth sine"}};
    const std::vector<uint8_t> data = learn::sample_data(12 * 64, 31);
    for (const auto& [kind, name] : kinds) {
        Source s;
        s.name = name;
        std::vector<int64_t> starts;
        const std::vector<synth::TapeImage> images{synth::tape_image(data)};
        s.x = degrade::tape_of_images(images, kind, 44100.0, 90.0, 1.0, &starts);
        s.places = degrade::every_third_record(images, starts);
        s.expected.files = {data};
        out.push_back(std::move(s));
    }
    std::map<std::string, fs::path> wavs;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string n = e.path().filename().string();
        if (e.path().extension() == ".wav" && (n.starts_with("data-") || n.starts_with("tape-") || n == "real-print.s16.wav"))
            wavs[n] = e.path();
    }
    for (const auto& [n, path] : wavs) {
        Source s;
        s.name = n.substr(0, n.size() - 4);
        const Recording rec = read_recording(path.string());
        s.x = resample(rec.samples, rec.rate, TAPE_RATE);
        const KnownData known = known_data(path.string());
        std::vector<uint8_t> file = known.data;
        file.resize((file.size() + 63) / 64 * 64);
        s.expected.files = {file};
        s.expected.last_known = known.whole_records || known.data.size() % 64 == 0 ? 64 : known.data.size() % 64;
        s.places = degrade::every_third_record_found(s.x);
        s.real = n.starts_with("tape-");
        s.machine = s.real || n.starts_with("real-");
        out.push_back(std::move(s));
    }
    return out;
}

using Condition = std::function<std::vector<float>(const Source&)>;

std::vector<std::pair<std::string, Condition>> conditions(const fs::path& work, bool ogg, bool mp3) {
    std::vector<std::pair<std::string, Condition>> c;
    c.emplace_back("clean", [](const Source& s) { return s.x; });
    c.emplace_back("azimuth", [](const Source& s) { return degrade::azimuth(s.x); });
    c.emplace_back("band 1p", [](const Source& s) {
        auto x = s.x;
        degrade::one_pole_band(x, 150, 3000);
        return x;
    });
    for (const uint32_t seed : {1u, 2u, 3u})
        c.emplace_back("band 1p n15/" + std::to_string(seed), [seed](const Source& s) {
            auto x = s.x;
            degrade::one_pole_band(x, 150, 3000);
            degrade::add_noise(x, 15, seed);
            return x;
        });
    c.emplace_back("dual drop", [](const Source& s) {
        auto x = s.x;
        degrade::dual_dropouts(x, s.places);
        return x;
    });
    // Played 2 % slow: the drawn clock runs 2 % ahead of the recording, and
    // a dropout must not let it jump back (bits that never were).
    c.emplace_back("slow drop", [](const Source& s) {
        auto x = resample(s.x, TAPE_RATE / 1.02, TAPE_RATE);
        const auto places = degrade::every_third_record_found(x);
        if (places.empty()) return std::vector<float>{};
        degrade::dual_dropouts(x, places, 20.0);
        return x;
    });
    if (ogg)
        c.emplace_back("ogg q-1", [work](const Source& s) { return s.real ? ogg_lowest(s.x, work) : std::vector<float>{}; });
    c.emplace_back("crackle", [](const Source& s) {
        auto x = s.x;
        degrade::crackle(x, degrade::Crackle{}, 1);
        return x;
    });
    if (mp3)
        c.emplace_back("mp3 32k", [](const Source& s) {
            if (!s.machine) return std::vector<float>{};
            std::vector<float> clipped(s.x);
            for (auto& v : clipped) v = std::clamp(v, -1.0f, 1.0f);
            return degrade::round_trip(clipped, degrade::Codec::Mp3At32k);
        });
    return c;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: hard_survey DIR [--old KIT] [--only TEXT]\n");
        return 2;
    }
    std::string old_kit, only, sweep;
    fs::path keep;
    for (int i = 2; i + 1 < argc; i += 2) {
        const std::string a = argv[i];
        if (a == "--old") old_kit = fs::absolute(argv[i + 1]).string();
        else if (a == "--only") only = argv[i + 1];
        else if (a == "--show") show = std::string(argv[i + 1]) == "yes";
        else if (a == "--sweep") sweep = argv[i + 1];
        else if (a == "--write") keep = argv[i + 1];
    }
    if (!keep.empty()) fs::create_directories(keep);
    const fs::path work = fs::temp_directory_path() / ("hard_survey." + std::to_string(getpid()));
    fs::create_directories(work);
    const bool ogg = have_oggenc();
    if (!ogg) std::fprintf(stderr, "hard_survey: oggenc is not installed (vorbis-tools): the ogg q-1 cases are left out\n");
    const bool mp3 = degrade::can_write(degrade::Codec::Mp3At32k);
    if (!mp3)
        std::fprintf(stderr, "hard_survey: the installed libsndfile cannot write MP3 (it is built without LAME): the "
                             "mp3 32k cases are left out\n");

    std::vector<Column> cols;
    for (const auto& [name, r] : std::vector<std::pair<std::string, Reading>>{{"fast", Reading::fast}, {"careful", Reading::careful}, {"band", Reading::band}})
        cols.push_back({name, [r](const std::vector<float>& x) { return condition(x, ConditionOptions{}.read_with(r)).samples; }, {}});
    // The sweep: the band reading at each hysteresis, on the training
    // condition only (its name given), to derive BAND_LEVEL_HYSTERESIS.
    std::vector<double> grid;
    if (!sweep.empty()) {
        cols.clear();
        for (int k = 1; k <= 8; ++k) grid.push_back(0.05 * k);
        for (const double h : grid) {
            char name[16];
            std::snprintf(name, sizeof name, "band %.2f", h);
            cols.push_back({name, [h](const std::vector<float>& x) {
                                ConditionOptions o = ConditionOptions{}.read_with(Reading::band);
                                o.level_hysteresis = h;
                                return condition(x, o).samples;
                            }, {}});
        }
    }
    // convert as it runs: the case as a float WAV (which holds it exactly)
    // through the engine that cuts a recording into sections.
    if (sweep.empty())
        cols.push_back({"convert", {}, [work](const std::vector<float>& x) {
                            static std::atomic<int> n{0};
                            const fs::path wav = work / ("convert-" + std::to_string(n++) + ".wav");
                            if (!write_wav(wav, x, SF_FORMAT_FLOAT)) {
                                archive::RecordingResult r;
                                r.error = "cannot write " + wav.string();
                                return r;
                            }
                            archive::RecordingResult r = archive::convert_recording(wav.string());
                            fs::remove(wav);
                            return r;
                        }});
    if (!old_kit.empty())
        cols.push_back({"f607100", [old_kit, work](const std::vector<float>& x) { return old_prepare(old_kit, x, work); }, {}});

    std::printf("%-34s", "case");
    for (const auto& c : cols) std::printf(" %12s", c.name.c_str());
    std::printf("   (exact files/records good/silently wrong)\n");
    // Per condition and column: cases read exactly, and silently wrong.
    std::map<std::string, std::vector<std::pair<int, int>>> tally;
    std::map<std::string, int> cases;
    std::vector<int> good;  // records good per column, over every case
    int wrong = 0;
    // Over the convert column: cases that would end with status 0, those of
    // them not read exactly (tape data lost without a word), and cases with
    // tape signal that no tape file takes up.
    int status0 = 0, status0_not_exact = 0, left_over = 0;
    const auto conds = conditions(work, ogg, mp3);
    for (const Source& src : sources(argv[1])) {
        for (const auto& [cname, condition_of] : conds) {
            const std::string name = src.name + " " + cname;
            if (!only.empty() && name.find(only) == std::string::npos) continue;
            if (!sweep.empty() && cname != sweep) continue;
            if (cname == "dual drop" && src.places.empty()) {
                std::printf("%-34s (its blocks are not found in pairs: left out)\n", name.c_str());
                continue;
            }
            const std::vector<float> x = condition_of(src);
            if (x.empty()) continue;
            if (!keep.empty()) {
                std::string file = name;
                for (char& ch : file)
                    if (ch == ' ' || ch == '/') ch = '_';
                if (!write_wav(keep / (file + ".wav"), x, SF_FORMAT_FLOAT))
                    std::fprintf(stderr, "hard_survey: cannot write %s\n", (keep / (file + ".wav")).c_str());
            }
            auto& t = tally[cname];
            t.resize(cols.size());
            ++cases[cname];
            std::printf("%-34s", name.c_str());
            for (size_t i = 0; i < cols.size(); ++i) {
                const archive::RecordingResult result = cols[i].convert ? cols[i].convert(x) : engine(cols[i].read(x));
                const Score s = judge(result, src.expected);
                const bool exact = s.exact == s.files;
                // The convert column's cell ends in '+' where tape signal is
                // left over, in '!' where the run would end with status 0
                // on a case not read exactly.
                const char* mark = "";
                if (cols[i].convert) {
                    const bool unaccounted = !archive::unaccounted_signal(result.map).empty();
                    const bool ok = !result.files.empty() && archive::all_settled(result.files) && !unaccounted;
                    left_over += unaccounted ? 1 : 0;
                    status0 += ok ? 1 : 0;
                    status0_not_exact += ok && !exact ? 1 : 0;
                    mark = ok && !exact ? "!" : unaccounted ? "+" : "";
                }
                t[i].first += exact ? 1 : 0;
                t[i].second += s.wrong;
                if (good.size() < cols.size()) good.resize(cols.size());
                good[i] += s.good;
                wrong += s.wrong;
                char cell[64];
                std::snprintf(cell, sizeof cell, "%d/%d/%d%s%s", s.exact, s.good, s.wrong, exact ? "" : "*", mark);
                std::printf(" %12s", cell);
            }
            std::printf("   (%d records)\n", src.expected.files.empty() ? 0 : static_cast<int>(src.expected.files[0].size() / 64));
            std::fflush(stdout);
        }
    }
    if (sweep.empty())
        std::printf("\nconvert: %d cases would end with status 0, %d of them not exact; %d with tape signal that no "
                    "tape file takes up\n",
                    status0, status0_not_exact, left_over);
    std::printf("\n%-34s", "condition: cases exact, wrong");
    for (const auto& c : cols) std::printf(" %12s", c.name.c_str());
    std::printf("\n");
    for (const auto& [cname, t] : tally) {
        std::printf("%-34s", (cname + " (" + std::to_string(cases[cname]) + ")").c_str());
        for (const auto& [e, w] : t) {
            char cell[32];
            std::snprintf(cell, sizeof cell, "%d, %d", e, w);
            std::printf(" %12s", cell);
        }
        std::printf("\n");
    }
    if (!sweep.empty() && tally.count(sweep)) {
        // The value that reads the most training cases exactly with nothing
        // silently wrong, then the most good records among them; of several
        // alike, the middle of the widest run, as far as it can be from where
        // the reading starts to fail on either side.
        const auto& t = tally[sweep];
        const auto score = [&](size_t i) {
            return t[i].second == 0 ? std::pair<int, int>{t[i].first, good[i]} : std::pair<int, int>{-1, -1};
        };
        std::pair<int, int> most{-1, -1};
        for (size_t i = 0; i < t.size(); ++i) most = std::max(most, score(i));
        size_t best_from = 0, best_len = 0;
        for (size_t i = 0; i < t.size();) {
            size_t j = i;
            while (j < t.size() && score(j) == most) ++j;
            if (j - i > best_len) best_from = i, best_len = j - i;
            i = j > i ? j : i + 1;
        }
        if (best_len > 0)
            std::printf("\nderived: hysteresis %.3f (%d of %d training cases exact, %d records good; from %.2f to %.2f)\n",
                        0.5 * (grid[best_from] + grid[best_from + best_len - 1]), most.first, cases[sweep], most.second,
                        grid[best_from], grid[best_from + best_len - 1]);
    }
    std::error_code ec;
    fs::remove_all(work, ec);
    return wrong ? 1 : 0;
}
