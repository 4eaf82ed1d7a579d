#include "app/exit_signals.hpp"

#include <signal.h>
#include <unistd.h>

#include <atomic>

namespace tarnu {

namespace {
// Signal-handler state: the one kind of process-wide state the program has.
std::atomic<SignalCleanup> g_cleanup{nullptr};
static_assert(std::atomic<SignalCleanup>::is_always_lock_free);

extern "C" void end_on_signal(int signo) {
    // A second signal while the first is handled ends the program the same
    // way; the cleanup runs once.
    if (const SignalCleanup cleanup = g_cleanup.exchange(nullptr)) cleanup();
    ::_exit(128 + signo);
}
}  // namespace

void install_exit_signals() {
    struct sigaction sa {};
    sa.sa_handler = end_on_signal;
    ::sigemptyset(&sa.sa_mask);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaddset(&sa.sa_mask, s);
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) ::sigaction(s, &sa, nullptr);
}

void set_signal_cleanup(SignalCleanup cleanup) { g_cleanup.store(cleanup); }

}  // namespace tarnu
