// make_seeds: writes the seed inputs of measure/fuzz/corpus/: headers for the header
// target, and short recordings for the conversion target, among them tape
// files made as short as the decoder allows (a leader just long enough for
// the level measurement), so that they fit the fuzzer's input size.
// For the file readers: small FIAD, TIFILES and disk image files of a
// program, and the program as raw data. For the preparation target: small
// recordings in other forms (WAV at a low rate, FLAC, AIFF) and TZX tape
// images (a short tape file as encode writes it, and one of every kind of
// block the player plays or steps over).
//   make_seeds FOLDER   (writes FOLDER/wav_header/*, FOLDER/conversion/*,
//                        FOLDER/file_header/*, FOLDER/prepare/*)
#include <sndfile.h>
#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <vector>

#include "formats/disk_image.hpp"
#include "formats/fiad_file.hpp"
#include "formats/tifiles.hpp"
#include "synth/tape_synth.hpp"
#include "synth/tzx_tape.hpp"
#include "wav/wav_write.hpp"

using namespace tarnu;

namespace {
void write(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::perror(path.c_str());
    if (f != nullptr) std::fclose(f);
}

std::vector<uint8_t> with_length(std::vector<uint8_t> wav, uint32_t length) {
    for (int i = 0; i < 4; ++i) wav[40 + static_cast<size_t>(i)] = static_cast<uint8_t>(length >> (8 * i));
    return wav;
}

// A tape file with a leader of 190 zero bytes (1,520 bit cells: enough for
// the 1,500 cells of the level measurement) and `records` records of `fill`.
std::vector<uint8_t> short_tape(int records, uint8_t fill) {
    std::vector<uint8_t> data(static_cast<size_t>(records) * synth::RECORD_SIZE, fill);
    synth::TapeImage img = synth::tape_image(data);
    img.bytes.erase(img.bytes.begin(), img.bytes.begin() + (synth::LEADER_BYTES - 190));
    synth::SignalWriter w;
    w.add_silence(0.01);
    w.add_bytes(img.bytes);
    w.add_silence(0.05);
    return canonical_wav(w.samples());
}
// A TZX image of every kind of block the player plays or steps over: tone,
// pulses, pure, turbo and standard data, direct and CSW recordings, a
// loop, a set level, a pause, texts and a group.
std::vector<uint8_t> tzx_of_every_block() {
    std::vector<uint8_t> b = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    const std::vector<uint8_t> blocks = {
        0x30, 2, 'h', 'i',                                          // text
        0x12, 0xE8, 0x03, 10, 0,                                    // tone: 10 pulses of 1,000
        0x13, 3, 0xF4, 0x01, 0, 0, 0xBC, 0x02,                      // pulses 500, 0, 700
        0x20, 5, 0,                                                 // pause 5 ms
        0x14, 0x2C, 0x01, 0x58, 0x02, 5, 0, 0, 2, 0, 0, 0xA5, 0xF0,  // pure data, 13 bits
        0x11, 0x90, 0x01, 100, 0, 120, 0, 0x2C, 0x01, 0x58, 0x02, 4, 0, 8, 2, 0, 1, 0, 0, 0x81,  // turbo
        0x10, 1, 0, 1, 0, 0xFF,                                     // standard speed
        0x24, 3, 0, 0x12, 0x20, 0x03, 2, 0, 0x25,                   // a loop of a tone
        0x2B, 1, 0, 0, 0, 1,                                        // set level high
        0x15, 200, 0, 2, 0, 6, 2, 0, 0, 0xE3, 0xA0,                 // direct recording
        0x18, 16, 0, 0, 0, 0, 0, 0x44, 0xAC, 0, 1, 2, 0, 0, 0, 10, 0, 20, 0, 0, 0,  // CSW, 2 pulses
        0x21, 1, 'g', 0x22,                                         // a group
    };
    b.insert(b.end(), blocks.begin(), blocks.end());
    return b;
}

// Every `step`-th sample of a canonical recording, as 16-bit samples.
std::vector<short> thinned(const std::vector<uint8_t>& wav, size_t step) {
    std::vector<short> out;
    for (size_t i = 44; i < wav.size(); i += step) out.push_back(static_cast<short>((wav[i] - 128) * 256));
    return out;
}

void write_sound(const std::string& path, const std::vector<short>& samples, int rate, int format) {
    SF_INFO info{};
    info.samplerate = rate;
    info.channels = 1;
    info.format = format;
    SNDFILE* s = sf_open(path.c_str(), SFM_WRITE, &info);
    if (s == nullptr) {
        std::fprintf(stderr, "%s: %s\n", path.c_str(), sf_strerror(nullptr));
        return;
    }
    // No PEAK chunk: it carries the time of writing, and the seeds stay the same.
    sf_command(s, SFC_SET_ADD_PEAK_CHUNK, nullptr, SF_FALSE);
    sf_write_short(s, samples.data(), static_cast<sf_count_t>(samples.size()));
    sf_close(s);
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_seeds FOLDER\n");
        return 2;
    }
    const std::string dir = argv[1];
    ::mkdir((dir + "/wav_header").c_str(), 0755);
    ::mkdir((dir + "/conversion").c_str(), 0755);
    const std::vector<uint8_t> header = canonical_wav(std::vector<uint8_t>(16, 128));
    write(dir + "/wav_header/canonical", header);
    write(dir + "/wav_header/truncated", std::vector<uint8_t>(header.begin(), header.begin() + 42));
    write(dir + "/wav_header/negative", with_length(header, 0x80000000u));
    write(dir + "/wav_header/minus-one", with_length(header, 0xFFFFFFFFu));

    write(dir + "/conversion/silence", canonical_wav(std::vector<uint8_t>(200, 128)));
    write(dir + "/conversion/claims-more", with_length(canonical_wav(std::vector<uint8_t>(100, 200)), 3000));
    // 16-bit stereo: the header says so, and the converter reads its bytes
    // as 8-bit samples all the same.
    std::vector<uint8_t> stereo = canonical_wav(std::vector<uint8_t>(400, 0x40));
    stereo[22] = 2;                // channels
    stereo[32] = 4;                // block align
    stereo[34] = 16;               // bits per sample
    write(dir + "/conversion/stereo16", stereo);
    write(dir + "/conversion/tape-0-records", short_tape(0, 0));
    write(dir + "/conversion/tape-1-record", short_tape(1, 0xA5));

    // 10 PRINT "HI" :: 20 END, as the TI saves it.
    ::mkdir((dir + "/file_header").c_str(), 0755);
    const std::vector<uint8_t> program = {0x00, 0x1B, 0x3F, 0xF5, 0x3F, 0xEE, 0x3F, 0xFF,  // header
                                          0x00, 0x14, 0x3F, 0xF7, 0x00, 0x0A, 0x3F, 0xFA,  // line table
                                          0x02, 0x8B, 0x00,                                // 20 END
                                          0x06, 0x9C, 0xC7, 0x02, 'H', 'I', 0x00};         // 10 PRINT "HI"
    write(dir + "/file_header/program.dat", program);
    write(dir + "/file_header/program.fiad", formats::fiad_file("PROG", program));
    write(dir + "/file_header/program.tfi", formats::tifiles_file("PROG", program));
    // A disk cut to its first 40 sectors (the reader takes the count from the
    // volume information block), so that it fits the fuzzer's input size.
    auto disk = formats::build_disk_image("SEED", {{"PROG", program}, {"MORE", std::vector<uint8_t>(300, 7)}}).bytes;
    disk.resize(40 * 256);
    disk[10] = 0;
    disk[11] = 40;
    write(dir + "/file_header/disk.dsk", disk);

    ::mkdir((dir + "/prepare").c_str(), 0755);
    const std::vector<uint8_t> tape = short_tape(0, 0);
    write_sound(dir + "/prepare/wav-u8-11k", thinned(tape, 4), 11025, SF_FORMAT_WAV | SF_FORMAT_PCM_U8);
    write_sound(dir + "/prepare/flac-16-11k", thinned(tape, 4), 11025, SF_FORMAT_FLAC | SF_FORMAT_PCM_16);
    write_sound(dir + "/prepare/aiff-16-8k", thinned(tape, 5), 8820, SF_FORMAT_AIFF | SF_FORMAT_PCM_16);
    write_sound(dir + "/prepare/wav-float-5k", thinned(tape, 8), 5512, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    synth::TapeImage one = synth::tape_image(std::vector<uint8_t>(synth::RECORD_SIZE, 0xA5));
    one.bytes.erase(one.bytes.begin(), one.bytes.begin() + (synth::LEADER_BYTES - 190));
    one.header_offset = 190;
    write(dir + "/prepare/tzx-1-record", synth::tzx_recording({one}, 1379.0, 0.05));
    write(dir + "/prepare/tzx-every-block", tzx_of_every_block());
    return 0;
}
