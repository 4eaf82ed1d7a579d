// The signal chain spread over threads: the same samples, figures, tape
// files and report as on one thread, a failure met at the same point of the
// stream, and a stop or an abandoned stream ending every thread.
#include <gtest/gtest.h>
#include <sndfile.h>

#include <atomic>
#include <filesystem>
#include <latch>
#include <map>
#include <mutex>
#include <stdexcept>

#include "archive/convert/batch.hpp"
#include "archive/readings/decode_model.hpp"
#include "archive/convert/report.hpp"
#include "audio/chain/block_queue.hpp"
#include "audio/output/canonical_stream.hpp"
#include "audio/chain/conditioner.hpp"
#include "audio/chain/feeder.hpp"
#include "audio/input/sources.hpp"
#include "measure/damage/degrade.hpp"
#include "tests/kit/kit_support.hpp"
#include "learn/synth_templates.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit::test {
namespace {

namespace fs = std::filesystem;
using namespace tarnu::audio;
using archive::BatchOptions;
using archive::EngineOptions;
using archive::RecordingResult;
using archive::convert_recording;
using archive::report_json;
using archive::run_batch;
using archive::summarise;

TEST(BlockQueue, BlocksComeInOrderThenTheFailure) {
    BlockQueue<int> q(10);
    for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.push(i));
    q.fail(std::make_exception_ptr(std::runtime_error("read error")));
    for (int i = 0; i < 5; ++i) EXPECT_EQ(q.pop(), i);
    EXPECT_THROW(q.pop(), std::runtime_error);
}

// A block weighing more than the whole capacity goes through alone rather
// than waiting for room that never comes.
TEST(BlockQueue, HeavyBlockGoesThroughAlone) {
    BlockQueue<std::vector<int>> q(100, [](const std::vector<int>& b) { return b.size(); });
    ASSERT_TRUE(q.push(std::vector<int>(500)));
    EXPECT_EQ(q.pop()->size(), 500u);
    ASSERT_TRUE(q.push(std::vector<int>(60)));
    q.close();
    EXPECT_EQ(q.pop()->size(), 60u);
    EXPECT_FALSE(q.pop().has_value());
}

// A part that would go on for ever (its queue full, waiting for room) is
// ended by dropping the feeder: the destructor returns, the thread joined.
TEST(Feeder, DroppedFeederEndsItsPart) {
    std::atomic<int> made{0};
    {
        Feeder<int> f(3, [&](const Feeder<int>::Put& put) {
            for (;;) put(made++);
        });
        EXPECT_EQ(f.next(), 0);
        EXPECT_EQ(f.next(), 1);
    }
    EXPECT_GE(made.load(), 2);
    // What the part threw comes after the blocks it put before.
    Feeder<int> failing(2, [](const Feeder<int>::Put& put) {
        put(7);
        throw std::runtime_error("damaged");
    });
    EXPECT_EQ(failing.next(), 7);
    EXPECT_THROW(failing.next(), std::runtime_error);
}

struct Conditioned {
    std::vector<uint8_t> samples;
    ConditionStats stats;
};

Conditioned condition(const std::vector<float>& x, const ConditionOptions& o, size_t keep, int threads) {
    audio::MemorySource source(x, TAPE_RATE);
    Conditioner c(source, o, {}, keep, threads);
    Conditioned out;
    uint8_t piece[3000];
    while (size_t n = c.read(piece, sizeof piece)) out.samples.insert(out.samples.end(), piece, piece + n);
    out.stats = c.stats();
    return out;
}

// Every shape of signal (spikes take the most passes), with the pass kept
// and read again, with and without the timing redrawn.
TEST(Threads, ConditionerGivesWhatOneThreadGives) {
    for (const auto kind : {degrade::Kind::Square, degrade::Kind::Spikes, degrade::Kind::Sine}) {
        auto x = degrade::tape({learn::sample_data(3 * 64, 71)}, kind, 44100.0, 90.0, 0.5);
        degrade::dips(x, 0.2, 40, 700);
        degrade::add_noise(x, 18, 5);
        for (const ConditionOptions& o : {ConditionOptions{}, keep_timing_options()}) {
            for (const size_t keep : {Conditioner::KEEP_AT_MOST, x.size() / 3}) {
                const Conditioned one = condition(x, o, keep, 1);
                ASSERT_GT(one.stats.changes, 1000u);
                for (const int threads : {2, 3}) {
                    const Conditioned many = condition(x, o, keep, threads);
                    EXPECT_EQ(many.samples, one.samples) << threads << " threads";
                    EXPECT_EQ(many.stats.changes, one.stats.changes);
                    EXPECT_EQ(many.stats.glitches, one.stats.glitches);
                    EXPECT_EQ(many.stats.squelched, one.stats.squelched);
                    EXPECT_EQ(many.stats.level, one.stats.level);
                    EXPECT_EQ(many.stats.hysteresis, one.stats.hysteresis);
                }
            }
        }
    }
}

// A worn stereo recording at 48 kHz, two tape files with dropouts in the
// second: the channel is chosen, resampled and decoded; some records need
// their second copy.
void write_worn_stereo(const std::string& path) {
    auto x = degrade::tape({learn::sample_data(6 * 64, 72), learn::sample_data(5 * 64, 73)}, degrade::Kind::Square,
                           48000.0, 90.0, 0.5);
    degrade::band_limit(x, 150, 3000, 48000.0);
    std::vector<float> tail(x.begin() + static_cast<long>(x.size() / 2), x.end());
    degrade::dips(tail, 0.05, 30, 900, 3.0, 48000.0);
    std::copy(tail.begin(), tail.end(), x.begin() + static_cast<long>(x.size() / 2));
    degrade::add_noise(x, 16, 9);
    write_bytes(path, degrade::wav16_stereo_with_list(std::vector<float>(x.size(), 0.0f), x, 48000));
}

struct Pulled {
    std::vector<uint8_t> samples;
    std::string error;
    ConditionStats stats;
};

Pulled pull(const std::string& path, int threads, size_t block) {
    Pulled p;
    try {
        PrepareOptions o;
        o.threads = threads;
        CanonicalStream s(path, o);
        std::vector<uint8_t> piece(block);
        while (size_t n = s.read(piece.data(), piece.size())) p.samples.insert(p.samples.end(), piece.begin(), piece.begin() + static_cast<long>(n));
        EXPECT_TRUE(s.at_end());
        EXPECT_EQ(s.read(piece.data(), piece.size()), 0u);
        EXPECT_EQ(s.samples_expected(), s.samples_read());
        p.stats = s.stats();
    } catch (const AudioError& e) {
        p.error = e.what();
    }
    return p;
}

// The same samples in whatever pieces they are taken, and a recording whose
// sound data is damaged part of the way in fails there, after the same
// samples, with the same reason.
TEST(Threads, StreamGivesWhatOneThreadGives) {
    WorkFolder dir;
    write_worn_stereo("worn.wav");
    {
        SF_INFO info{};
        info.samplerate = 44100;
        info.channels = 1;
        info.format = SF_FORMAT_FLAC | SF_FORMAT_PCM_16;
        auto x = degrade::tape({learn::sample_data(4 * 64, 74)}, degrade::Kind::Square);
        SNDFILE* s = sf_open("tape.flac", SFM_WRITE, &info);
        ASSERT_NE(s, nullptr);
        sf_writef_float(s, x.data(), static_cast<sf_count_t>(x.size()));
        sf_close(s);
        auto b = read_bytes("tape.flac");
        for (size_t i = b.size() * 2 / 3; i < b.size(); i += 37) b[i] ^= 0x5a;
        write_bytes("damaged.flac", b);
    }
    for (const char* path : {"worn.wav", "damaged.flac"}) {
        const Pulled one = pull(path, 1, 65536);
        if (std::string(path) == "damaged.flac") {
            EXPECT_NE(one.error, "") << "the damage went unnoticed";
        } else {
            ASSERT_EQ(one.error, "");
            EXPECT_GT(one.stats.changes, 1000u);
        }
        for (const int threads : {2, 3})
            for (const size_t block : {size_t{65536}, size_t{777}}) {
                const Pulled many = pull(path, threads, block);
                EXPECT_EQ(many.error, one.error) << path << ", " << threads << " threads";
                EXPECT_EQ(many.samples, one.samples) << path << ", " << threads << " threads";
                EXPECT_EQ(many.stats.changes, one.stats.changes) << path;
            }
    }
}

struct BatchRun {
    std::string json;
    std::map<std::string, std::vector<uint8_t>> files;
    std::vector<int> threads;  // as given to each recording
};

BatchRun convert_all(const std::vector<std::string>& recordings, int jobs) {
    BatchOptions options;
    options.jobs = jobs;
    options.out_dir = "out";
    BatchRun run;
    std::mutex m;
    const auto outcomes = run_batch(
        recordings, options,
        [&](const std::string& path, const EngineOptions& o) {
            {
                std::lock_guard lock(m);
                run.threads.push_back(o.threads);
            }
            return convert_recording(path, o);
        },
        [](const auto&) {});
    run.json = report_json(outcomes, summarise(outcomes, 0));
    for (const auto& e : fs::recursive_directory_iterator(options.out_dir))
        if (e.is_regular_file()) run.files[e.path().string()] = read_bytes(e.path().string());
    fs::remove_all(options.out_dir);
    return run;
}

// One recording with cores to spare: its chain runs on several threads,
// and every file written and the report are the bytes one thread gives.
TEST(Threads, ConvertWritesWhatOneThreadWrites) {
    WorkFolder dir;
    write_worn_stereo("worn.wav");
    const BatchRun one = convert_all({"worn.wav"}, 1);
    const BatchRun four = convert_all({"worn.wav"}, 4);
    EXPECT_EQ(one.threads, std::vector<int>{1});
    EXPECT_EQ(four.threads, std::vector<int>{4});
    ASSERT_GE(one.files.size(), 2u);
    EXPECT_EQ(four.files, one.files);
    EXPECT_EQ(four.json, one.json);
    EXPECT_NE(one.json.find("second"), std::string::npos) << "no record needed its second copy: " << one.json;
}

// The threads a recording gets: the jobs shared among the recordings not
// yet done, at least one each.
TEST(Threads, SpareJobsGoToTheRecordingsLeft) {
    struct Case {
        int recordings, jobs, threads;
    };
    for (const Case c : {Case{1, 1, 1}, Case{1, 8, 8}, Case{2, 4, 2}, Case{3, 4, 1}, Case{4, 4, 1}}) {
        std::latch all_started(c.recordings);
        std::mutex m;
        std::vector<int> given;
        BatchOptions options;
        options.jobs = c.jobs;
        options.out_dir = (fs::temp_directory_path() / "tarnu-threads-test-unused").string();
        const std::vector<std::string> recordings(static_cast<size_t>(c.recordings), "none.wav");
        run_batch(
            recordings, options,
            [&](const std::string&, const EngineOptions& o) {
                {
                    std::lock_guard lock(m);
                    given.push_back(o.threads);
                }
                all_started.arrive_and_wait();  // none done before all have started
                archive::RecordingResult r;
                r.error = "not read";
                return r;
            },
            [](const auto&) {});
        EXPECT_EQ(given, std::vector<int>(static_cast<size_t>(c.recordings), c.threads))
            << c.recordings << " recordings, " << c.jobs << " jobs";
    }
}

// A stop while every thread is busy: the conversion ends soon, says so and
// leaves no thread behind; so does a stream dropped half-way.
TEST(Threads, StopEndsEveryThread) {
    WorkFolder dir;
    write_worn_stereo("worn.wav");
    std::atomic<bool> stop{false};
    EngineOptions o;
    o.threads = 3;
    o.stop = &stop;
    int64_t stopped_at = 0;
    o.progress = [&](int64_t done, int64_t) {
        if (done > 100000 && !stop) {
            stopped_at = done;
            stop = true;
        }
    };
    const RecordingResult r = convert_recording("worn.wav", o);
    EXPECT_EQ(r.error, "stopped before the end");
    EXPECT_GT(stopped_at, 0);

    PrepareOptions p;
    p.threads = 3;
    p.stop = &stop;
    stop = false;
    CanonicalStream s("worn.wav", p);
    uint8_t piece[1000];
    EXPECT_EQ(s.read(piece, sizeof piece), sizeof piece);
    stop = true;
    EXPECT_THROW(while (s.read(piece, sizeof piece)) {}, Stopped);
    stop = false;
    for (const int threads : {2, 3}) {
        p.threads = threads;
        CanonicalStream dropped("worn.wav", p);
        EXPECT_EQ(dropped.read(piece, sizeof piece), sizeof piece);
    }
}

}  // namespace
}  // namespace tarnu::kit::test
