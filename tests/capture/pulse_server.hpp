// A PulseAudio server of the test's own: a private runtime folder and home,
// a null sink "tarnu_test" whose monitor is the default source, and this
// process's environment pointed at it (so that PortAudio, through ALSA's
// pulse plugin, records what is played into the sink).
#pragma once

#include <sys/types.h>

#include <string>

namespace tarnu::capture::test {

class PulseServer {
public:
    // Whether pulseaudio and paplay can be run here.
    static bool installed();
    // Starts the server and waits until it answers; throws std::runtime_error.
    PulseServer();
    ~PulseServer();
    PulseServer(const PulseServer&) = delete;
    PulseServer& operator=(const PulseServer&) = delete;

    // Plays `wav` into the sink with paplay, in the background.
    void play(const std::string& wav);
    // Waits for the playing to end; paplay's exit status.
    int wait_played();
    // Ends the server at once, as a crash would.
    void kill_now();

private:
    std::string folder_;
    pid_t server_ = -1, player_ = -1;
};

// Points this process's sound clients at a server that is not there.
void point_at_no_server();

}  // namespace tarnu::capture::test
