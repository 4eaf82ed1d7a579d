/*
 * Turns the first stop signal into a flag that running code can poll, while the constructor and
 * destructor save and restore the earlier handling. The flags and saved actions are file-wide
 * because a signal handler receives no object, so only one StopSignals may be alive at a time.
 */
#include "kit/stop_signals.hpp"

#include <cstddef>

namespace tarnu::kit {

namespace {

std::atomic<bool> stop_requested{false};
std::atomic<int> stop_signal{0};
constexpr int STOP_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
struct sigaction previous_actions[3];

void on_stop_signal(int sig) {
    // The flag is shared by all three signals, so SIGTERM after SIGINT counts as the second.
    if (stop_requested.exchange(true)) {
        // The raised signal stays blocked until this handler returns, then reaches the restored
        // action.
        for (size_t k = 0; k < 3; ++k)
            if (STOP_SIGNALS[k] == sig) ::sigaction(sig, &previous_actions[k], nullptr);
        ::raise(sig);
        return;
    }
    stop_signal.store(sig);
}

}  // namespace

StopSignals::StopSignals() {
    stop_requested = false;
    stop_signal = 0;
    struct sigaction sa{};
    sa.sa_handler = on_stop_signal;
    sigemptyset(&sa.sa_mask);
    for (size_t k = 0; k < 3; ++k) {
        ::sigaction(STOP_SIGNALS[k], nullptr, &previous_actions[k]);
        if (previous_actions[k].sa_handler != SIG_IGN) ::sigaction(STOP_SIGNALS[k], &sa, nullptr);
    }
    struct sigaction ignore{};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    ::sigaction(SIGPIPE, &ignore, &previous_pipe_);
}

StopSignals::~StopSignals() {
    for (size_t k = 0; k < 3; ++k) ::sigaction(STOP_SIGNALS[k], &previous_actions[k], nullptr);
    ::sigaction(SIGPIPE, &previous_pipe_, nullptr);
}

const std::atomic<bool>& StopSignals::asked() { return stop_requested; }
int StopSignals::signal() { return stop_signal.load(); }

}  // namespace tarnu::kit
