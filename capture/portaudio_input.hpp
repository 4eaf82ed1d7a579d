// The sound inputs of the machine, through PortAudio (ALSA, and through
// ALSA's pulse plugin PulseAudio or PipeWire; JACK where it runs), and a
// capture from one of them.
//
// The sound card's callback copies its 16-bit samples into a ring of about
// four seconds; read() takes them from there. When the reader falls behind
// and the ring is full, the callback's block is lost: that is counted
// (overruns(), frames_lost()), never hidden. A device that stops delivering
// (unplugged, its server gone: a stream error, the stream ended, or nothing
// for two seconds) ends read() with failure() saying so. PortAudio's and
// the sound libraries' own messages are kept off the terminal: from the
// opening until read() returns false (or the input is destroyed), standard
// error goes nowhere (PortAudio writes there from its own thread when a
// stream fails), so a front end that writes there meanwhile does so through
// a descriptor of its own, as convert does; once read() has returned false
// it is back.
//
// Built without PortAudio, there are no devices, and asking for one says
// why (capture --from FILE still works).
#pragma once

#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "capture/sound_input.hpp"

namespace tarnu::capture {

// No sound input could be had: what() says which and why, in plain words.
class DeviceError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

struct DeviceInfo {
    int index = 0;  // what open_device takes
    std::string name;
    int input_channels = 0;
    double default_rate = 0;
    bool is_default = false;  // the default input
};

// False when built without PortAudio.
bool sound_input_built();

// The devices that have inputs. Throws DeviceError when the sound system
// cannot be started (or is not built in).
std::vector<DeviceInfo> list_devices();

// `device`: its index in list_devices(), its name, or a part of its name
// that only it has; empty: the default input. Throws DeviceError.
std::unique_ptr<SoundInput> open_device(const std::string& device, double rate, int channels);

}  // namespace tarnu::capture
