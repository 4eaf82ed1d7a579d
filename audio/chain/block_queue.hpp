// Blocks handed from one thread to another in order, a bounded amount of
// them held at a time: the producer waits while the queue is full, so what
// the two sides hold together stays bounded whatever the recording's
// length. The amount is counted in blocks, or in what `weigh` says a block
// weighs (its samples, say); a block heavier than the whole capacity still
// goes through, alone.
//
// The producer ends the queue with close() or, when it failed, with
// fail(): the consumer first gets every block put before, then the
// failure rethrown, at the same point of the stream where a single thread
// would have met it. A consumer that gives up calls cancel(): a producer
// waiting to put a block is woken and told to stop.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>

namespace tarnu::audio {

template <typename T>
class BlockQueue {
public:
    using Weigh = std::function<size_t(const T&)>;
    explicit BlockQueue(size_t capacity, Weigh weigh = {})
        : capacity_(capacity < 1 ? 1 : capacity), weigh_(std::move(weigh)) {}

    // Waits for room; false when the consumer has cancelled (the block is
    // then dropped and the producer should stop).
    bool push(T block) {
        const size_t w = weight(block);
        std::unique_lock lock(mutex_);
        room_.wait(lock, [&] { return cancelled_ || blocks_.empty() || held_ + w <= capacity_; });
        if (cancelled_) return false;
        held_ += w;
        blocks_.push_back(std::move(block));
        ready_.notify_one();
        return true;
    }
    // No more blocks follow.
    void close() {
        std::lock_guard lock(mutex_);
        closed_ = true;
        ready_.notify_all();
    }
    // No more blocks follow: the producer failed with `e`.
    void fail(std::exception_ptr e) {
        std::lock_guard lock(mutex_);
        failure_ = std::move(e);
        closed_ = true;
        ready_.notify_all();
    }
    // Waits for the next block; nothing once the queue is closed and
    // empty. Rethrows the producer's failure after its last block.
    std::optional<T> pop() {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closed_ || !blocks_.empty(); });
        if (blocks_.empty()) {
            if (failure_) std::rethrow_exception(failure_);
            return std::nullopt;
        }
        T block = std::move(blocks_.front());
        blocks_.pop_front();
        held_ -= weight(block);
        room_.notify_one();
        return block;
    }
    // The consumer takes no more: the held blocks are dropped, a waiting
    // producer returns from push() with false, and so do later pushes.
    void cancel() {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        blocks_.clear();
        held_ = 0;
        room_.notify_all();
    }
    bool cancelled() const {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    size_t weight(const T& block) const { return weigh_ ? weigh_(block) : 1; }
    const size_t capacity_;
    const Weigh weigh_;
    size_t held_ = 0;
    mutable std::mutex mutex_;
    std::condition_variable room_, ready_;
    std::deque<T> blocks_;
    std::exception_ptr failure_;
    bool closed_ = false, cancelled_ = false;
};

}  // namespace tarnu::audio
