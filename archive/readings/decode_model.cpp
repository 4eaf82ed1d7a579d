#include "archive/readings/decode_model.hpp"

#include "display/console.hpp"
#include "wav/sample_source.hpp"

namespace tarnu::kit {

namespace {

// Answers the converter's questions in code and counts what it reports:
// the second count after a count mismatch, going on after two bad copies,
// and for every tape file its data (and, when asked for, the FIAD file the
// converter would write), kept here instead of written.
class Counting : public ConverterObserver {
public:
    Counting(DecodeReport& report, const Converter& conv, bool fiads) : report_(report), conv_(conv), fiads_(fiads) {}

    void record_copy(int, int copy, CopyVerdict verdict, int64_t) override {
        if (verdict == CopyVerdict::good) ++report_.records_good;
        if (copy == 1 && verdict == CopyVerdict::bad) ++report_.first_copy_bad;
    }
    std::optional<int> record_count(int, int second) override {
        ++report_.count_mismatch;
        return second;
    }
    std::optional<bool> go_on_after_two_bad(int) override {
        ++report_.both_bad;
        return true;
    }
    std::optional<SaveAnswer> save(int records) override {
        report_.files.emplace_back(conv_.FILEDAT.begin() + 1, conv_.FILEDAT.begin() + 1 + 64 * records);
        if (fiads_) report_.fiads.push_back(conv_.fiad_file("file" + std::to_string(report_.files.size())));
        report_.records += records;
        return SaveAnswer{SaveAnswer::Action::skip, {}};
    }

private:
    DecodeReport& report_;
    const Converter& conv_;
    bool fiads_;
};

}  // namespace

DecodeReport decode_samples(const std::vector<uint8_t>& samples, const Templates* templates,
                            const std::function<void(const CellView&, const Converter&)>& tap, bool with_fiads) {
    DecodeReport report;
    MemoryPresenter nobody;  // asked nothing: the observer answers
    Console console(nobody);
    auto conv = std::make_unique<Converter>(console);
    Converter& c = *conv;
    Counting counting(report, c, with_fiads);
    c.observer = &counting;
    c.settings.screen = false;
    c.settings.templates = templates ? *templates : DEFAULT_TEMPLATES;
    if (tap) c.cell_tap = [&](const CellView& cell) { tap(cell, c); };
    MemorySource source(samples);
    report.status = c.run_source(source, "tape.wav");
    return report;
}

}  // namespace tarnu::kit
