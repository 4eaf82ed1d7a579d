#include "archive/convert/batch.hpp"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <thread>

#include "archive/convert/map_output.hpp"
#include "archive/convert/naming.hpp"

namespace tarnu::archive {

namespace fs = std::filesystem;

namespace {

struct Slot {
    bool started = false, done = false;
    int64_t samples_done = 0, samples_total = 0;
    double share = 0;  // of the recording's work, as the engine tells it
    double weight = 1;
    RecordingOutcome outcome;
};

class Batch {
public:
    Batch(const std::vector<std::string>& recordings, const BatchOptions& options, const RecordingConverter& convert)
        : recordings_(recordings), options_(options), convert_(convert), slots_(recordings.size()),
          own_guard_(options.force), guard_(options.guard != nullptr ? *options.guard : own_guard_) {
        if (options.guard == nullptr)
            for (const auto& r : recordings) own_guard_.add_input(r);
        // A merge's folder is named as its files are, among the others.
        std::vector<std::string> named(recordings);
        for (auto& n : named)
            if (const auto it = options.merged.find(n); it != options.merged.end()) n = it->second.folder_from;
        const auto folders = folder_names(named);
        for (size_t i = 0; i < slots_.size(); ++i) {
            slots_[i].outcome.folder =
                options.out_dir == "." ? folders[i] : (fs::path(options.out_dir) / folders[i]).string();
            const auto it = options.merged.find(recordings[i]);
            double bytes = 0;
            for (const auto& f : it == options.merged.end() ? std::vector<std::string>{recordings[i]} : it->second.files) {
                std::error_code ec;
                const auto size = fs::file_size(f, ec);
                if (!ec) bytes += static_cast<double>(size);
            }
            slots_[i].weight = std::max(1.0, bytes);
        }
    }

    std::vector<RecordingOutcome> run(const std::function<void(const RecordingOutcome&)>& report,
                                      const std::function<void(const BatchProgress&)>& tick) {
        const size_t jobs = std::clamp<size_t>(static_cast<size_t>(std::max(options_.jobs, 1)), 1,
                                               std::max<size_t>(slots_.size(), 1));
        std::vector<std::thread> workers;
        for (size_t t = 0; t < jobs; ++t) workers.emplace_back([this] { work(); });
        size_t delivered = 0;
        std::unique_lock lock(mutex_);
        while (delivered < slots_.size()) {
            changed_.wait_for(lock, std::chrono::milliseconds(200));
            while (delivered < slots_.size() && slots_[delivered].done) {
                const RecordingOutcome& o = slots_[delivered++].outcome;
                lock.unlock();
                report(o);
                lock.lock();
            }
            if (tick) {
                const BatchProgress p = progress();
                lock.unlock();
                tick(p);
                lock.lock();
            }
        }
        lock.unlock();
        for (auto& w : workers) w.join();
        std::vector<RecordingOutcome> out;
        for (auto& s : slots_) out.push_back(std::move(s.outcome));
        return out;
    }

private:
    bool stopping() const { return options_.stop != nullptr && options_.stop->load(); }

    void work() {
        for (;;) {
            const size_t i = next_.fetch_add(1);
            if (i >= slots_.size()) return;
            RecordingOutcome outcome;
            int threads = 1;
            {
                std::lock_guard lock(mutex_);
                slots_[i].started = true;
                outcome.folder = slots_[i].outcome.folder;
                threads = threads_for_one();
            }
            if (stopping()) {
                outcome.result.path = recordings_[i];
                outcome.result.error = "interrupted";
                outcome.interrupted = true;
            } else {
                EngineOptions engine;
                engine.channel = options_.channel;
                engine.stop = options_.stop;
                engine.threads = threads;
                engine.progress = [this, i](int64_t done, int64_t total) {
                    std::lock_guard lock(mutex_);
                    slots_[i].samples_done = done;
                    slots_[i].samples_total = total;
                };
                engine.share = [this, i](double f) {
                    std::lock_guard lock(mutex_);
                    slots_[i].share = std::max(slots_[i].share, f);
                };
                try {
                    outcome.result = convert_(recordings_[i], engine);
                } catch (const std::exception& e) {
                    outcome.result = {};
                    outcome.result.error = e.what();
                }
                outcome.result.path = recordings_[i];
                // A conversion cut short by the stop leaves nothing; one that
                // finished before it keeps its outputs. What the one cut short
                // had read is no finding: its tape files would seem to end, or
                // their records to be missing, where the stop came.
                outcome.interrupted = !outcome.result.error.empty() && stopping();
                if (outcome.interrupted) {
                    outcome.result.files.clear();
                    outcome.result.map.clear();
                    outcome.result.notes.clear();
                }
                for (size_t k = 0; k < outcome.result.files.size() && k < options_.names.size(); ++k)
                    outcome.result.files[k].given_name = options_.names[k];
                if (outcome.result.error.empty()) {
                    try {
                        // One writer at a time: the safe write changes a
                        // signal's action for the whole process while it
                        // writes (SIGXFSZ ignored, then restored), and
                        // writing is quick beside decoding.
                        std::lock_guard writing(write_mutex_);
                        write_outputs(outcome, options_.format, guard_);
                        if (options_.map) write_map(outcome, guard_);
                    } catch (const std::exception& e) {
                        outcome.write_problems.push_back(outcome.folder + ": writing stopped: " + e.what());
                    }
                }
            }
            {
                std::lock_guard lock(mutex_);
                slots_[i].outcome = std::move(outcome);
                slots_[i].done = true;
            }
            changed_.notify_one();
        }
    }

    // Under the lock: the threads a recording starting now may use. With
    // fewer recordings left than jobs allowed, the cores that would stay
    // idle go to the ones still under way or to come.
    int threads_for_one() const {
        const auto unfinished = std::count_if(slots_.begin(), slots_.end(), [](const Slot& s) { return !s.done; });
        return std::max(1, std::max(options_.jobs, 1) / static_cast<int>(std::max<std::ptrdiff_t>(unfinished, 1)));
    }

    // Under the lock.
    BatchProgress progress() const {
        BatchProgress p;
        p.total = static_cast<int>(slots_.size());
        double weight = 0, weighted = 0;
        for (size_t i = 0; i < slots_.size(); ++i) {
            const Slot& s = slots_[i];
            weight += s.weight;
            p.samples_done += s.samples_done;
            if (s.done) {
                ++p.done;
                weighted += s.weight;
            } else if (s.started) {
                p.current.push_back(recordings_[i]);
                // The engine's share counts the work before the first
                // sample too; the samples are the measure when it is silent.
                double f = s.share;
                if (s.samples_total > 0)
                    f = std::max(f, static_cast<double>(s.samples_done) / static_cast<double>(s.samples_total));
                weighted += s.weight * std::min(1.0, f);
            }
        }
        p.fraction = weight > 0 ? weighted / weight : 1.0;
        return p;
    }

    const std::vector<std::string>& recordings_;
    const BatchOptions& options_;
    const RecordingConverter& convert_;
    std::vector<Slot> slots_;
    OutputGuard own_guard_;
    OutputGuard& guard_;
    std::atomic<size_t> next_{0};
    std::mutex mutex_;
    std::mutex write_mutex_;
    std::condition_variable changed_;
};

}  // namespace

std::vector<RecordingOutcome> run_batch(const std::vector<std::string>& recordings, const BatchOptions& options,
                                        const RecordingConverter& convert,
                                        const std::function<void(const RecordingOutcome&)>& report,
                                        const std::function<void(const BatchProgress&)>& tick) {
    return Batch(recordings, options, convert).run(report, tick);
}

}  // namespace tarnu::archive
