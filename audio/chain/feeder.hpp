// One part of a chain run on a thread of its own, handing its blocks on
// through a BlockQueue: the work done and its order are those of the same
// code run in line, so what comes out is the same; only the waiting is
// shared between two cores.
//
//   Feeder<Block> f(4, [&](const Feeder<Block>::Put& put) {
//       while (...) put(make_block());   // the part's own loop
//   });
//   while (auto b = f.next()) use(*b);   // rethrows what the part threw
//
// Destroying the feeder before its end (the consumer failed or stopped)
// cancels the queue: the part's next put() unwinds it, and the thread is
// joined, so no thread outlives its feeder.
#pragma once

#include <cstddef>
#include <exception>
#include <functional>
#include <optional>
#include <thread>
#include <utility>

#include "audio/chain/block_queue.hpp"

namespace tarnu::audio {

template <typename T>
class Feeder {
public:
    // Hands a block on; unwinds the part (with an exception of its own,
    // caught by the feeder) once the consumer has gone.
    using Put = std::function<void(T)>;

    // `capacity` and `weigh`: how much the queue holds (see BlockQueue).
    Feeder(size_t capacity, std::function<void(const Put&)> part, typename BlockQueue<T>::Weigh weigh = {})
        : queue_(capacity, std::move(weigh)) {
        thread_ = std::thread([this, part = std::move(part)] {
            const Put put = [this](T block) {
                if (!queue_.push(std::move(block))) throw Cancelled{};
            };
            try {
                part(put);
                queue_.close();
            } catch (const Cancelled&) {
                queue_.close();
            } catch (...) {
                queue_.fail(std::current_exception());
            }
        });
    }
    ~Feeder() {
        queue_.cancel();
        thread_.join();
    }
    Feeder(const Feeder&) = delete;
    Feeder& operator=(const Feeder&) = delete;

    // The next block; nothing after the last. Rethrows the part's failure
    // once the blocks before it are taken.
    std::optional<T> next() { return queue_.pop(); }

private:
    struct Cancelled {};
    BlockQueue<T> queue_;
    std::thread thread_;
};

}  // namespace tarnu::audio
