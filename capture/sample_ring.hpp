// A fixed ring of samples between one writer (the sound card's callback,
// which must never wait nor allocate) and one reader, without locks: each
// side owns its own index and publishes it with release, reads the other's
// with acquire.
#pragma once

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace tarnu::capture {

template <typename T>
class SampleRing {
public:
    // Holds at least `capacity` samples (rounded up to a power of two).
    explicit SampleRing(size_t capacity) : data_(std::bit_ceil(std::max<size_t>(capacity, 2))), mask_(data_.size() - 1) {}

    size_t capacity() const { return data_.size(); }
    size_t available() const { return write_.load(std::memory_order_acquire) - read_.load(std::memory_order_relaxed); }

    // Writer: all of `n` samples or none (false: not room enough).
    bool push(const T* in, size_t n) {
        const size_t w = write_.load(std::memory_order_relaxed);
        if (n > data_.size() - (w - read_.load(std::memory_order_acquire))) return false;
        for (size_t i = 0; i < n; ++i) data_[(w + i) & mask_] = in[i];
        write_.store(w + n, std::memory_order_release);
        return true;
    }

    // Reader: up to `max` samples into `out`; the number taken.
    size_t pop(T* out, size_t max) {
        const size_t r = read_.load(std::memory_order_relaxed);
        const size_t n = std::min(max, write_.load(std::memory_order_acquire) - r);
        for (size_t i = 0; i < n; ++i) out[i] = data_[(r + i) & mask_];
        read_.store(r + n, std::memory_order_release);
        return n;
    }

private:
    std::vector<T> data_;
    size_t mask_;
    std::atomic<size_t> write_{0}, read_{0};
};

}  // namespace tarnu::capture
