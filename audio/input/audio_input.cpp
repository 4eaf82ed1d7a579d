#include "audio/input/audio_input.hpp"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <memory>

#include "audio/input/channel.hpp"
#include "audio/input/ogg_check.hpp"
#include "audio/input/riff_check.hpp"
#include "audio/input/sound_file_errors.hpp"
#include "tzx/square_wave.hpp"
#include "wav/input_check.hpp"

namespace tarnu::audio {

namespace {

// The file as libsndfile sees it: its own bytes with the repair patches laid
// over them.
struct PatchedFile {
    int fd = -1;
    int64_t size = 0;
    int64_t pos = 0;
    std::vector<Patch> patches;

    ~PatchedFile() {
        if (fd >= 0) ::close(fd);
    }
    bool read_at(int64_t offset, uint8_t* out, size_t n) const {
        size_t done = 0;
        while (done < n) {
            const ssize_t got = ::pread(fd, out + done, n - done, static_cast<off_t>(offset) + static_cast<off_t>(done));
            if (got < 0 && errno == EINTR) continue;
            if (got <= 0) return false;
            done += static_cast<size_t>(got);
        }
        return true;
    }
    // libsndfile asks for a few kilobytes at a time: they come from a
    // larger piece read ahead, one system call for many of its reads.
    static constexpr size_t AHEAD = 256 * 1024;
    std::vector<uint8_t> ahead;
    int64_t ahead_at = 0;
    size_t ahead_len = 0;
    bool read_through(int64_t offset, uint8_t* out, size_t n) {
        if (n >= AHEAD / 2) return read_at(offset, out, n);
        if (offset < ahead_at || offset + static_cast<int64_t>(n) > ahead_at + static_cast<int64_t>(ahead_len)) {
            ahead.resize(AHEAD);
            ahead_at = offset;
            ahead_len = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(AHEAD), size - offset));
            if (!read_at(offset, ahead.data(), ahead_len)) {
                ahead_len = 0;
                return false;
            }
        }
        std::memcpy(out, ahead.data() + (offset - ahead_at), n);
        return true;
    }
    sf_count_t read(void* out, sf_count_t count) {
        const sf_count_t n = std::max<sf_count_t>(0, std::min<sf_count_t>(count, size - pos));
        if (n == 0) return 0;
        auto* bytes = static_cast<uint8_t*>(out);
        if (!read_through(pos, bytes, static_cast<size_t>(n))) return 0;
        for (const Patch& p : patches) {
            for (int k = 0; k < 4; ++k) {
                const int64_t at = p.offset + k;
                if (at >= pos && at < pos + n) bytes[at - pos] = static_cast<uint8_t>(p.value >> (8 * k));
            }
        }
        pos += n;
        return n;
    }
};

sf_count_t vio_length(void* user) { return static_cast<PatchedFile*>(user)->size; }
sf_count_t vio_seek(sf_count_t offset, int whence, void* user) {
    auto* f = static_cast<PatchedFile*>(user);
    sf_count_t to = offset;
    if (whence == SEEK_CUR) to = f->pos + offset;
    if (whence == SEEK_END) to = f->size + offset;
    if (to < 0) return -1;
    f->pos = to;
    return to;
}
sf_count_t vio_read(void* out, sf_count_t count, void* user) { return static_cast<PatchedFile*>(user)->read(out, count); }
sf_count_t vio_write(const void*, sf_count_t, void*) { return 0; }
sf_count_t vio_tell(void* user) { return static_cast<PatchedFile*>(user)->pos; }

struct SndCloser {
    void operator()(SNDFILE* s) const { sf_close(s); }
};

std::string describe_format(int format) {
    SF_FORMAT_INFO info{};
    std::string out = "audio";
    info.format = format & SF_FORMAT_TYPEMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) out = info.name;
    info = {};
    info.format = format & SF_FORMAT_SUBMASK;
    if (sf_command(nullptr, SFC_GET_FORMAT_INFO, &info, sizeof info) == 0 && info.name) out += std::string(", ") + info.name;
    return out;
}

bool is_mpeg(int format) {
    const int sub = format & SF_FORMAT_SUBMASK;
    return (format & SF_FORMAT_TYPEMASK) == SF_FORMAT_MPEG || sub == SF_FORMAT_MPEG_LAYER_I ||
           sub == SF_FORMAT_MPEG_LAYER_II || sub == SF_FORMAT_MPEG_LAYER_III;
}

}  // namespace

struct SoundReader::File {
    PatchedFile bytes;
    std::unique_ptr<SNDFILE, SndCloser> snd;
    // The MPEG decoder reports damaged frames on standard error by itself.
    bool noisy = false;
    // 8-, 16- and 24-bit PCM in WAV (little-endian): read as stored and
    // scaled here by a power of two, the same floats as libsndfile's own
    // scaling gives, without its copy through a buffer of its own. 0: any
    // other form, read by libsndfile as floats.
    int pcm_bytes = 0;
    std::vector<uint8_t> raw;
    // A TZX tape image, played as samples instead of read by libsndfile.
    std::unique_ptr<tzx::SquareWave> tape;
};

// `n` samples of `bytes` bytes each, little-endian (8-bit unsigned), as
// floats of full scale 1.
void pcm_to_float(const uint8_t* in, size_t n, int bytes, float* out) {
    switch (bytes) {
    case 1:
        for (size_t i = 0; i < n; ++i) out[i] = static_cast<float>(static_cast<int>(in[i]) - 128) * (1.0f / 128);
        break;
    case 2:
        for (size_t i = 0; i < n; ++i) {
            int16_t v;
            std::memcpy(&v, in + 2 * i, 2);
            out[i] = static_cast<float>(v) * (1.0f / 32768);
        }
        break;
    default:
        for (size_t i = 0; i < n; ++i) {
            const uint8_t* b = in + 3 * i;
            const auto v = static_cast<int32_t>(static_cast<uint32_t>(b[0]) << 8 | static_cast<uint32_t>(b[1]) << 16 |
                                                static_cast<uint32_t>(b[2]) << 24) >>
                           8;
            out[i] = static_cast<float>(v) * (1.0f / 8388608);
        }
    }
}

SoundReader::SoundReader(const std::string& path) : file_(std::make_unique<File>()) {
    PatchedFile& file = file_->bytes;
    try {
        InputFile in(path);
        file.size = in.size();
        file.fd = in.release();
    } catch (const InputError& e) {
        throw AudioError(e.what());
    }
    if (file.size == 0) throw AudioError("the file is empty");
    if (open_tzx()) return;

    PatchedFile* raw = &file;
    const RiffCheck riff =
        check_riff([raw](int64_t off, uint8_t* out, size_t n) { return raw->read_at(off, out, n); }, file.size);
    if (riff.is_wave && !riff.fatal.empty()) throw AudioError(riff.fatal);
    file.patches = riff.patches;
    file.size = riff.readable_size;
    if (const std::string why = ogg_header_problem(
            [raw](int64_t off, uint8_t* out, size_t n) { return raw->read_at(off, out, n); }, file.size);
        !why.empty())
        throw AudioError(why);

    SF_VIRTUAL_IO vio{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO sf{};
    {
        const LibraryNoiseGuard quiet;
        file_->snd.reset(sf_open_virtual(&vio, SFM_READ, &sf, &file));
    }
    if (!file_->snd) throw AudioError(open_failure(sf_error(nullptr), sf_strerror(nullptr)));
    file_->noisy = is_mpeg(sf.format);
    const int container = sf.format & SF_FORMAT_TYPEMASK, sub = sf.format & SF_FORMAT_SUBMASK;
    if ((container == SF_FORMAT_WAV || container == SF_FORMAT_WAVEX || container == SF_FORMAT_RF64) &&
        (sf.format & SF_FORMAT_ENDMASK) == SF_ENDIAN_FILE)
        file_->pcm_bytes = sub == SF_FORMAT_PCM_U8 ? 1 : sub == SF_FORMAT_PCM_16 ? 2 : sub == SF_FORMAT_PCM_24 ? 3 : 0;
    pcm_bits_ = sub == SF_FORMAT_PCM_U8 || sub == SF_FORMAT_PCM_S8 ? 8 : sub == SF_FORMAT_PCM_16 ? 16 : sub == SF_FORMAT_PCM_24 ? 24 : 0;
    if (sf.channels < 1 || sf.samplerate < 1) throw AudioError("no channels or no sample rate in the header");
    if (sf.samplerate < MIN_RATE || sf.samplerate > MAX_RATE)
        throw AudioError("its header gives a sample rate of " + std::to_string(sf.samplerate) +
                         " per second, which no tape recording has (4,000 to 1,000,000 are read)");
    info_.rate = sf.samplerate;
    info_.channels = sf.channels;
    info_.format = describe_format(sf.format);
    info_.repairs = riff.repairs;
    info_.notes = riff.notes;
    // libsndfile gives SF_COUNT_MAX for a length it is not told: a FLAC
    // whose header leaves it open (0), as a capture cut short leaves it.
    frames_hint_ = sf.frames == SF_COUNT_MAX ? 0 : std::max<sf_count_t>(0, sf.frames);
}

SoundReader::~SoundReader() = default;

// A TZX image is played at the converter's own rate, its pulses as a square
// wave: the chain then reads it as it reads any recording.
bool SoundReader::open_tzx() {
    PatchedFile& file = file_->bytes;
    uint8_t head[sizeof tzx::SIGNATURE] = {};
    if (file.size < static_cast<int64_t>(sizeof head) || !file.read_at(0, head, sizeof head) ||
        !tzx::has_signature(head, sizeof head))
        return false;
    if (file.size > static_cast<int64_t>(tzx::MOST_FILE_BYTES))
        throw AudioError("a TZX tape image of " + std::to_string(file.size >> 20) + " MB, larger than any tape (at most " +
                         std::to_string(tzx::MOST_FILE_BYTES >> 20) + " MB are read)");
    std::vector<uint8_t> bytes(static_cast<size_t>(file.size));
    if (!file.read_at(0, bytes.data(), bytes.size())) throw AudioError("the file could not be read to its end");
    try {
        file_->tape = std::make_unique<tzx::SquareWave>(std::move(bytes), TZX_RATE);
    } catch (const tzx::TzxError& e) {
        throw AudioError(std::string("a damaged TZX tape image: ") + e.what());
    }
    const tzx::Summary& s = file_->tape->summary();
    info_.rate = TZX_RATE;
    info_.channels = 1;
    info_.format = "TZX tape image, version " + std::to_string(s.major) + "." + (s.minor < 10 ? "0" : "") +
                   std::to_string(s.minor);
    frames_hint_ = file_->tape->frames();
    return true;
}

bool SoundReader::within_full_scale() const { return file_->pcm_bytes != 0 || file_->tape; }

size_t SoundReader::read(float* out, size_t max_frames) {
    if (file_->tape) {
        const size_t got = file_->tape->read(out, max_frames);
        frames_read_ += static_cast<int64_t>(got);
        return got;
    }
    sf_count_t got;
    if (const int bytes = file_->pcm_bytes) {
        const size_t frame = static_cast<size_t>(info_.channels) * static_cast<size_t>(bytes);
        file_->raw.resize(max_frames * frame);
        const sf_count_t read = sf_read_raw(file_->snd.get(), file_->raw.data(), static_cast<sf_count_t>(max_frames * frame));
        got = read > 0 ? read / static_cast<sf_count_t>(frame) : read;
        if (got > 0) pcm_to_float(file_->raw.data(), static_cast<size_t>(got) * static_cast<size_t>(info_.channels), bytes, out);
    } else {
        const LibraryNoiseGuard quiet(file_->noisy);
        got = sf_readf_float(file_->snd.get(), out, static_cast<sf_count_t>(max_frames));
    }
    if (got <= 0) {
        if (sf_error(file_->snd.get()) != SF_ERR_NO_ERROR)
            throw AudioError(read_failure(sf_strerror(file_->snd.get()), static_cast<double>(frames_read_) / info_.rate));
        return 0;
    }
    frames_read_ += got;
    return static_cast<size_t>(got);
}

void SoundReader::rewind() {
    frames_read_ = 0;
    if (file_->tape) {
        file_->tape->rewind();
        return;
    }
    const LibraryNoiseGuard quiet(file_->noisy);
    if (sf_seek(file_->snd.get(), 0, SEEK_SET) == 0) return;
    // Some decoders cannot seek back after damaged data: open it afresh.
    PatchedFile& file = file_->bytes;
    file.pos = 0;
    SF_VIRTUAL_IO vio{vio_length, vio_seek, vio_read, vio_write, vio_tell};
    SF_INFO sf{};
    file_->snd.reset(sf_open_virtual(&vio, SFM_READ, &sf, &file));
    if (!file_->snd) throw AudioError("cannot read the file a second time");
}

void SoundReader::seek(int64_t frame) {
    if (!file_->tape) {
        const LibraryNoiseGuard quiet(file_->noisy);
        if (frame >= 0 && sf_seek(file_->snd.get(), frame, SEEK_SET) == frame) {
            frames_read_ = frame;
            return;
        }
    }
    // A tape plays on from where it is when the frame lies ahead.
    if (!file_->tape || frame < frames_read_) rewind();
    std::vector<float> skip(4096 * static_cast<size_t>(info_.channels));
    while (frames_read_ < frame)
        if (read(skip.data(), static_cast<size_t>(std::min<int64_t>(4096, frame - frames_read_))) == 0) return;
}

Recording read_recording(const std::string& path, int channel, const std::function<void(double)>& progress) {
    SoundReader reader(path);
    if (channel > reader.info().channels)
        throw AudioError("has " + std::to_string(reader.info().channels) + " channel(s), channel " +
                         std::to_string(channel) + " asked for");
    Recording rec;
    static_cast<SourceInfo&>(rec) = reader.info();
    const double total = static_cast<double>(std::max<int64_t>(1, reader.frames_hint()));
    const bool two_passes = channel == 0 && rec.channels > 1;
    rec.channel = channel ? channel : strongest_channel(reader, [&](double f) {
        if (progress) progress(0.5 * f);
    });
    const double base = two_passes && progress ? 0.5 : 0.0;
    ChannelPick pick(rec.channels, rec.channel);
    const size_t frames = frames_per_read(rec.channels);
    std::vector<float> block(static_cast<size_t>(rec.channels) * frames);
    while (const size_t got = reader.read(block.data(), frames)) {
        pick.flow({block.data(), got * static_cast<size_t>(rec.channels)}, rec.samples);
        if (progress) progress(base + (1 - base) * std::min(1.0, static_cast<double>(rec.samples.size()) / total));
    }
    if (rec.samples.empty()) throw AudioError("holds no samples");
    return rec;
}

bool is_canonical_wav(const std::string& path) {
    std::vector<uint8_t> h;
    try {
        h = read_input_head(path, 44);
    } catch (const InputError&) {
        return false;
    }
    if (h.size() < 44) return false;
    auto u16 = [&](int at) { return h[at] | (h[at + 1] << 8); };
    auto u32 = [&](int at) { return static_cast<uint32_t>(u16(at)) | (static_cast<uint32_t>(u16(at + 2)) << 16); };
    return std::memcmp(h.data(), "RIFF", 4) == 0 && std::memcmp(h.data() + 8, "WAVEfmt ", 8) == 0 && u32(16) == 16 &&
           u16(20) == 1 && u16(22) == 1 && u32(24) == 44100 && u16(34) == 8 && std::memcmp(h.data() + 36, "data", 4) == 0;
}

}  // namespace tarnu::audio
