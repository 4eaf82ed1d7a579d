/*
 * Writes stretches of sound to WAV files through libsndfile, either copied from an existing
 * recording or block by block as samples arrive. Both ways open the file and write frames through
 * the same two helpers, which throw when the disk refuses. Reading trouble in a copy is returned
 * as text instead, so the frames already copied stay usable. A spool holds its file open between
 * writes until it is closed or destroyed.
 */
#include "archive/stream/section_file.hpp"

#include <sndfile.h>

#include <algorithm>
#include <stdexcept>
#include <vector>

#include "audio/input/audio_input.hpp"

namespace tarnu::archive {

namespace {

SNDFILE* open_for_writing(const std::string& path, double rate, int channels, int bits) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = channels;
    info.format = SF_FORMAT_WAV | (bits == 16 ? SF_FORMAT_PCM_16 : bits == 24 ? SF_FORMAT_PCM_24 : SF_FORMAT_FLOAT);
    SNDFILE* f = sf_open(path.c_str(), SFM_WRITE, &info);
    // With no handle to ask, the null argument fetches the library's error from the failed open.
    if (!f) throw std::runtime_error("cannot write " + path + ": " + sf_strerror(nullptr));
    // Floats are kept as they are; 16-bit values are written back exactly.
    sf_command(f, SFC_SET_NORM_FLOAT, nullptr, SF_TRUE);
    // Without clipping, a float beyond full scale could wrap round to the opposite sign in an
    // integer file.
    sf_command(f, SFC_SET_CLIPPING, nullptr, SF_TRUE);
    return f;
}

void write_all(SNDFILE* f, std::span<const float> interleaved, int channels, const std::string& path) {
    const auto frames = static_cast<sf_count_t>(interleaved.size() / static_cast<size_t>(channels));
    if (sf_writef_float(f, interleaved.data(), frames) != frames)
        throw std::runtime_error("cannot write " + path + ": " + sf_strerror(f));
}

}  // namespace

std::string copy_frames(const std::string& from_path, int64_t from, int64_t to, const std::string& to_path) {
    audio::SoundReader reader(from_path);
    const int channels = reader.info().channels;
    // 0 bits gives floats; 8 become 16, and 20 become 24.
    const int bits = reader.pcm_bits() == 0 ? 32 : reader.pcm_bits() <= 16 ? 16 : 24;
    SNDFILE* out = open_for_writing(to_path, reader.info().rate, channels, bits);
    std::string failure;
    try {
        std::vector<float> block(4096 * static_cast<size_t>(channels));
        try {
            reader.seek(from);
        } catch (const audio::AudioError& e) {
            failure = e.what();
        }
        for (int64_t at = from; at < to && failure.empty();) {
            // Copying 10000 frames asks for 4096, 4096 and then 1808, so nothing past `to` is
            // read.
            const auto want = static_cast<size_t>(std::min<int64_t>(4096, to - at));
            size_t got = 0;
            try {
                got = reader.read(block.data(), want);
            } catch (const audio::AudioError& e) {
                failure = e.what();
                break;
            }
            if (got == 0) break;
            write_all(out, {block.data(), got * static_cast<size_t>(channels)}, channels, to_path);
            at += static_cast<int64_t>(got);
        }
    } catch (...) {
        // The raw handle has no destructor, so it is closed here before the exception goes on.
        sf_close(out);
        throw;
    }
    if (sf_close(out) != 0) throw std::runtime_error("cannot write " + to_path);
    return failure;
}

Spool::Spool(const std::string& path, double rate, int channels, int bits)
    : path_(path), channels_(channels), file_(open_for_writing(path, rate, channels, bits)) {}

// A failed close goes unreported here; close() throws for it.
Spool::~Spool() {
    if (file_) sf_close(file_);
}

void Spool::write(std::span<const float> interleaved) {
    // After close() the samples are dropped silently.
    if (file_) write_all(file_, interleaved, channels_, path_);
}

void Spool::sync() {
    if (!file_) return;
    // A reader opened next reads the header's length: the frames so far
    // (written straight through to the file, which another reader sees).
    sf_command(file_, SFC_UPDATE_HEADER_NOW, nullptr, 0);
}

void Spool::close() {
    if (!file_) return;
    const int r = sf_close(file_);
    // Cleared before the throw, so the destructor can't close the handle twice.
    file_ = nullptr;
    if (r != 0) throw std::runtime_error("cannot write " + path_);
}

}  // namespace tarnu::archive
