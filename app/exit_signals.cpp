#include "app/exit_signals.hpp"

#include <limits.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <cstring>

namespace tarnu {

namespace {
constexpr int EXIT_SIGNALS[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

// Signal-handler state: the one kind of process-wide state the program has.
std::atomic<SignalCleanup> g_cleanup{nullptr};
static_assert(std::atomic<SignalCleanup>::is_always_lock_free);
// One slot per temporary file being written; a slot is read by the handler
// only while it is `ready`, so a path half copied is never unlinked.
enum SlotState : int { free_slot, filling, ready };
constexpr int TEMP_SLOTS = 128;
struct TempSlot {
    std::atomic<int> state{free_slot};
    char path[PATH_MAX + 1];
};
TempSlot g_temps[TEMP_SLOTS];
// Set first thing by the handler; creations in progress are waited for, and
// no new one starts, so that every file made is in a slot when they are
// removed.
std::atomic<bool> g_ending{false};
std::atomic<int> g_creating{0};

void wait_for_creations() {
    const timespec pause{0, 1000000};  // 1 ms; at most about a second in all
    for (int i = 0; i < 1000 && g_creating.load() > 0; ++i) ::nanosleep(&pause, nullptr);
}
static_assert(std::atomic<int>::is_always_lock_free);
// Set when the program installed the handlers itself: it then ends with
// 128 + the signal number; otherwise by the signal.
std::atomic<bool> g_own_exit{false};
std::atomic<bool> g_installed{false};

extern "C" void end_on_signal(int signo) {
    g_ending.store(true);
    wait_for_creations();
    for (auto& slot : g_temps) {
        int expected = ready;
        if (slot.state.compare_exchange_strong(expected, filling)) ::unlink(slot.path);
    }
    // A second signal while the first is handled ends the program the same
    // way; the cleanup runs once.
    if (const SignalCleanup cleanup = g_cleanup.exchange(nullptr)) cleanup();
    if (!g_own_exit) {
        ::signal(signo, SIG_DFL);
        sigset_t set;
        ::sigemptyset(&set);
        ::sigaddset(&set, signo);
        ::sigprocmask(SIG_UNBLOCK, &set, nullptr);
        ::raise(signo);
    }
    ::_exit(128 + signo);
}

void handle(int signo) {
    struct sigaction sa {};
    sa.sa_handler = end_on_signal;
    ::sigemptyset(&sa.sa_mask);
    for (const int s : EXIT_SIGNALS) ::sigaddset(&sa.sa_mask, s);
    ::sigaction(signo, &sa, nullptr);
}
}  // namespace

void install_exit_signals() {
    g_own_exit = true;
    g_installed = true;
    for (const int s : EXIT_SIGNALS) handle(s);
}

void set_signal_cleanup(SignalCleanup cleanup) { g_cleanup.store(cleanup); }

namespace {
void install_default_handlers_once() {
    if (g_installed.exchange(true)) return;
    // A signal the program ignores (nohup) or handles itself is left so.
    for (const int s : EXIT_SIGNALS) {
        struct sigaction now {};
        if (::sigaction(s, nullptr, &now) == 0 && now.sa_handler == SIG_DFL) handle(s);
    }
}

int remember(const char* path) {
    if (std::strlen(path) > PATH_MAX) return -1;
    for (int i = 0; i < TEMP_SLOTS; ++i) {
        int expected = free_slot;
        if (!g_temps[i].state.compare_exchange_strong(expected, filling)) continue;
        std::strcpy(g_temps[i].path, path);
        g_temps[i].state.store(ready);
        return i;
    }
    return -1;
}
}  // namespace

SignalTempFile make_signal_temp_file(char* name) {
    install_default_handlers_once();
    SignalTempFile out;
    g_creating.fetch_add(1);
    if (g_ending.load()) {
        errno = EINTR;
    } else {
        out.fd = ::mkstemp(name);
        if (out.fd >= 0) out.token = remember(name);
    }
    const int saved = errno;
    g_creating.fetch_sub(1);
    errno = saved;
    return out;
}

void forget_signal_temp_file(int token) {
    if (token >= 0 && token < TEMP_SLOTS) g_temps[token].state.store(free_slot);
}

}  // namespace tarnu
