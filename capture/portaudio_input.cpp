#include "capture/portaudio_input.hpp"

#include <alsa/asoundlib.h>
#include <portaudio.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <optional>
#include <thread>

#include "audio/input/audio_input.hpp"
#include "audio/input/sound_file_errors.hpp"
#include "capture/sample_ring.hpp"

namespace tarnu::capture {

namespace {

using Clock = std::chrono::steady_clock;

constexpr double RING_SECONDS = 4;
// Nothing from a running stream for this long: the device is gone. Far
// beyond any sound card's or server's buffering (a few hundred ms at most).
constexpr auto SILENT_DEVICE = std::chrono::seconds(2);
// A sound server may take longer to deliver its first samples: PulseAudio's
// null sink, idle with its two seconds of latency, takes up to two.
constexpr auto SILENT_START = std::chrono::seconds(5);
constexpr auto POLL = std::chrono::milliseconds(5);
// read() hands over at most this much at a time.
constexpr double MOST_SECONDS_A_READ = 0.25;

// ALSA writes its complaints (a card that is not there, a server that went
// away) on standard error, also while a capture runs: they go nowhere, and
// what went wrong is told by the stream's state.
void quiet_alsa(const char*, int, const char*, int, const char*, ...) {}

// PortAudio, started for as long as one lives (it counts its starts).
class PortAudioSession {
public:
    PortAudioSession() {
        snd_lib_error_set_handler(quiet_alsa);
        // The JACK client PortAudio tries at start prints on its own.
        const audio::LibraryNoiseGuard quiet;
        error_ = Pa_Initialize();
    }
    ~PortAudioSession() {
        if (error_ == paNoError) Pa_Terminate();
    }
    PortAudioSession(const PortAudioSession&) = delete;
    PortAudioSession& operator=(const PortAudioSession&) = delete;
    void check() const {
        if (error_ != paNoError)
            throw DeviceError(std::string("the sound system could not be started (PortAudio: ") + Pa_GetErrorText(error_) + ")");
    }

private:
    PaError error_;
};

std::vector<DeviceInfo> inputs() {
    std::vector<DeviceInfo> out;
    const PaDeviceIndex n = Pa_GetDeviceCount(), fallback = Pa_GetDefaultInputDevice();
    for (PaDeviceIndex i = 0; i < n; ++i) {
        const PaDeviceInfo* d = Pa_GetDeviceInfo(i);
        if (!d || d->maxInputChannels < 1) continue;
        out.push_back({i, d->name ? d->name : "", d->maxInputChannels, d->defaultSampleRate, i == fallback});
    }
    return out;
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

std::string named_inputs(const std::vector<DeviceInfo>& all) {
    std::string s;
    for (const DeviceInfo& d : all) s += (s.empty() ? "" : ", ") + std::to_string(d.index) + " \"" + d.name + "\"";
    return s;
}

DeviceInfo find_device(const std::string& device) {
    const std::vector<DeviceInfo> all = inputs();
    if (all.empty())
        throw DeviceError("no sound input found: there is no sound card with an input, and no sound server "
                          "(PulseAudio, PipeWire) answers");
    if (device.empty()) {
        for (const DeviceInfo& d : all)
            if (d.is_default) return d;
        return all.front();
    }
    const bool digits = device.find_first_not_of("0123456789") == std::string::npos;
    std::vector<DeviceInfo> partly;
    for (const DeviceInfo& d : all) {
        if ((digits && std::to_string(d.index) == device) || d.name == device) return d;
        if (lower(d.name).find(lower(device)) != std::string::npos) partly.push_back(d);
    }
    if (partly.size() == 1) return partly.front();
    throw DeviceError("sound input \"" + device + "\": " +
                      (partly.empty() ? std::string("there is none of that name or number")
                                      : "more than one input has that in its name") +
                      " (the inputs: " + named_inputs(all) + ")");
}

class PortAudioInput : public SoundInput {
public:
    PortAudioInput(const DeviceInfo& device, double rate, int channels)
        : device_(device), format_{rate, channels},
          ring_(static_cast<size_t>(RING_SECONDS * rate) * static_cast<size_t>(channels)),
          buffer_(static_cast<size_t>(MOST_SECONDS_A_READ * rate) * static_cast<size_t>(channels)) {
        session_.check();
        quiet_.emplace();
        try {
            open();
        } catch (...) {
            quiet_.reset();
            throw;
        }
    }
    ~PortAudioInput() override { close(); }

    InputFormat format() const override { return format_; }
    std::string failure() const override { return failure_; }
    void stop() override { stop_ = true; }
    int64_t overruns() const override { return overruns_.load(); }
    int64_t frames_lost() const override { return lost_.load(); }

    bool read(std::vector<float>& out) override {
        if (!stream_) return false;
        const auto since = Clock::now();
        while (ring_.available() == 0) {
            if (stop_ || !still_running(since)) {
                close();
                return false;
            }
            std::this_thread::sleep_for(POLL);
        }
        delivered_ = true;
        const size_t frames = ring_.pop(buffer_.data(), buffer_.size()) / static_cast<size_t>(format_.channels);
        const size_t n = frames * static_cast<size_t>(format_.channels);
        const size_t at = out.size();
        out.resize(at + n);
        // 16-bit samples as the FLAC keeps them and every reader reads them.
        for (size_t i = 0; i < n; ++i) out[at + i] = static_cast<float>(buffer_[i]) * (1.0f / 32768);
        return true;
    }

private:
    // The stream ended, and standard error given back: what the caller says
    // of the end reaches the terminal.
    void close() {
        if (stream_) {
            Pa_AbortStream(stream_);
            Pa_CloseStream(stream_);
            stream_ = nullptr;
        }
        quiet_.reset();
    }

    void open() {
        PaStreamParameters in{};
        in.device = device_.index;
        in.channelCount = format_.channels;
        in.sampleFormat = paInt16;
        in.suggestedLatency = Pa_GetDeviceInfo(device_.index)->defaultHighInputLatency;
        if (format_.channels > device_.input_channels)
            throw DeviceError(what_device() + " has " + std::to_string(device_.input_channels) + " input channel(s), not " +
                              std::to_string(format_.channels));
        PaError e = Pa_OpenStream(&stream_, &in, nullptr, format_.rate, paFramesPerBufferUnspecified, paNoFlag, callback, this);
        if (e != paNoError) {
            stream_ = nullptr;
            throw DeviceError(what_device() + " cannot record " + std::to_string(format_.channels) + " channel(s) at " +
                              std::to_string(std::lround(format_.rate)) + " samples a second (PortAudio: " +
                              Pa_GetErrorText(e) + ")");
        }
        Pa_SetStreamFinishedCallback(stream_, finished);
        e = Pa_StartStream(stream_);
        if (e != paNoError) {
            Pa_CloseStream(stream_);
            stream_ = nullptr;
            throw DeviceError(what_device() + " could not be started (PortAudio: " + std::string(Pa_GetErrorText(e)) + ")");
        }
    }

    std::string what_device() const { return "sound input " + std::to_string(device_.index) + " \"" + device_.name + "\""; }

    // False, with failure_ set, once the stream has ended or been silent too
    // long since `since`.
    bool still_running(Clock::time_point since) {
        const PaError active = Pa_IsStreamActive(stream_);
        std::string why;
        if (active < 0) why = std::string("PortAudio: ") + Pa_GetErrorText(active);
        else if (active == 0 || ended_) why = "its stream ended";
        else if (!delivered_ && Clock::now() - since > SILENT_START) why = "nothing came within five seconds of starting";
        else if (delivered_ && Clock::now() - since > SILENT_DEVICE) why = "nothing came for two seconds";
        if (why.empty()) return true;
        failure_ = "the sound input stopped delivering samples: " + why + " (" + what_device() +
                   "; was it unplugged, or did the sound server stop?)";
        return false;
    }

    // On the sound card's thread: no waiting, no allocation.
    static int callback(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo*,
                        PaStreamCallbackFlags flags, void* user) {
        auto* self = static_cast<PortAudioInput*>(user);
        if (flags & paInputOverflow) ++self->overruns_;
        if (!input) return paContinue;
        const size_t n = frames * static_cast<size_t>(self->format_.channels);
        if (!self->ring_.push(static_cast<const int16_t*>(input), n)) {
            ++self->overruns_;
            self->lost_ += static_cast<int64_t>(frames);
        }
        return paContinue;
    }
    static void finished(void* user) { static_cast<PortAudioInput*>(user)->ended_ = true; }

    PortAudioSession session_;
    // PortAudio's ALSA host reports a stream that fails (a server gone) on
    // standard error from its own thread, where nothing can catch it:
    // standard error goes nowhere while the stream runs, and the failure is
    // told by failure().
    std::optional<audio::LibraryNoiseGuard> quiet_;
    DeviceInfo device_;
    InputFormat format_;
    SampleRing<int16_t> ring_;
    std::vector<int16_t> buffer_;
    PaStream* stream_ = nullptr;
    std::atomic<bool> stop_{false}, ended_{false};
    std::atomic<int64_t> overruns_{0}, lost_{0};
    bool delivered_ = false;  // some samples have come
    std::string failure_;
};

}  // namespace

bool sound_input_built() { return true; }

std::vector<DeviceInfo> list_devices() {
    PortAudioSession session;
    session.check();
    return inputs();
}

std::unique_ptr<SoundInput> open_device(const std::string& device, double rate, int channels) {
    if (channels < 1) throw DeviceError("a capture takes at least one channel, not " + std::to_string(channels));
    if (!(rate >= audio::MIN_RATE && rate <= audio::MAX_RATE)) {
        char given[32];
        std::snprintf(given, sizeof given, "%g", rate);
        throw DeviceError(std::string("a capture at ") + given +
                          " samples a second cannot hold a tape signal (4,000 to 1,000,000 are taken)");
    }
    PortAudioSession session;
    session.check();
    return std::make_unique<PortAudioInput>(find_device(device), rate, channels);
}

}  // namespace tarnu::capture
