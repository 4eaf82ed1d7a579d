#include "tests/window/desktop.hpp"

#include <X11/Xlib.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <thread>


namespace tarnu::test {

namespace {
using namespace std::chrono_literals;

// Reads everything from fd until end of file or `until`.
std::string read_all(int fd, std::chrono::steady_clock::time_point until) {
    std::string out;
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
        if (left.count() <= 0) break;
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
        char buf[4096];
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        out.append(buf, static_cast<size_t>(n));
    }
    return out;
}
}  // namespace

Xvfb::Xvfb(int width, int height) {
    int fds[2];
    if (::pipe(fds) != 0) {
        why_ = "no pipe";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    const std::string fd = std::to_string(fds[1]);
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(fds[0]);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 1);
        ::dup2(null, 2);
        ::execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", screen.c_str(), "-nolisten", "tcp",
                 static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    // The server writes its display number once it takes connections.
    const std::string number = read_all(fds[0], std::chrono::steady_clock::now() + 20s);
    ::close(fds[0]);
    if (number.empty() || number.back() != '\n') {
        why_ = "Xvfb did not start (is the xvfb package installed? tools/install-deps installs it)";
        return;
    }
    display_ = ":" + number.substr(0, number.size() - 1);
}

Xvfb::~Xvfb() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int st = 0;
    ::waitpid(pid_, &st, 0);
}

Command run_on(const std::string& display, std::vector<std::string> argv, int seconds) {
    argv.insert(argv.begin(), {"timeout", std::to_string(seconds)});
    int fds[2];
    Command c;
    if (::pipe(fds) != 0) return c;
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::setenv("DISPLAY", display.c_str(), 1);
        ::unsetenv("WAYLAND_DISPLAY");
        ::dup2(fds[1], 1);
        const int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(fds[0]);
        std::vector<char*> args;
        for (auto& a : argv) args.push_back(a.data());
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    c.out = read_all(fds[0], std::chrono::steady_clock::now() + std::chrono::seconds(seconds + 5));
    ::close(fds[0]);
    int st = 0;
    ::waitpid(pid, &st, 0);
    c.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    return c;
}

unsigned long find_window(const std::string& display, const std::string& name) {
    const Command c = run_on(display, {"xdotool", "search", "--sync", "--name", "^" + name + "$"}, 20);
    return c.status == 0 ? std::strtoul(c.out.c_str(), nullptr, 10) : 0;
}

void type_into(const std::string& display, unsigned long window, const std::string& text) {
    const std::string id = std::to_string(window);
    run_on(display, {"xdotool", "windowfocus", "--sync", id});
    run_on(display, {"xdotool", "type", "--delay", "30", "--", text});
}

void press_in(const std::string& display, unsigned long window, const std::string& key) {
    const std::string id = std::to_string(window);
    run_on(display, {"xdotool", "windowfocus", "--sync", id});
    run_on(display, {"xdotool", "key", key});
}

bool close_window(const std::string& display, unsigned long window) {
    Display* d = XOpenDisplay(display.c_str());
    if (d == nullptr) return false;
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(d, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(d, window, False, NoEventMask, &e);
    XCloseDisplay(d);
    return sent != 0;
}

std::optional<PngPicture> grab(const std::string& display, unsigned long window, const std::string& keep) {
    std::string path = keep;
    if (path.empty()) {
        char name[] = "/tmp/tarnu-grab-XXXXXX.png";
        const int fd = ::mkstemps(name, 4);
        if (fd < 0) return std::nullopt;
        ::close(fd);
        path = name;
    }
    const bool grabbed = run_on(display, {"import", "-silent", "-window", std::to_string(window), path}).status == 0;
    std::optional<PngPicture> picture = grabbed ? read_png(path) : std::nullopt;
    if (keep.empty()) ::unlink(path.c_str());
    return picture;
}

std::string difference(const std::optional<PngPicture>& shot, const Framebuffer& frame, int scale) {
    if (!shot) return "the window could not be grabbed, or shows colours that are not console colours";
    if (shot->width != Framebuffer::W * scale || shot->height != Framebuffer::H * scale)
        return "the window is " + std::to_string(shot->width) + " x " + std::to_string(shot->height) + ", not 640 x 350 times " +
               std::to_string(scale);
    size_t wrong = 0;
    std::string first;
    for (int y = 0; y < shot->height; ++y)
        for (int x = 0; x < shot->width; ++x) {
            const int have = shot->colours[static_cast<size_t>(y) * static_cast<size_t>(shot->width) + static_cast<size_t>(x)];
            const int want = frame.at(x / scale, y / scale);
            if (have == want) continue;
            if (wrong++ == 0)
                first = "at window pixel (" + std::to_string(x) + ", " + std::to_string(y) + "), screen pixel (" +
                        std::to_string(x / scale) + ", " + std::to_string(y / scale) + "): colour " + std::to_string(have) +
                        " instead of " + std::to_string(want);
        }
    return wrong == 0 ? std::string() : std::to_string(wrong) + " pixels differ, first " + first;
}

std::string wait_until_shown(const std::string& display, unsigned long window, const Framebuffer& frame, int scale,
                             std::chrono::milliseconds limit, const std::string& keep) {
    const auto end = std::chrono::steady_clock::now() + limit;
    std::string why;
    do {
        why = difference(grab(display, window, keep), frame, scale);
        if (why.empty()) return why;
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < end);
    return why;
}

}  // namespace tarnu::test
