// The tarnu program run on a pseudo-terminal of its own, with a display
// named for it, as a person starts it from a terminal on a desktop.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace tarnu::test {

class Program {
public:
    // Starts tarnu in `folder` with `args`; DISPLAY is `display` (empty:
    // none).
    Program(const std::string& folder, const std::vector<std::string>& args, const std::string& display);
    ~Program();
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Types into the terminal.
    void type(const std::string& keys);
    // All the terminal has shown so far.
    std::string output() const;
    // Waits until `text` appears at or after offset `from` of the output;
    // returns the offset just past it, or npos when the time is up.
    size_t wait_for(const std::string& text, size_t from = 0,
                    std::chrono::milliseconds limit = std::chrono::milliseconds(30000)) const;
    // The exit status, or -1 when the program did not exit in time (it is
    // then killed).
    int wait_exit(std::chrono::milliseconds limit = std::chrono::milliseconds(60000));

private:
    pid_t pid_ = -1;
    int master_ = -1;
    std::thread reader_;
    std::atomic<bool> done_{false};
    mutable std::mutex mutex_;
    std::string out_;
};

}  // namespace tarnu::test
