// Ctrl-C, a kill and a hangup ask the run to stop; a second one goes to
// whatever handled the signal before (the program ends at once by it). A
// signal ignored from the start stays ignored (under nohup a closed
// terminal must not stop the run), and a reader that goes away from a
// pipe (`| head`) does not end the run in the middle of writing an output.
#pragma once

#include <signal.h>

#include <atomic>

namespace tarnu::kit {

class StopSignals {
public:
    // Clears the flags and takes the signals until destroyed.
    StopSignals();
    ~StopSignals();
    StopSignals(const StopSignals&) = delete;
    StopSignals& operator=(const StopSignals&) = delete;

    // Set by the first signal.
    static const std::atomic<bool>& asked();
    // The signal that asked (0: none).
    static int signal();

private:
    struct sigaction previous_pipe_{};
};

}  // namespace tarnu::kit
