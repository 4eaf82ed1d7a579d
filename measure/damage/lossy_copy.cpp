#include "measure/damage/lossy_copy.hpp"

#include <sndfile.h>

#include <cmath>

#include <algorithm>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>

#include "audio/input/resample.hpp"

namespace tarnu::kit::degrade {

namespace {

// A file in memory for libsndfile's virtual I/O.
struct MemoryFile {
    std::vector<uint8_t> bytes;
    sf_count_t pos = 0;
};

sf_count_t mem_length(void* user) { return static_cast<sf_count_t>(static_cast<MemoryFile*>(user)->bytes.size()); }
sf_count_t mem_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t base = whence == SEEK_CUR ? f->pos : whence == SEEK_END ? mem_length(user) : 0;
    f->pos = std::max<sf_count_t>(0, base + offset);
    return f->pos;
}
sf_count_t mem_read(void* out, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const sf_count_t n = std::clamp<sf_count_t>(mem_length(user) - f->pos, 0, count);
    if (n > 0) std::memcpy(out, f->bytes.data() + f->pos, static_cast<size_t>(n));
    f->pos += n;
    return n;
}
sf_count_t mem_write(const void* in, sf_count_t count, void* user) {
    auto* f = static_cast<MemoryFile*>(user);
    const auto end = static_cast<size_t>(f->pos + count);
    if (f->bytes.size() < end) f->bytes.resize(end);
    std::memcpy(f->bytes.data() + f->pos, in, static_cast<size_t>(count));
    f->pos += count;
    return count;
}
sf_count_t mem_tell(void* user) { return static_cast<MemoryFile*>(user)->pos; }

SF_VIRTUAL_IO memory_io() { return {mem_length, mem_seek, mem_read, mem_write, mem_tell}; }

int format_of(Codec codec) {
    return codec == Codec::VorbisLowest ? SF_FORMAT_OGG | SF_FORMAT_VORBIS : SF_FORMAT_MPEG | SF_FORMAT_MPEG_LAYER_III;
}

struct Closer {
    void operator()(SNDFILE* f) const { sf_close(f); }
};

}  // namespace

const char* codec_name(Codec codec) {
    switch (codec) {
    case Codec::VorbisLowest: return "Ogg Vorbis";
    case Codec::Mp3At96k: return "MP3 at 96 kbit/s";
    case Codec::Mp3At32k: break;
    }
    return "MP3 at 32 kbit/s";
}

int mp3_kbits(Codec codec) {
    switch (codec) {
    case Codec::VorbisLowest: return 0;
    case Codec::Mp3At96k: return 96;
    case Codec::Mp3At32k: break;
    }
    return 32;
}

bool can_write(Codec codec) {
    SF_INFO info{};
    info.samplerate = 44100;
    info.channels = 1;
    info.format = format_of(codec);
    return sf_format_check(&info) != 0;
}

std::vector<uint8_t> encode(const std::vector<float>& x, Codec codec, double rate) {
    SF_INFO info{};
    info.samplerate = static_cast<int>(rate);
    info.channels = 1;
    info.format = format_of(codec);
    MemoryFile file;
    SF_VIRTUAL_IO io = memory_io();
    std::unique_ptr<SNDFILE, Closer> f(sf_open_virtual(&io, SFM_WRITE, &info, &file));
    if (!f) throw std::runtime_error(std::string("cannot write ") + codec_name(codec) + ": " + sf_strerror(nullptr));
    if (const int kbits = mp3_kbits(codec); kbits > 0) {
        // Constant bit rate; libsndfile maps the compression level 0..1
        // onto 320..32 kbit/s, and the encoder takes the step of MPEG's
        // rates at or below it: 0.775 falls on the 96 kbit/s step, 1 on 32.
        int mode = SF_BITRATE_MODE_CONSTANT;
        sf_command(f.get(), SFC_SET_BITRATE_MODE, &mode, sizeof mode);
        double level = kbits == 96 ? 0.775 : 1.0;
        sf_command(f.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    } else {
        double level = 1.0;  // the lowest quality
        sf_command(f.get(), SFC_SET_COMPRESSION_LEVEL, &level, sizeof level);
    }
    if (sf_write_float(f.get(), x.data(), static_cast<sf_count_t>(x.size())) != static_cast<sf_count_t>(x.size()))
        throw std::runtime_error(std::string("cannot encode ") + codec_name(codec) + ": " + sf_strerror(f.get()));
    f.reset();
    return std::move(file.bytes);
}

std::vector<float> decode(const std::vector<uint8_t>& bytes, size_t length, double rate) {
    MemoryFile file{bytes, 0};
    SF_VIRTUAL_IO io = memory_io();
    SF_INFO info{};
    std::unique_ptr<SNDFILE, Closer> f(sf_open_virtual(&io, SFM_READ, &info, &file));
    if (!f) throw std::runtime_error(std::string("cannot read the encoded copy: ") + sf_strerror(nullptr));
    if (info.channels != 1) throw std::runtime_error("the encoded copy is not mono");
    std::vector<float> out(length + 8192);
    size_t done = 0;
    while (done < out.size()) {
        const sf_count_t got = sf_read_float(f.get(), out.data() + done, static_cast<sf_count_t>(out.size() - done));
        if (got <= 0) break;
        done += static_cast<size_t>(got);
    }
    out.resize(done);
    // At a low bit rate the encoder may keep fewer samples a second than it
    // was given.
    if (info.samplerate > 0 && std::abs(info.samplerate - rate) > 0.5)
        out = audio::resample(out, static_cast<double>(info.samplerate), rate);
    out.resize(length);
    return out;
}

std::vector<float> round_trip(const std::vector<float>& x, Codec codec, double rate) {
    return decode(encode(x, codec, rate), x.size(), rate);
}

}  // namespace tarnu::kit::degrade
