#include "kit/encode.hpp"

#include <stdexcept>

#include "formats/disk_reader.hpp"
#include "formats/fiad_file.hpp"

#include "kit/wav_out.hpp"
#include "synth/tape_synth.hpp"
#include "synth/tzx_tape.hpp"
#include "wav/wav_write.hpp"

namespace tarnu::kit {

namespace {
// The inputs with each disk image replaced by its PROGRAM files, in the
// order of its index (files of other types have no place on a tape).
std::vector<EncodeInput> with_disks_opened(const std::vector<EncodeInput>& inputs, const EncodeOptions& options,
                                           std::vector<std::string>* notes) {
    std::vector<EncodeInput> out;
    for (const auto& in : inputs) {
        const auto disk = options.form ? std::nullopt : formats::read_disk_image(in.bytes);
        if (!disk) {
            out.push_back(in);
            continue;
        }
        for (const auto& e : disk->files) {
            const std::string path = in.path + ":" + e.name;
            if (!e.problem.empty()) throw std::runtime_error(path + ": " + e.problem);
            if (!(e.flags & 0x01)) {
                if (notes) notes->push_back(path + ": a " + e.type + " file, not a PROGRAM: left off the tape");
                continue;
            }
            // As a FIAD file, so that it is read like any other.
            out.push_back({path, formats::fiad_file(e.name, e.data)});
        }
    }
    return out;
}
}  // namespace

std::vector<uint8_t> taken_data(std::span<const uint8_t> bytes, const std::optional<FileForm>& asked) {
    const FileForm form = formats::form_to_take(bytes, asked);
    try {
        return formats::tape_data(bytes, form);
    } catch (const std::runtime_error& e) {
        throw std::runtime_error(std::string(e.what()) + " (--format raw takes the whole file as data)");
    }
}

std::vector<uint8_t> encode(const std::vector<EncodeInput>& inputs, const EncodeOptions& options,
                            std::vector<std::string>* notes) {
    std::vector<std::vector<uint8_t>> files;
    for (const auto& in : with_disks_opened(inputs, options, notes)) {
        std::vector<uint8_t> data;
        try {
            data = taken_data(in.bytes, options.form);
        } catch (const std::runtime_error& e) {
            throw std::runtime_error(in.path + ": " + e.what());
        }
        if (data.size() > 255 * 64)
            throw std::runtime_error(in.path + ": " + std::to_string(data.size()) +
                                     " bytes do not fit one tape file (at most 255 records of 64 bytes, 16,320 bytes)");
        files.push_back(std::move(data));
    }
    if (options.tzx) {
        std::vector<synth::TapeImage> images;
        for (const auto& f : files) images.push_back(synth::tape_image(f));
        return synth::tzx_recording(images, synth::SignalOptions{}.bits_per_second, options.gap_seconds);
    }
    synth::SignalOptions opt;
    opt.sample_rate = options.rate;
    opt.shape = options.square ? synth::Shape::Square : synth::Shape::Canonical;
    // The spike keeps its duration in time at any rate.
    opt.decay_samples *= options.rate / 44100.0;
    opt.keep_deviations = true;
    synth::SignalWriter w(opt);
    w.add_silence(0.5);
    for (const auto& f : files) {
        w.add_bytes(synth::tape_image(f).bytes);
        w.add_silence(options.gap_seconds);
    }
    if (options.bits == 8) return canonical_wav(w.samples(), options.rate);
    return wav_from_deviations(w.deviations(), options.rate, options.bits);
}

}  // namespace tarnu::kit
