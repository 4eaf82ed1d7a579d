/*
 * Runs a private PulseAudio server as a child process and points this process's sound clients at
 * it through environment variables. The constructor sets up the folder and environment, starts the
 * server and polls until it answers; play() and wait_played() then run one player against it. A
 * process id above 0 means a child not yet reaped, and the destructor ends what is left before it
 * removes the folder.
 */
#include "pulse_server.hpp"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace tarnu::capture::test {

namespace {

bool on_path(const std::string& program) {
    return std::system(("command -v " + program + " >/dev/null 2>&1").c_str()) == 0;
}

// `args` run in the background with standard output and error into `log`.
pid_t spawn(const std::vector<std::string>& args, const std::string& log) {
    posix_spawn_file_actions_t files;
    posix_spawn_file_actions_init(&files);
    posix_spawn_file_actions_addopen(&files, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    // File actions run in order: standard output must be the log before standard error is made a
    // copy of it.
    posix_spawn_file_actions_adddup2(&files, 1, 2);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    const int e = posix_spawnp(&pid, argv[0], &files, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&files);
    if (e != 0) throw std::runtime_error("cannot run " + args[0]);
    return pid;
}

// Reaps the child, retrying when a signal interrupts the wait. Death by a signal gives 128 plus
// its number, so SIGKILL (9) gives 137.
int wait_for(pid_t pid) {
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

}  // namespace

bool PulseServer::installed() { return on_path("pulseaudio") && on_path("paplay") && on_path("pactl"); }

PulseServer::PulseServer() {
    char pattern[] = "/tmp/tarnu-pulse-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("no temporary folder for the sound server");
    folder_ = pattern;
    std::filesystem::create_directories(folder_ + "/run");
    std::filesystem::create_directories(folder_ + "/home");
    ::chmod((folder_ + "/run").c_str(), 0700);
    ::setenv("XDG_RUNTIME_DIR", (folder_ + "/run").c_str(), 1);
    ::setenv("HOME", (folder_ + "/home").c_str(), 1);
    ::setenv("PULSE_SERVER", ("unix:" + folder_ + "/run/pulse/native").c_str(), 1);
    ::setenv("PULSE_SINK", "tarnu_test", 1);
    ::setenv("PULSE_SOURCE", "tarnu_test.monitor", 1);
    // The children inherit `environ`, so the variables above must be set before this.
    server_ = spawn({"pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--log-target=stderr",
                     "-L", "module-native-protocol-unix", "-L", "module-null-sink sink_name=tarnu_test"},
                    folder_ + "/server.log");
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(15);
    const std::string ask = "pactl set-default-source tarnu_test.monitor >>" + folder_ + "/server.log 2>&1";
    while (std::system(ask.c_str()) != 0) {
        if (std::chrono::steady_clock::now() > until) {
            // A constructor that throws gets no destructor call, so the server is ended here; the
            // folder stays, with the log the message names.
            kill_now();
            throw std::runtime_error("the PulseAudio server did not answer (see " + folder_ + "/server.log)");
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

PulseServer::~PulseServer() {
    if (player_ > 0) {
        ::kill(player_, SIGKILL);
        wait_for(player_);
    }
    kill_now();
    std::error_code ignored;
    std::filesystem::remove_all(folder_, ignored);
}

void PulseServer::play(const std::string& wav) {
    player_ = spawn({"paplay", "--device=tarnu_test", wav}, folder_ + "/player.log");
}

int PulseServer::wait_played() {
    const int status = wait_for(player_);
    // Keeps the destructor from signalling a process id that was already reaped and may belong to
    // another process.
    player_ = -1;
    return status;
}

void PulseServer::kill_now() {
    // Makes a second call harmless, such as the destructor's after a test killed the server;
    // kill() with -1 would signal every process it may.
    if (server_ <= 0) return;
    ::kill(server_, SIGKILL);
    wait_for(server_);
    server_ = -1;
}

void point_at_no_server() {
    ::setenv("PULSE_SERVER", "unix:/nonexistent/tarnu/pulse/native", 1);
    ::unsetenv("PULSE_SOURCE");
}

}  // namespace tarnu::capture::test
