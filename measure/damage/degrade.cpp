#include "measure/damage/degrade.hpp"
#include "wav/wav_write.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <sndfile.h>
#include <string>

#include "audio/filters/biquad.hpp"
#include "audio/input/resample.hpp"

namespace tarnu::kit::degrade {
using namespace tarnu::audio;

std::vector<float> tape(const std::vector<std::vector<uint8_t>>& files, Kind kind, double rate, double peak,
                        double gap) {
    std::vector<synth::TapeImage> images;
    for (const auto& f : files) images.push_back(synth::tape_image(f));
    return tape_of_images(images, kind, rate, peak, gap);
}

std::vector<float> tape_of_images(const std::vector<synth::TapeImage>& images, Kind kind, double rate, double peak,
                                  double gap, std::vector<int64_t>* bit_starts) {
    synth::SignalOptions opt;
    opt.sample_rate = rate;
    opt.peak = peak;
    opt.keep_deviations = true;
    opt.shape = kind == Kind::Spikes ? synth::Shape::Canonical : synth::Shape::Square;
    if (kind == Kind::Spikes) opt.decay_samples = 2.0 / std::numbers::ln2 * rate / 44100.0;
    synth::SignalWriter w(opt);
    w.add_silence(0.5);
    for (const auto& img : images) {
        w.add_bytes(img.bytes);
        w.add_silence(gap);
    }
    if (bit_starts) {
        bit_starts->resize(w.bits_written());
        for (size_t b = 0; b < w.bits_written(); ++b) (*bit_starts)[b] = w.bit_start(b);
    }
    std::vector<float> x(w.deviations().begin(), w.deviations().end());
    for (auto& v : x) v /= 128.0f;
    if (kind == Kind::Spikes) {
        // The decay to exactly nothing that a real recording's quiet parts show.
        for (auto& v : x)
            if (std::fabs(v) < 0.5f / 128.0f) v = 0;
    }
    if (kind == Kind::Sine) {
        // Every run of one level becomes a half sine of the run's length.
        size_t start = 0;
        for (size_t i = 1; i <= x.size(); ++i) {
            const float run = x[start];
            if (i < x.size() && x[i] == run) continue;
            const double len = static_cast<double>(i - start);
            for (size_t k = start; k < i; ++k)
                x[k] = static_cast<float>(run * std::sin(std::numbers::pi * (static_cast<double>(k - start) + 0.5) / len));
            start = i;
        }
    }
    return x;
}

namespace {
// The signal's mean power over the span where it is not silent; 0 when it
// is silent throughout.
double signal_power(const std::vector<float>& x) {
    size_t first = x.size(), last = 0;
    for (size_t i = 0; i < x.size(); ++i)
        if (std::fabs(x[i]) > 0.01f) {
            first = std::min(first, i);
            last = i;
        }
    if (first > last) return 0;
    double power = 0;
    for (size_t i = first; i <= last; ++i) power += static_cast<double>(x[i]) * x[i];
    return power / static_cast<double>(last - first + 1);
}
}  // namespace

void add_noise(std::vector<float>& x, double snr_db, uint32_t seed) {
    const double power = signal_power(x);
    if (power == 0) return;
    const double sigma = std::sqrt(power / std::pow(10.0, snr_db / 10.0));
    std::mt19937 gen(seed);
    std::normal_distribution<double> noise(0.0, sigma);
    for (auto& v : x) v = static_cast<float>(v + noise(gen));
}

void hum(std::vector<float>& x, double mains_hz, double level_db, double top_hz, uint32_t seed, double rate) {
    const double power = signal_power(x);
    if (power == 0) return;
    const int harmonics = std::max(1, static_cast<int>(top_hz / mains_hz + 1e-9));
    // Amplitudes 1/k: the power of all of them is sum 1/(2 k^2) times the
    // first's amplitude squared.
    double sum = 0;
    for (int k = 1; k <= harmonics; ++k) sum += 0.5 / (k * k);
    const double first = std::sqrt(power * std::pow(10.0, level_db / 10.0) / sum);
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> phase(0, 2 * std::numbers::pi);
    std::vector<double> phases(static_cast<size_t>(harmonics));
    for (auto& p : phases) p = phase(gen);
    const double w = 2 * std::numbers::pi * mains_hz / rate;
    for (size_t n = 0; n < x.size(); ++n) {
        double h = 0;
        for (int k = 1; k <= harmonics; ++k)
            h += first / k * std::sin(w * k * static_cast<double>(n) + phases[static_cast<size_t>(k - 1)]);
        x[n] = static_cast<float>(x[n] + h);
    }
}

void scale(std::vector<float>& x, double gain) {
    for (auto& v : x) v = static_cast<float>(v * gain);
}

void offset(std::vector<float>& x, double dc) {
    for (auto& v : x) v = static_cast<float>(v + dc);
}

std::vector<float> speed(const std::vector<float>& x, double factor) { return resample(x, 44100.0 * factor, 44100.0); }

std::vector<float> wow(const std::vector<float>& x, double depth, double hz, double rate) {
    // Output sample n shows the input at phi(n), where phi grows at
    // 1 + depth * sin(2 pi hz t); cubic interpolation between samples.
    const double w = 2 * std::numbers::pi * hz / rate;
    std::vector<float> y;
    y.reserve(x.size());
    auto at = [&](long i) { return i < 0 || i >= static_cast<long>(x.size()) ? 0.0 : static_cast<double>(x[static_cast<size_t>(i)]); };
    for (size_t n = 0;; ++n) {
        const double phi = static_cast<double>(n) + depth / w * (1 - std::cos(w * static_cast<double>(n)));
        if (phi >= static_cast<double>(x.size()) - 1) break;
        const long i = static_cast<long>(std::floor(phi));
        const double f = phi - static_cast<double>(i);
        const double p0 = at(i - 1), p1 = at(i), p2 = at(i + 1), p3 = at(i + 2);
        const double v = p1 + 0.5 * f * (p2 - p0 + f * (2 * p0 - 5 * p1 + 4 * p2 - p3 + f * (3 * (p1 - p2) + p3 - p0)));
        y.push_back(static_cast<float>(v));
    }
    return y;
}

void dips(std::vector<float>& x, double floor, double hold_ms, double period_ms, double slope_ms, double rate) {
    const double period = period_ms * rate / 1000, slope = slope_ms * rate / 1000, hold = hold_ms * rate / 1000;
    for (size_t n = 0; n < x.size(); ++n) {
        const double t = std::fmod(static_cast<double>(n), period);
        double depth = 0;  // 0: full level, 1: down at the floor
        if (t < slope) depth = 0.5 - 0.5 * std::cos(std::numbers::pi * t / slope);
        else if (t < slope + hold) depth = 1;
        else if (t < 2 * slope + hold) depth = 0.5 + 0.5 * std::cos(std::numbers::pi * (t - slope - hold) / slope);
        x[n] = static_cast<float>(x[n] * (1 - depth * (1 - floor)));
    }
}

void band_limit(std::vector<float>& x, double low_hz, double high_hz, double rate) {
    Biquad hp = Biquad::highpass(low_hz, rate), lp = Biquad::lowpass(high_hz, rate);
    for (auto& v : x) v = static_cast<float>(lp.step(hp.step(v)));
}

std::vector<uint8_t> to_u8(const std::vector<float>& x) {
    std::vector<uint8_t> out(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        out[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(128.0 + 128.0 * x[i]), 0.0, 255.0));
    return out;
}

namespace {
using namespace tarnu::audio;
int16_t to16(float v) { return static_cast<int16_t>(std::clamp(std::nearbyint(v * 32768.0), -32768.0, 32767.0)); }
}  // namespace

std::vector<uint8_t> wav16_stereo_with_list(const std::vector<float>& left, const std::vector<float>& right,
                                            uint32_t rate) {
    const size_t frames = std::max(left.size(), right.size());
    const std::string title = "tape side A";
    std::vector<uint8_t> info;
    append_tag(info, "INFO");
    append_tag(info, "INAM");
    append_le32(info, static_cast<uint32_t>(title.size() + 1));
    for (char ch : title) info.push_back(static_cast<uint8_t>(ch));
    info.push_back(0);
    if (info.size() & 1) info.push_back(0);

    std::vector<uint8_t> v;
    append_tag(v, "RIFF");
    append_le32(v, 0);  // filled in below
    append_tag(v, "WAVE");
    append_tag(v, "fmt ");
    append_le32(v, 16);
    append_le16(v, 1);
    append_le16(v, 2);
    append_le32(v, rate);
    append_le32(v, rate * 4);
    append_le16(v, 4);
    append_le16(v, 16);
    append_tag(v, "LIST");
    append_le32(v, static_cast<uint32_t>(info.size()));
    v.insert(v.end(), info.begin(), info.end());
    append_tag(v, "data");
    append_le32(v, static_cast<uint32_t>(frames * 4));
    for (size_t i = 0; i < frames; ++i) {
        append_le16(v, static_cast<uint16_t>(to16(i < left.size() ? left[i] : 0.0f)));
        append_le16(v, static_cast<uint16_t>(to16(i < right.size() ? right[i] : 0.0f)));
    }
    const auto riff = static_cast<uint32_t>(v.size() - 8);
    for (int i = 0; i < 4; ++i) v[4 + static_cast<size_t>(i)] = static_cast<uint8_t>(riff >> (8 * i));
    return v;
}

bool write_long_recording(const std::string& path, double seconds, int rate, int channels, int format) {
    // About a minute of tape, repeated.
    std::vector<std::vector<uint8_t>> files;
    for (uint32_t f = 0; f < 2; ++f) {
        std::vector<uint8_t> d(20 * 64);
        for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 131 + f * 17) ^ (i >> 3));
        files.push_back(d);
    }
    auto piece = tape(files, Kind::Square, rate, 90.0, 2.0);
    band_limit(piece, 150, 3000, rate);
    add_noise(piece, 20, 1);
    const auto file = create_sound(path, rate, channels, format);
    if (!file) return false;
    SNDFILE* s = file.get();
    const auto total = static_cast<size_t>(seconds * rate);
    const auto chans = static_cast<size_t>(channels);
    std::vector<float> frames;
    bool ok = true;
    for (size_t done = 0, k = 0; done < total && ok;) {
        const size_t n = std::min<size_t>(65536, total - done);
        frames.assign(n * chans, 0.0f);
        for (size_t i = 0; i < n; ++i, ++k) {
            for (size_t c = 0; c + 1 < chans; ++c) frames[i * chans + c] = 0.002f * static_cast<float>((k * 2654435761u >> 16) % 100) / 100.0f;
            frames[i * chans + chans - 1] = std::clamp(piece[k % piece.size()], -1.0f, 1.0f);
        }
        ok = sf_writef_float(s, frames.data(), static_cast<sf_count_t>(n)) == static_cast<sf_count_t>(n);
        done += n;
    }
    return ok;
}

void SoundFileCloser::operator()(sf_private_tag* s) const { sf_close(s); }

std::unique_ptr<sf_private_tag, SoundFileCloser> create_sound(const std::string& path, int rate, int channels, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = channels;
    info.format = format;
    std::unique_ptr<sf_private_tag, SoundFileCloser> file(sf_open(path.c_str(), SFM_WRITE, &info));
    // A resampled square wave overshoots full scale; without clipping,
    // libsndfile wraps such samples round to the other end of the range.
    if (file) sf_command(file.get(), SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return file;
}

}  // namespace tarnu::kit::degrade
