// tarnu_bench: how fast the converter walks a recording. Synthetic
// recordings of 1, 10 and 30 minutes (several tape files each) are converted
// with scripted replies and the console in memory, with the wave display off
// and on; a loop that only reads every sample through the same file layer is
// the yardstick. The 30-minute runs also report the peak resident memory of
// the tarnu program converting that recording. A summary with the ratios
// and the targets follows the table.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <map>
#include <set>
#include <memory>
#include <string>

#include "measure/bench/bench_support.hpp"
#include "wav/byte_file.hpp"

extern char** environ;

using namespace tarnu;
using namespace tarnu::bench;

namespace {

const int MINUTES[] = {1, 10, 30};

// The recordings, made on first use and kept for the whole program.
std::map<int, Recording>& recordings() {
    static std::map<int, Recording> all;
    return all;
}

// The recording of `minutes`, written and checked once: a conversion must
// save every tape file exactly, or the speed of it means nothing.
const Recording* recording(int minutes, std::string& error) {
    auto& all = recordings();
    auto it = all.find(minutes);
    if (it != all.end()) return &it->second;
    Recording r = plan_recording("tape" + std::to_string(minutes) + ".wav", minutes * 60.0);
    write_recording(r);
    const Outcome o = convert(r, false);
    if (o.status != 0 || !o.done || o.replies_left != 0 || !outputs_match(r)) {
        error = "the " + std::to_string(minutes) + "-minute recording does not convert exactly";
        return nullptr;
    }
    return &all.emplace(minutes, std::move(r)).first->second;
}

// Peak resident memory, in MiB, of the tarnu program converting `r` with
// its answers piped in (started with posix_spawn, so that nothing of this
// process is counted).
double tarnu_peak_rss(const Recording& r, bool display) {
    const std::string answers = display ? "answers-on.txt" : "answers-off.txt";
    std::FILE* f = std::fopen(answers.c_str(), "w");
    if (f == nullptr) return -1;
    for (const auto& reply : replies_for(r, display)) std::fprintf(f, "%s\n", reply.c_str());
    std::fclose(f);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, answers.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(TARNU_BINARY), nullptr};
    pid_t pid = 0;
    const int rc = posix_spawn(&pid, TARNU_BINARY, &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return -1;
    int st = 0;
    struct rusage ru{};
    if (::wait4(pid, &st, 0, &ru) != pid || !WIFEXITED(st) || WEXITSTATUS(st) != 0) return -1;
    return static_cast<double>(ru.ru_maxrss) / 1024.0;  // ru_maxrss is in KiB
}

void convert_bench(benchmark::State& state, bool display) {
    std::string error;
    const int minutes = static_cast<int>(state.range(0));
    const Recording* r = recording(minutes, error);
    if (r == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        const Outcome o = convert(*r, display);
        if (o.status != 0 || !o.done || o.replies_left != 0) {
            state.SkipWithError("a conversion did not run to its end");
            return;
        }
    }
    state.SetItemsProcessed(state.iterations() * r->samples);
    if (minutes == 30) state.counters["peak_rss_MiB"] = tarnu_peak_rss(*r, display);
}

// Reads every sample of the recording once, by position, and nothing else.
void read_only_bench(benchmark::State& state) {
    std::string error;
    const Recording* r = recording(static_cast<int>(state.range(0)), error);
    if (r == nullptr) {
        state.SkipWithError(error.c_str());
        return;
    }
    for (auto _ : state) {
        ByteFile f;
        f.open(r->path);
        unsigned sum = 0;
        const int64_t limit = r->samples + 44;
        for (int64_t p = 45; p <= limit; ++p) sum += static_cast<unsigned>(f.at(p - 1));
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * r->samples);
}

// Keeps the rate of every run so that the summary can compare them.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        // With repetitions the median stands for the run; otherwise the run.
        for (const auto& run : runs) {
            if (run.error_occurred) continue;
            const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
            if (run.run_type != Run::RT_Iteration && !median) continue;
            const std::string name = run.run_name.str();
            if (!median && seen_median_.count(name) != 0) continue;
            if (median) seen_median_.insert(name);
            const auto it = run.counters.find("items_per_second");
            if (it != run.counters.end()) rate_[name] = it->second.value;
            const auto rss = run.counters.find("peak_rss_MiB");
            if (rss != run.counters.end()) rss_[name] = rss->second.value;
        }
    }

    void print_summary() const {
        std::printf("\nMillions of samples per second (one core)\n");
        std::printf("%-26s", "");
        for (int m : MINUTES) std::printf("%9d min", m);
        std::printf("\n");
        const char* modes[] = {"display_off", "display_on", "read_only"};
        for (const char* mode : modes) {
            std::printf("%-26s", mode);
            for (int m : MINUTES) print_cell(rate(mode, m) / 1e6, "%13.1f");
            std::printf("\n");
        }
        for (const char* mode : {"display_off", "display_on"}) {
            std::printf("%-26s", (std::string(mode) + " / read_only").c_str());
            for (int m : MINUTES) {
                const double base = rate("read_only", m);
                print_cell(base > 0 ? rate(mode, m) / base : 0, "%13.3f");
            }
            std::printf("\n");
        }
        for (const auto& [name, mib] : rss_)
            std::printf("peak resident memory of tarnu, %s: %.1f MiB\n", name.c_str(), mib);
        const double off = rate("display_off", 30), on = rate("display_on", 30), ro = rate("read_only", 30);
        if (off > 0 && on > 0 && ro > 0) {
            std::printf("targets (30 min): display_off >= 100 M/s %s, >= 1/4 of read_only %s, display_on >= 20 M/s %s\n",
                        off >= 100e6 ? "met" : "MISSED", off * 4 >= ro ? "met" : "MISSED",
                        on >= 20e6 ? "met" : "MISSED");
        }
    }

private:
    static void print_cell(double v, const char* fmt) {
        if (v > 0) std::printf(fmt, v);
        else std::printf("%13s", "-");
    }
    double rate(const std::string& mode, int minutes) const {
        const auto it = rate_.find(mode + "/minutes:" + std::to_string(minutes) + "/real_time");
        return it == rate_.end() ? 0 : it->second;
    }
    std::map<std::string, double> rate_, rss_;
    std::set<std::string> seen_median_;
};

}  // namespace

int main(int argc, char** argv) {
    TempFolder folder("bench");
    if (::chdir(folder.path().c_str()) != 0) return 1;
    for (const bool display : {false, true}) {
        auto* b = benchmark::RegisterBenchmark(display ? "display_on" : "display_off",
                                               [display](benchmark::State& s) { convert_bench(s, display); });
        b->ArgName("minutes")->Unit(benchmark::kMillisecond)->UseRealTime();
        for (int m : MINUTES) b->Arg(m);
    }
    auto* b = benchmark::RegisterBenchmark("read_only", read_only_bench);
    b->ArgName("minutes")->Unit(benchmark::kMillisecond)->UseRealTime();
    for (int m : MINUTES) b->Arg(m);

    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    SummaryReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    reporter.print_summary();
    benchmark::Shutdown();
    recordings().clear();
    return 0;
}
