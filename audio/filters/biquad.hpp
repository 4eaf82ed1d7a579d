// A second-order filter section (direct form II transposed) with the
// coefficients of the common Butterworth-style low-, high- and band-pass.
#pragma once

#include <cstddef>
#include <cstring>

namespace tarnu::audio {

class Biquad {
public:
    static Biquad lowpass(double cutoff_hz, double rate, double q = 0.7071067811865476);
    static Biquad highpass(double cutoff_hz, double rate, double q = 0.7071067811865476);
    static Biquad bandpass(double centre_hz, double rate, double q);
    double step(double x) {
        const double y = b0_ * x + z1_;
        z1_ = b1_ * x - a1_ * y + z2_;
        z2_ = b2_ * x - a2_ * y;
        return y;
    }
    void reset() { z1_ = z2_ = 0; }
    // The radius of the poles (the larger, when they are real).
    double pole_radius() const;

    // N filters with these coefficients run side by side on N signals, each
    // step exactly as step() computes it; laid out so that the N run in the
    // processor's vector lanes.
    template <size_t N>
    struct Bank {
        explicit Bank(const Biquad& f) : b0(f.b0_), b1(f.b1_), b2(f.b2_), a1(f.a1_), a2(f.a2_) {}
        void step(const double (&x)[N], double (&y)[N]) {
            // Eight lanes to a vector, split in two or four where the
            // processor's vectors are narrower, or four of the compiler's
            // own: each operation rounds as the scalar one does.
            if constexpr (N % 8 == 0) {
                step_vectors(x, y, z1w, z2w);
            } else if constexpr (N % 4 == 0) {
                step_vectors(x, y, z1v, z2v);
            } else {
                for (size_t g = 0; g < N; ++g) {
                    y[g] = b0 * x[g] + z1[g];
                    z1[g] = b1 * x[g] - a1 * y[g] + z2[g];
                    z2[g] = b2 * x[g] - a2 * y[g];
                }
            }
        }
        template <typename V, size_t M>
        void step_vectors(const double (&x)[N], double (&y)[N], V (&z1s)[M], V (&z2s)[M]) {
            constexpr size_t W = sizeof(V) / sizeof(double);
            for (size_t v = 0; v < N / W; ++v) {
                V xv, yv;
                std::memcpy(&xv, x + W * v, sizeof xv);
                yv = b0 * xv + z1s[v];
                z1s[v] = b1 * xv - a1 * yv + z2s[v];
                z2s[v] = b2 * xv - a2 * yv;
                std::memcpy(y + W * v, &yv, sizeof yv);
            }
        }
        using Lanes = double __attribute__((vector_size(32)));
        using Lanes8 = double __attribute__((vector_size(64)));
        double b0, b1, b2, a1, a2;
        double z1[N] = {}, z2[N] = {};
        Lanes z1v[N / 4 + 1] = {}, z2v[N / 4 + 1] = {};
        Lanes8 z1w[N / 8 + 1] = {}, z2w[N / 8 + 1] = {};
    };

private:
    static Biquad normalised(double b0, double b1, double b2, double c, double alpha);
    double b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    double z1_ = 0, z2_ = 0;
};

}  // namespace tarnu::audio
