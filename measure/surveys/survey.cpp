// kit_survey: measures the signal conditioning against the converter's own
// decoder. Every case is conditioned with each variant of the conditioning
// and decoded; a cell of the table reads "ok" (every record good on its
// first copy), "ok/N" (exact, N records needed their second copy) or "--"
// (not exact). The variants, left to right: a Schmitt trigger with its
// thresholds from the whole recording's level ("fixed") or from the local
// level ("local"); the tape-band low-pass and the dropping of noise pairs
// ("+filter"); timing recovery ("+timing"); the hiss squelch with a low
// level gate ("+squelch"); a lower hysteresis for signals that rest at
// their levels ("+shape"); the hum filter ("+hum"); the hysteresis of
// signals that rest near the centre line from where they rest ("+rest");
// the changes decided over whole half-bit cells, which is prepare's default
// ("+cells"); prepare --keep-timing ("keep-tm"); the fast reading as the
// archive engine runs it first ("fast"; the same stages as "+shape", and
// "+rest" is the filtered reading); the band reading ("band").
//
//   kit_survey corpus DIR     the recordings in DIR with their .dat files
//   kit_survey synthetic      degraded synthetic tapes, by severity
//   kit_survey worn DIR       the real recordings in DIR (tape-*, real-print)
//                             clean and with the damage of worn tapes
//   kit_survey write DIR      the degraded synthetic tapes as recordings in
//                             DIR (32-bit float at 44,100 Hz, and 16-bit
//                             stereo at 48,000 Hz), for comparing two builds
//                             of prepare on them (measure/surveys/compare-prepare)
//   kit_survey rates OLD-KIT NEW-KIT DIR RATE...
//                             every degraded synthetic tape, every recording
//                             in DIR, and the real ones worn, as 16-bit
//                             stereo at each RATE, prepared by two builds of
//                             tarnu-kit and decoded: for changes that touch
//                             only rates other than 44.1 kHz (the resampler)
//   kit_survey tapefile FILE RECORDS
//                             one worn tape file of RECORDS records (8-bit
//                             mono 44.1 kHz), for prepare's memory and speed
//   kit_survey long FILE MINUTES RATE CHANNELS BITS
//                             a long worn recording (WAV, 8/16/24-bit), for
//                             timing prepare and its memory on it
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include <sndfile.h>
#include <sys/wait.h>
#include <unistd.h>

#include "audio/input/audio_input.hpp"
#include "audio/chain/condition.hpp"
#include "archive/readings/decode_model.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/known_data.hpp"
#include "measure/damage/lossy_copy.hpp"
#include "audio/input/resample.hpp"
#include "learn/synth_templates.hpp"

using namespace tarnu;
using namespace tarnu::kit;
using namespace tarnu::audio;
namespace fs = std::filesystem;

namespace {

struct Variant {
    const char* name;
    ConditionOptions opt;
};

// The steps of the conditioning, added one at a time.
std::vector<Variant> variants() {
    std::vector<Variant> v;
    ConditionOptions o;
    o.level_window_bits = 0;
    o.lowpass_hz = 0;
    o.glitch_bits = 0;
    o.squelch = false;
    o.retime = false;
    o.gate = 0.1;
    o.hysteresis = 0.5;
    o.hum_cutoff_hz = 0;
    o.rest_hysteresis = false;
    o.cell_decisions = false;
    v.push_back({"fixed", o});
    o.level_window_bits = ConditionOptions{}.level_window_bits;
    v.push_back({"local", o});
    o.lowpass_hz = ConditionOptions{}.lowpass_hz;
    o.glitch_bits = ConditionOptions{}.glitch_bits;
    v.push_back({"+filter", o});
    o.retime = true;
    v.push_back({"+timing", o});
    o.squelch = true;
    o.gate = ConditionOptions{}.gate;
    v.push_back({"+squelch", o});
    o.hysteresis = 0;
    v.push_back({"+shape", o});
    o.hum_cutoff_hz = ConditionOptions{}.hum_cutoff_hz;
    v.push_back({"+hum", o});
    o.rest_hysteresis = true;
    v.push_back({"+rest", o});
    o.cell_decisions = true;
    v.push_back({"+cells", o});
    v.push_back({"keep-tm", keep_timing_options()});
    v.push_back({"fast", ConditionOptions{}.read_with(Reading::fast)});
    v.push_back({"band", ConditionOptions{}.read_with(Reading::band)});
    return v;
}

std::string judge(const DecodeReport& r, const std::vector<std::vector<uint8_t>>& expected) {
    if (r.files != expected) return "--";
    if (r.first_copy_bad == 0) return "ok";
    return "ok/" + std::to_string(r.first_copy_bad);
}

std::string judge(const DecodeReport& r, const KnownData& known) {
    if (!holds(r.files, known)) return "--";
    if (r.first_copy_bad == 0) return "ok";
    return "ok/" + std::to_string(r.first_copy_bad);
}

// Cases decoded exactly and with every first copy good, per variant.
struct Tally {
    std::vector<int> exact, first;
    int cases = 0;
};

template <typename Expected>
void row(const std::string& name, const std::vector<float>& x, const Expected& expected,
         const std::vector<Variant>& vs, Tally& tally) {
    tally.exact.resize(vs.size());
    tally.first.resize(vs.size());
    ++tally.cases;
    std::printf("%-28s", name.c_str());
    for (size_t i = 0; i < vs.size(); ++i) {
        const Conditioned c = condition(x, vs[i].opt);
        const std::string j = judge(decode_samples(c.samples), expected);
        if (j != "--") ++tally.exact[i];
        if (j == "ok") ++tally.first[i];
        std::printf(" %8s", j.c_str());
    }
    std::printf("\n");
    std::fflush(stdout);
}

void totals(const Tally& t) {
    std::printf("%-28s", ("exact, of " + std::to_string(t.cases)).c_str());
    for (int n : t.exact) std::printf(" %8d", n);
    std::printf("\n%-28s", "every first copy good");
    for (int n : t.first) std::printf(" %8d", n);
    std::printf("\n");
}

void header(const std::vector<Variant>& vs) {
    std::printf("%-28s", "case");
    for (const auto& v : vs) std::printf(" %8s", v.name);
    std::printf("\n");
}

void corpus(const fs::path& dir) {
    const auto vs = variants();
    header(vs);
    std::map<std::string, fs::path> wavs;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".wav") wavs[e.path().filename().string()] = e.path();
    Tally tally;
    for (const auto& [name, path] : wavs) {
        Recording rec = read_recording(path.string());
        std::vector<float> x = resample(rec.samples, rec.rate, TAPE_RATE);
        row(name, x, known_data(path.string()), vs, tally);
    }
    totals(tally);
}

using Apply = std::function<std::vector<float>(std::vector<float>)>;

// The damage of worn tapes and their copies: mains hum, strong noise, a
// cassette band with noise, lossy copies.
void worn_conditions(const std::function<void(const std::string&, const Apply&)>& run) {
    for (double mains : {50.0, 60.0})
        run("hum " + std::to_string(static_cast<int>(mains)) + " Hz -12 dB", [mains](auto x) {
            degrade::hum(x, mains, -12, 300, 11);
            return x;
        });
    run("hum 50 Hz -6 dB", [](auto x) {
        degrade::hum(x, 50, -6, 300, 12);
        return x;
    });
    run("band 150-3k noise 15", [](auto x) {
        degrade::band_limit(x, 150, 3000);
        degrade::add_noise(x, 15, 13);
        return x;
    });
    run("hum 50 band noise 15", [](auto x) {
        degrade::hum(x, 50, -12, 300, 14);
        degrade::band_limit(x, 150, 3000);
        degrade::add_noise(x, 15, 14);
        return x;
    });
    run("1-pole band 150-3k", [](auto x) {
        degrade::one_pole_band(x, 150, 3000);
        return x;
    });
    run("1-pole band noise 15", [](auto x) {
        degrade::one_pole_band(x, 150, 3000);
        degrade::add_noise(x, 15, 16);
        return x;
    });
    run("azimuth", [](auto x) {
        x = degrade::azimuth(x);
        return x;
    });
    for (auto codec : {degrade::Codec::VorbisLowest, degrade::Codec::Mp3At96k}) {
        if (!degrade::can_write(codec)) continue;
        run(std::string(codec == degrade::Codec::VorbisLowest ? "ogg lowest" : "mp3 96k"),
            [codec](auto x) { return degrade::round_trip(x, codec); });
    }
    run("mp3 96k noise 15", [](auto x) {
        degrade::add_noise(x, 15, 15);
        return degrade::round_trip(x, degrade::Codec::Mp3At96k);
    });
}

// The real recordings in DIR, each clean and damaged as worn tapes are.
void worn(const fs::path& dir) {
    const auto vs = variants();
    header(vs);
    std::map<std::string, fs::path> wavs;
    for (const auto& e : fs::directory_iterator(dir)) {
        const std::string name = e.path().filename().string();
        if ((name.starts_with("tape-") && e.path().extension() == ".wav") || name == "real-print.s16.wav")
            wavs[name] = e.path();
    }
    Tally tally;
    for (const auto& [name, path] : wavs) {
        Recording rec = read_recording(path.string());
        const std::vector<float> clean = resample(rec.samples, rec.rate, TAPE_RATE);
        const KnownData known = known_data(path.string());
        const std::string stem = name.substr(0, name.find('.'));
        auto run = [&](const std::string& what, const Apply& f) { row(stem + " " + what, f(clean), known, vs, tally); };
        run("clean", [](auto x) { return x; });
        for (double snr : {10.0, 6.0})
            run("noise " + std::to_string(static_cast<int>(snr)) + " dB", [snr](auto x) {
                degrade::add_noise(x, snr, 3);
                return x;
            });
        worn_conditions(run);
    }
    totals(tally);
}

// Every degraded case: its name, its signal at 44,100 Hz, the files on it.
using CaseSink = std::function<void(const std::string&, const std::vector<float>&, const std::vector<std::vector<uint8_t>>&)>;

void synthetic_cases(const CaseSink& row) {
    const std::vector<uint8_t> data = learn::sample_data(3 * 64, 5);
    using degrade::Kind;
    struct K {
        const char* name;
        Kind kind;
    };
    const K kinds[] = {{"square", Kind::Square}, {"spikes", Kind::Spikes}, {"sine", Kind::Sine}};
    const std::vector<uint8_t> second = learn::sample_data(2 * 64, 6);
    for (const auto& k : kinds) {
        for (double snr : {20.0, 12.0}) {
            std::vector<float> two = degrade::tape({data, second}, k.kind, 44100.0, 90.0, 5.0);
            std::vector<float> x(44100 * 3, 0.0f);
            x.insert(x.end(), two.begin(), two.end());
            degrade::add_noise(x, snr, 9);
            row(std::string(k.name) + " 2 files hiss " + std::to_string(static_cast<int>(snr)), x,
                std::vector<std::vector<uint8_t>>{data, second});
        }
        const std::vector<float> clean = degrade::tape({data}, k.kind, 44100.0, 90.0, 1.0);
        auto run = [&](const std::string& what, const std::function<std::vector<float>(std::vector<float>)>& f) {
            row(std::string(k.name) + " " + what, f(clean), std::vector<std::vector<uint8_t>>{data});
        };
        run("clean", [](auto x) { return x; });
        for (double snr : {20.0, 15.0, 12.0, 10.0, 8.0, 6.0})
            run("noise " + std::to_string(static_cast<int>(snr)) + " dB", [snr](auto x) {
                degrade::add_noise(x, snr, 3);
                return x;
            });
        run("level x0.2", [](auto x) {
            degrade::scale(x, 0.2);
            return x;
        });
        run("level x0.2 DC+20 inv", [](auto x) {
            degrade::scale(x, -0.2);
            degrade::offset(x, 20.0 / 128);
            return x;
        });
        for (double s : {-8.0, -5.0, -3.0, 3.0, 5.0, 8.0})
            run("speed " + std::to_string(static_cast<int>(s)) + " %", [s](auto x) { return degrade::speed(x, 1 + s / 100); });
        for (double d : {1.5, 3.0, 5.0})
            run("wow +-" + std::to_string(d).substr(0, 3) + " % 1 Hz", [d](auto x) { return degrade::wow(x, d / 100, 1.0); });
        run("wow +-1.5 % 4 Hz", [](auto x) { return degrade::wow(x, 0.015, 4.0); });
        for (double f : {0.3, 0.15, 0.08})
            run("dips to " + std::to_string(static_cast<int>(f * 100)) + " %", [f](auto x) {
                degrade::dips(x, f, 30, 200);
                return x;
            });
        run("band 150-3k", [](auto x) {
            degrade::band_limit(x, 150, 3000);
            return x;
        });
        run("band 300-2.5k", [](auto x) {
            degrade::band_limit(x, 300, 2500);
            return x;
        });
        run("dips 30 % noise 20", [](auto x) {
            degrade::dips(x, 0.3, 30, 200);
            degrade::add_noise(x, 20, 4);
            return x;
        });
        run("band+dips+noise 15", [](auto x) {
            degrade::band_limit(x, 150, 3000);
            degrade::dips(x, 0.3, 30, 200);
            degrade::add_noise(x, 15, 4);
            return x;
        });
        run("sp-4% band noise 15", [](auto x) {
            x = degrade::speed(x, 0.96);
            degrade::band_limit(x, 150, 3000);
            degrade::add_noise(x, 15, 5);
            return x;
        });
        worn_conditions(run);
    }
}

void synthetic() {
    const auto vs = variants();
    header(vs);
    Tally tally;
    synthetic_cases([&](const std::string& name, const std::vector<float>& x,
                        const std::vector<std::vector<uint8_t>>& files) { row(name, x, files, vs, tally); });
    totals(tally);
}

bool write_sound(const fs::path& path, const std::vector<float>& interleaved, int channels, int rate, int format) {
    const auto s = degrade::create_sound(path.string(), rate, channels, format);
    if (!s) return false;
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels));
    return sf_writef_float(s.get(), interleaved.data(), frames) == frames;
}

int write_cases(const fs::path& dir) {
    std::error_code ec;
    fs::create_directories(dir, ec);
    int failed = 0, n = 0;
    synthetic_cases([&](const std::string& name, const std::vector<float>& x, const std::vector<std::vector<uint8_t>>&) {
        std::string file = name;
        for (auto& ch : file)
            if (!std::isalnum(static_cast<unsigned char>(ch)) && ch != '-') ch = '_';
        std::vector<float> clipped(x);
        for (auto& v : clipped) v = std::clamp(v, -1.0f, 1.0f);
        if (!write_sound(dir / (file + ".f32.wav"), x, 1, 44100, SF_FORMAT_WAV | SF_FORMAT_FLOAT)) ++failed;
        // Every third case also as 48 kHz stereo, the tape on the right.
        if (n++ % 3 == 0) {
            const std::vector<float> r = resample(clipped, 44100, 48000);
            std::vector<float> lr(2 * r.size());
            for (size_t i = 0; i < r.size(); ++i) {
                lr[2 * i] = 0.01f * static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
                lr[2 * i + 1] = r[i];
            }
            if (!write_sound(dir / (file + ".s16x2-48k.wav"), lr, 2, 48000, SF_FORMAT_WAV | SF_FORMAT_PCM_16)) ++failed;
        }
    });
    if (failed) std::fprintf(stderr, "kit_survey: %d recordings could not be written to %s\n", failed, dir.c_str());
    return failed ? 1 : 0;
}

// The judgement of one decoding and its records with a good copy.
struct Outcome {
    std::string judged = "fail";
    int good = 0, records = 0;
};

// `kit` prepare on `in`, decoded as the converter decodes it.
template <typename Expected>
Outcome prepare_and_decode(const std::string& kit, const fs::path& in, const fs::path& out, const Expected& expected) {
    Outcome o;
    std::error_code ec;
    fs::remove(out, ec);
    const pid_t pid = fork();
    if (pid == 0) {
        execl(kit.c_str(), kit.c_str(), "prepare", "-q", in.c_str(), out.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    int status = 0;
    if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return o;
    std::vector<uint8_t> bytes;
    if (FILE* f = std::fopen(out.c_str(), "rb")) {
        uint8_t block[65536];
        while (const size_t n = std::fread(block, 1, sizeof block, f)) bytes.insert(bytes.end(), block, block + n);
        std::fclose(f);
    }
    if (bytes.size() < 44) return o;
    const DecodeReport r = decode_samples(std::vector<uint8_t>(bytes.begin() + 44, bytes.end()));
    o.judged = judge(r, expected);
    o.good = r.records_good;
    o.records = r.records;
    return o;
}

// `x` at `rate` as 16-bit stereo, the tape on the right and a little noise
// on the left as write makes it: clipped at full scale before the change
// of rate as write clips it (the overshoot of a resampled square wave then
// wraps round in 16 bits), or after it as a sound card would.
bool write_stereo(const fs::path& path, const std::vector<float>& x, int rate, bool clip_first) {
    std::vector<float> r(x);
    if (clip_first)
        for (auto& v : r) v = std::clamp(v, -1.0f, 1.0f);
    r = resample(r, TAPE_RATE, rate);
    std::vector<float> lr(2 * r.size());
    for (size_t i = 0; i < r.size(); ++i) {
        lr[2 * i] = 0.01f * static_cast<float>((i * 2654435761u) % 1000) / 1000.0f;
        lr[2 * i + 1] = clip_first ? r[i] : std::clamp(r[i], -1.0f, 1.0f);
    }
    return write_sound(path, lr, 2, rate, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
}

bool exact(const Outcome& o) { return o.judged != "--" && o.judged != "fail"; }
int second_copies(const Outcome& o) { return o.judged.starts_with("ok/") ? std::atoi(o.judged.c_str() + 3) : o.judged == "ok" ? 0 : 1 << 20; }

// Per rate: cases, exact with the old build, with the new, worse, better.
struct RateTally {
    int cases = 0, old_exact = 0, new_exact = 0, worse = 0, better = 0;
};

// Every case at every rate through both builds; a case that decodes worse
// with the new one (not exact where the old one is, fewer good records, or
// more second copies needed) is marked. Exit status 1 when any is.
int rates(const std::string& old_kit, const std::string& new_kit, const fs::path& dir, const std::vector<int>& rate_list) {
    WorkFolder work;
    const fs::path in = fs::current_path() / "case.wav", out_old = fs::current_path() / "old.wav",
                   out_new = fs::current_path() / "new.wav";
    std::map<int, RateTally> tally;
    std::printf("%-36s %6s %10s %10s %9s %9s\n", "case ([w]: clipped as write clips)", "rate", "old", "new", "old good",
                "new good");
    auto run = [&](const std::string& name, const std::vector<float>& x, const auto& expected) {
        for (const int rate : rate_list)
            for (const bool clip_first : {true, false}) {
                if (!write_stereo(in, x, rate, clip_first)) {
                    std::fprintf(stderr, "kit_survey: %s cannot be written\n", in.c_str());
                    std::exit(1);
                }
                const Outcome a = prepare_and_decode(old_kit, in, out_old, expected);
                const Outcome b = prepare_and_decode(new_kit, in, out_new, expected);
                const bool worse = (exact(a) && !exact(b)) || b.good < a.good || second_copies(b) > second_copies(a);
                const bool better = !worse && (b.good > a.good || second_copies(b) < second_copies(a));
                RateTally& t = tally[rate];
                ++t.cases;
                t.old_exact += exact(a);
                t.new_exact += exact(b);
                t.worse += worse;
                t.better += better;
                std::printf("%-36s %6d %10s %10s %5d/%-3d %5d/%-3d%s\n", (name + (clip_first ? " [w]" : "")).c_str(), rate,
                            a.judged.c_str(), b.judged.c_str(), a.good, a.records, b.good, b.records,
                            worse ? "  WORSE" : better ? "  better" : "");
                std::fflush(stdout);
            }
    };
    synthetic_cases([&](const std::string& name, const std::vector<float>& x, const std::vector<std::vector<uint8_t>>& files) {
        run(name, x, files);
    });
    std::map<std::string, fs::path> wavs;
    for (const auto& e : fs::directory_iterator(dir))
        if (e.path().extension() == ".wav") wavs[e.path().filename().string()] = e.path();
    for (const auto& [name, path] : wavs) {
        Recording rec = read_recording(path.string());
        const std::vector<float> clean = resample(rec.samples, rec.rate, TAPE_RATE);
        const KnownData known = known_data(path.string());
        run(name, clean, known);
        if (name.starts_with("tape-") || name == "real-print.s16.wav") {
            const std::string stem = name.substr(0, name.find('.'));
            worn_conditions([&](const std::string& what, const Apply& f) { run(stem + " " + what, f(clean), known); });
        }
    }
    int worse = 0;
    for (const auto& [rate, t] : tally) {
        std::printf("%d Hz: %d cases, exact %d (old) and %d (new), %d worse, %d better\n", rate, t.cases, t.old_exact,
                    t.new_exact, t.worse, t.better);
        worse += t.worse;
    }
    return worse ? 1 : 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string what = argc > 1 ? argv[1] : "";
    if (what == "corpus" && argc == 3) {
        corpus(argv[2]);
        return 0;
    }
    if (what == "worn" && argc == 3) {
        worn(argv[2]);
        return 0;
    }
    if (what == "synthetic" && argc == 2) {
        synthetic();
        return 0;
    }
    if (what == "write" && argc == 3) return write_cases(argv[2]);
    if (what == "rates" && argc >= 6) {
        std::vector<int> list;
        for (int i = 5; i < argc; ++i) list.push_back(std::atoi(argv[i]));
        const auto absolute = [](const char* p) { return fs::absolute(p).string(); };
        return rates(absolute(argv[2]), absolute(argv[3]), fs::absolute(argv[4]), list);
    }
    if (what == "long" && argc == 7) {
        const int bits = std::atoi(argv[6]);
        const int sub = bits == 8 ? SF_FORMAT_PCM_U8 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_PCM_16;
        if (degrade::write_long_recording(argv[2], 60 * std::atof(argv[3]), std::atoi(argv[4]), std::atoi(argv[5]),
                                          SF_FORMAT_WAV | sub))
            return 0;
        std::fprintf(stderr, "kit_survey: %s cannot be written\n", argv[2]);
        return 1;
    }
    if (what == "tapefile" && argc == 4) {
        // One tape file of RECORDS records without a pause: the cell
        // decisions' pieces and the kept first pass meet in its memory.
        const int records = std::atoi(argv[3]);
        if (records < 1 || records > 255) {
            std::fprintf(stderr, "kit_survey: a tape file holds 1 to 255 records\n");
            return 2;
        }
        auto x = degrade::tape({learn::sample_data(static_cast<size_t>(records) * 64, 65)}, degrade::Kind::Square, 44100.0,
                               90.0, 1.0);
        degrade::band_limit(x, 150, 3000);
        degrade::add_noise(x, 20, 3);
        const auto file = degrade::create_sound(argv[2], 44100, 1, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
        if (file && sf_writef_float(file.get(), x.data(), static_cast<sf_count_t>(x.size())) == static_cast<sf_count_t>(x.size()))
            return 0;
        std::fprintf(stderr, "kit_survey: %s cannot be written\n", argv[2]);
        return 1;
    }
    std::fprintf(stderr, "usage: kit_survey corpus DIR | synthetic | worn DIR | write DIR | rates OLD-KIT NEW-KIT DIR RATE... | "
                         "long FILE MINUTES RATE CHANNELS BITS | tapefile FILE RECORDS\n");
    return 2;
}
