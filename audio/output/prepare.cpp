#include "audio/output/prepare.hpp"

#include "audio/output/wav_sink.hpp"

namespace tarnu::audio {

Prepared prepare_recording(const std::string& path, int channel, const ConditionOptions& options,
                           const std::function<void(double)>& progress) {
    PrepareOptions o;
    o.channel = channel;
    o.condition = options;
    o.progress = progress;
    PreparedSamples p = prepare(path, o);
    Prepared out;
    static_cast<SourceInfo&>(out.input) = p.source;
    static_cast<ConditionStats&>(out.output) = p.stats;
    out.output.samples = std::move(p.samples);
    return out;
}

PreparedFile prepare_file(const std::string& in, const std::string& out, const PrepareOptions& options,
                          WriteRule rule) {
    PrepareOptions writing = options;
    writing.busy_reader = false;  // only writes the samples out
    CanonicalStream stream(in, writing);
    WavSink sink;
    if (std::string why = sink.open(out, rule); !why.empty()) throw OutputError(why);
    std::vector<uint8_t> block(1 << 16);
    while (const size_t n = stream.read(block.data(), block.size()))
        if (std::string why = sink.write(block.data(), n); !why.empty()) throw OutputError(why);
    PreparedFile result{stream.source(), stream.stats(), stream.samples_read()};
    if (result.stats.changes == 0) {
        sink.abandon();
        throw AudioError("no tape signal found");
    }
    if (std::string why = sink.finish(); !why.empty()) throw OutputError(why);
    return result;
}

}  // namespace tarnu::audio
