#include "measure/damage/head_faults.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>

#include "app/converter.hpp"
#include "archive/readings/block_log.hpp"
#include "audio/chain/condition.hpp"
#include "audio/filters/biquad.hpp"
#include "audio/readings/reading_steps.hpp"
#include "measure/damage/tape_faults.hpp"
#include "display/console.hpp"
#include "wav/sample_source.hpp"

namespace tarnu::kit::degrade {

namespace {

using Complex = std::complex<double>;

// An in-place radix-2 FFT of a power-of-two length; `inverse` without the 1/N.
void fft(std::vector<Complex>& a, bool inverse) {
    const size_t n = a.size();
    for (size_t i = 1, j = 0; i < n; ++i) {
        size_t bit = n >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j ^= bit;
        if (i < j) std::swap(a[i], a[j]);
    }
    for (size_t len = 2; len <= n; len <<= 1) {
        const double angle = 2 * std::numbers::pi / static_cast<double>(len) * (inverse ? 1 : -1);
        const Complex step(std::cos(angle), std::sin(angle));
        for (size_t i = 0; i < n; i += len) {
            Complex w(1);
            for (size_t k = 0; k < len / 2; ++k) {
                const Complex u = a[i + k], v = a[i + k + len / 2] * w;
                a[i + k] = u + v;
                a[i + k + len / 2] = u - v;
                w *= step;
            }
        }
    }
}

double percentile_magnitude(const std::vector<float>& x, double p) {
    if (x.empty()) return 0;
    std::vector<float> m(x.size());
    for (size_t i = 0; i < x.size(); ++i) m[i] = std::fabs(x[i]);
    const auto k = static_cast<size_t>(p * static_cast<double>(m.size() - 1));
    std::nth_element(m.begin(), m.begin() + static_cast<std::ptrdiff_t>(k), m.end());
    return m[k];
}

// The turn at `hz`: 0 up to 500 Hz, 90 degrees from 1.5 kHz, linear between.
double turn(double hz) { return std::numbers::pi / 2 * std::clamp((hz - 500.0) / 1000.0, 0.0, 1.0); }

}  // namespace

std::vector<float> azimuth(const std::vector<float>& x, int boxcar, double lowpass_hz, double rate) {
    const size_t n = x.size();
    // The gap's width: a centred moving average.
    std::vector<double> y(n);
    {
        double sum = 0;
        const auto half = static_cast<ptrdiff_t>(boxcar / 2);
        auto at = [&](ptrdiff_t i) { return i < 0 || i >= static_cast<ptrdiff_t>(n) ? 0.0 : static_cast<double>(x[static_cast<size_t>(i)]); };
        for (ptrdiff_t i = -half; i < boxcar - half; ++i) sum += at(i);
        for (size_t i = 0; i < n; ++i) {
            y[i] = sum / boxcar;
            const auto s = static_cast<ptrdiff_t>(i);
            sum += at(s + boxcar - half) - at(s - half);
        }
    }
    audio::Biquad lp = audio::Biquad::lowpass(lowpass_hz, rate);
    for (auto& v : y) v = lp.step(v);
    size_t size = 1;
    while (size < n) size <<= 1;
    std::vector<Complex> spectrum(size);
    for (size_t i = 0; i < n; ++i) spectrum[i] = y[i];
    fft(spectrum, false);
    for (size_t k = 1; k < size / 2; ++k) {
        const double phi = turn(static_cast<double>(k) * rate / static_cast<double>(size));
        spectrum[k] *= std::polar(1.0, -phi);
        spectrum[size - k] *= std::polar(1.0, phi);
    }
    fft(spectrum, true);
    std::vector<float> out(n);
    for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(spectrum[i].real() / static_cast<double>(size));
    const double want = percentile_magnitude(x, 0.995), have = percentile_magnitude(out, 0.995);
    if (have > 0)
        for (auto& v : out) v = static_cast<float>(v * want / have);
    return out;
}

void one_pole_band(std::vector<float>& x, double low_hz, double high_hz, double rate) {
    const double dt = 1.0 / rate;
    const double rc_high = 1.0 / (2 * std::numbers::pi * low_hz), rc_low = 1.0 / (2 * std::numbers::pi * high_hz);
    const double a = rc_high / (rc_high + dt), alpha = dt / (rc_low + dt);
    double prev_in = 0, hp = 0, lp1 = 0, lp2 = 0;
    for (auto& v : x) {
        hp = a * (hp + v - prev_in);
        prev_in = v;
        lp1 += alpha * (hp - lp1);
        lp2 += alpha * (lp1 - lp2);
        v = static_cast<float>(lp2);
    }
}

void dual_dropouts(std::vector<float>& x, const std::vector<CopyPlace>& places, double ms, double rate) {
    const auto length = static_cast<int64_t>(std::lround(ms * rate / 1000.0));
    auto silence = [&](int64_t from) {
        for (int64_t i = std::max<int64_t>(0, from); i < std::min<int64_t>(from + length, static_cast<int64_t>(x.size())); ++i)
            x[static_cast<size_t>(i)] = 0;
    };
    for (const auto& p : places) {
        silence(p.first);
        silence(p.second);
    }
}

std::vector<CopyDropout> one_copy_dropouts(std::vector<float>& x, const std::vector<CopyPlace>& byte0,
                                           const std::vector<CopyPlace>& byte64, uint32_t seed, double ms, double rate) {
    std::mt19937 rng(seed);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    const auto length = static_cast<int64_t>(std::lround(ms * rate / 1000.0));
    const auto slope = static_cast<int64_t>(std::lround(0.5 * rate / 1000.0));
    std::vector<CopyDropout> made;
    for (size_t r = 0; r < byte0.size() && r < byte64.size(); ++r) {
        CopyDropout d;
        d.copy = u(rng) < 0.5 ? 0 : 1;
        d.byte = 62 * u(rng);
        d.depth = u(rng) < 0.75 ? 0.0 : 0.2 * u(rng);
        const auto from = static_cast<double>(d.copy == 0 ? byte0[r].first : byte0[r].second);
        const auto to = static_cast<double>(d.copy == 0 ? byte64[r].first : byte64[r].second);
        d.at = static_cast<int64_t>(std::lround(from + (to - from) * d.byte / 64));
        dropout(x, d.at, length, d.depth, slope);
        made.push_back(d);
    }
    return made;
}

std::vector<CopyPlace> every_third_record(const std::vector<synth::TapeImage>& images,
                                          const std::vector<int64_t>& bit_starts, int first_byte, int second_byte) {
    std::vector<CopyPlace> places;
    size_t base = 0;  // the image's first bit among all
    for (const auto& img : images) {
        const size_t records = img.copy_offsets.size() / 2;
        for (size_t r = 0; r < records; r += 3) {
            // The data bytes follow the copy's data mark.
            const size_t b1 = img.copy_offsets[2 * r] + 1 + static_cast<size_t>(first_byte);
            const size_t b2 = img.copy_offsets[2 * r + 1] + 1 + static_cast<size_t>(second_byte);
            places.push_back({bit_starts[base + 8 * b1], bit_starts[base + 8 * b2]});
        }
        base += 8 * img.bytes.size();
    }
    return places;
}

namespace {

// Where the drawn level crosses the centre line.
std::vector<int64_t> crossings(const std::vector<uint8_t>& samples) {
    std::vector<int64_t> at;
    for (size_t i = 1; i < samples.size(); ++i)
        if ((samples[i - 1] < 128) != (samples[i] < 128)) at.push_back(static_cast<int64_t>(i));
    return at;
}

// The timing recovery draws every change on the nominal clock, so a place
// in the reading runs ahead of or behind the recording by the recording's
// speed error (0.6 % on a tape of 32.19 samples a bit). Every change drawn
// is one the threshold found: the reading without the timing recovery draws
// the same changes at the recording's own times, and a place goes back to
// the recording by how far the changes around it stand apart in the two
// (their mean over 64 changes: the threshold's own changes wander a few
// samples about the tape's), less how far they stood apart where the run
// of changes began: there the timing recovery starts the clock at the
// change's own time, and what is left is how the two draw a change.
std::function<int64_t(int64_t)> recording_places(const std::vector<float>& x, const std::vector<uint8_t>& drawn) {
    audio::ConditionOptions own = audio::ConditionOptions{}.read_with(audio::Reading::fast);
    own.retime = false;
    const std::vector<int64_t> in = crossings(audio::condition(x, own).samples), out = crossings(drawn);
    if (in.size() != out.size() || out.empty()) return [](int64_t p) { return p; };
    std::vector<double> sum(out.size() + 1, 0.0);  // the offsets' running sums
    for (size_t k = 0; k < out.size(); ++k) sum[k + 1] = sum[k] + static_cast<double>(in[k] - out[k]);
    // The first change of each run: after a pause of more than four bits.
    std::vector<size_t> starts{0};
    for (size_t k = 1; k < out.size(); ++k)
        if (static_cast<double>(out[k] - out[k - 1]) > 4 * audio::SAMPLES_PER_BIT) starts.push_back(k);
    return [out, sum, starts](int64_t p) {
        constexpr size_t AROUND = 32;
        const auto mean = [&](size_t from, size_t to) { return (sum[to] - sum[from]) / static_cast<double>(to - from); };
        const auto it = std::upper_bound(out.begin(), out.end(), p);
        const size_t k = it == out.begin() ? 0 : static_cast<size_t>(it - out.begin()) - 1;
        const size_t run = *(std::upper_bound(starts.begin(), starts.end(), k) - 1);
        const double here = mean(k > AROUND ? k - AROUND : 0, std::min(out.size(), k + AROUND));
        return p + std::llround(here - mean(run, std::min(out.size(), run + 2 * AROUND)));
    };
}

// Where the converter found the blocks of every `step`-th record (from the
// first), read with the fast reading: the place of the given byte of each
// copy in the recording.
std::vector<CopyPlace> places_found(const std::vector<float>& x, int first_byte, int second_byte, size_t step) {
    const auto samples = audio::condition(x, audio::ConditionOptions{}.read_with(audio::Reading::fast)).samples;
    const auto in_recording = recording_places(x, samples);
    std::vector<archive::RawTapeFile> files;
    {
        MemorySource source(samples);
        MemoryPresenter nobody;
        Console console(nobody);
        auto conv = std::make_unique<Converter>(console);
        conv->settings.skip_seconds = 0;
        conv->settings.screen = false;
        conv->settings.templates = DEFAULT_TEMPLATES;
        archive::BlockLog log(*conv, [&](archive::RawTapeFile&& f) { files.push_back(std::move(f)); });
        conv->observer = &log;
        conv->run_source(source, "places");
    }
    // A block runs from the bit that completed its data mark to the bit that
    // completed its checksum: 65 bytes of nearly even length between. Scan
    // positions count the canonical file's 44-byte header.
    auto at_byte = [&](const archive::RawBlock& b, int byte) {
        return in_recording(b.start - 44 + (b.end - b.start) * byte / 65);
    };
    std::vector<CopyPlace> places;
    for (const auto& f : files) {
        if (f.blocks.size() % 2 != 0) return {};
        for (size_t r = 0; 2 * r + 1 < f.blocks.size(); r += step)
            places.push_back({at_byte(f.blocks[2 * r], first_byte), at_byte(f.blocks[2 * r + 1], second_byte)});
    }
    return places;
}

}  // namespace

std::vector<CopyPlace> every_third_record_found(const std::vector<float>& x, int first_byte, int second_byte) {
    return places_found(x, first_byte, second_byte, 3);
}

std::vector<CopyPlace> record_places_found(const std::vector<float>& x, int first_byte, int second_byte) {
    return places_found(x, first_byte, second_byte, 1);
}

}  // namespace tarnu::kit::degrade
