#include "tests/window/program.hpp"

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>

namespace tarnu::test {

using namespace std::chrono_literals;

Program::Program(const std::string& folder, const std::vector<std::string>& args, const std::string& display) {
    winsize ws{};
    ws.ws_row = 30;
    ws.ws_col = 100;
    pid_ = ::forkpty(&master_, nullptr, nullptr, &ws);
    if (pid_ == 0) {
        if (::chdir(folder.c_str()) != 0) ::_exit(126);
        if (display.empty()) ::unsetenv("DISPLAY");
        else ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::setenv("SDL_VIDEODRIVER", "x11", 1);
        std::vector<std::string> argv{"tarnu"};
        argv.insert(argv.end(), args.begin(), args.end());
        std::vector<char*> a;
        for (auto& s : argv) a.push_back(s.data());
        a.push_back(nullptr);
        ::execv(TARNU_BINARY, a.data());
        ::_exit(127);
    }
    reader_ = std::thread([this] {
        while (!done_) {
            pollfd p{master_, POLLIN, 0};
            if (::poll(&p, 1, 20) <= 0) continue;
            char buf[8192];
            const ssize_t n = ::read(master_, buf, sizeof buf);
            if (n <= 0) {
                std::this_thread::sleep_for(10ms);  // the program has ended
                continue;
            }
            std::lock_guard<std::mutex> lock(mutex_);
            out_.append(buf, static_cast<size_t>(n));
        }
    });
}

Program::~Program() {
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        int st = 0;
        ::waitpid(pid_, &st, 0);
    }
    done_ = true;
    if (reader_.joinable()) reader_.join();
    if (master_ >= 0) ::close(master_);
}

void Program::type(const std::string& keys) {
    const ssize_t w = ::write(master_, keys.data(), keys.size());
    (void)w;
}

std::string Program::output() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return out_;
}

size_t Program::wait_for(const std::string& text, size_t from, std::chrono::milliseconds limit) const {
    const auto end = std::chrono::steady_clock::now() + limit;
    do {
        const std::string out = output();
        const size_t at = from <= out.size() ? out.find(text, from) : std::string::npos;
        if (at != std::string::npos) return at + text.size();
        std::this_thread::sleep_for(10ms);
    } while (std::chrono::steady_clock::now() < end);
    return std::string::npos;
}

int Program::wait_exit(std::chrono::milliseconds limit) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (pid_ > 0) {
        int st = 0;
        const pid_t r = ::waitpid(pid_, &st, WNOHANG);
        if (r == pid_) {
            pid_ = -1;
            std::this_thread::sleep_for(100ms);  // the last output
            return WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
        }
        if (std::chrono::steady_clock::now() > end) break;
        std::this_thread::sleep_for(10ms);
    }
    return -1;
}

}  // namespace tarnu::test
