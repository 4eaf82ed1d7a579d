#include "audio/output/wav_sink.hpp"

#include <algorithm>
#include <vector>

#include "wav/wav_write.hpp"

namespace tarnu::audio {

namespace {
constexpr uint64_t WAV_HEADER = 44;  // canonical_wav's header: the samples follow it
}  // namespace

std::string WavSink::open(const std::string& path, WriteRule rule) {
    samples_ = 0;
    std::string why = file_.open(path, rule);
    if (!why.empty()) return why;
    // The header with no samples yet; finish() puts the sizes in.
    const std::vector<uint8_t> header = canonical_wav({});
    return file_.write(header.data(), header.size());
}

std::string WavSink::write(const uint8_t* samples, size_t n) {
    // The data chunk's size is a 32-bit field.
    if (samples_ + n > 0xFFFFFFFFu - 36) {
        file_.abandon();
        return "the recording is too long for one WAV file (more than 27 hours)";
    }
    samples_ += n;
    return file_.write(samples, n);
}

std::string WavSink::write_over(uint64_t at, const uint8_t* samples, size_t n) {
    if (at >= samples_) return {};
    const auto count = static_cast<size_t>(std::min<uint64_t>(n, samples_ - at));
    return file_.write_at(static_cast<int64_t>(WAV_HEADER + at), samples, count);
}

std::string WavSink::finish() {
    std::vector<uint8_t> riff, data;
    append_le32(riff, static_cast<uint32_t>(36 + samples_));
    append_le32(data, static_cast<uint32_t>(samples_));
    std::string why = file_.write_at(4, riff.data(), 4);
    if (why.empty()) why = file_.write_at(40, data.data(), 4);
    if (why.empty()) why = file_.commit();
    return why;
}

}  // namespace tarnu::audio
