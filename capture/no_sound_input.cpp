// capture built without PortAudio: recordings only.
#include "capture/portaudio_input.hpp"

namespace tarnu::capture {

namespace {
const char* const NOT_BUILT =
    "this tarnu-kit was built without sound input (PortAudio was not found when it was built): "
    "record the tape with another program and capture from the recording with --from FILE";
}

bool sound_input_built() { return false; }
// Both this and open_device throw whatever they are given, with the same message; open_device
// looks at none of its arguments, so sound_input_built() is the only call here that returns.
std::vector<DeviceInfo> list_devices() { throw DeviceError(NOT_BUILT); }
std::unique_ptr<SoundInput> open_device(const std::string&, double, int) { throw DeviceError(NOT_BUILT); }

}  // namespace tarnu::capture
