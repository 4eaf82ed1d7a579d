#include "tests/kit/convert_fixtures.hpp"

namespace tarnu::archive::test {

TapeFileResult tape_file(int number, double start_seconds, const std::vector<RecordSource>& sources, int count_first,
                         int count_second) {
    TapeFileResult f;
    f.number = number;
    f.start_seconds = start_seconds;
    f.start = static_cast<int64_t>(start_seconds * 44100);
    const int n = static_cast<int>(sources.size());
    f.count_first = count_first < 0 ? n : count_first;
    f.count_second = count_second < 0 ? f.count_first : count_second;
    f.records_used = n;
    for (int r = 0; r < n; ++r) {
        RecordResult rec;
        rec.number = r + 1;
        rec.source = sources[static_cast<size_t>(r)];
        rec.position = f.start + 40000 + r * 9000;
        if (rec.source != RecordSource::missing)
            for (size_t b = 0; b < 64; ++b) rec.data[b] = static_cast<uint8_t>(number * 31 + r * 7 + static_cast<int>(b));
        f.records.push_back(rec);
    }
    return f;
}

RecordingResult mixed_recording(const std::string& path) {
    using S = RecordSource;
    RecordingResult r;
    r.path = path;
    r.samples = 44100 * 200;
    r.seconds = 200;
    r.files.push_back(tape_file(1, 3.4, {S::first_copy, S::first_copy, S::first_copy}));
    r.files.push_back(tape_file(2, 61.0, {S::first_copy, S::second_copy, S::rebuilt, S::first_copy, S::first_copy}));
    r.files.push_back(tape_file(3, 95.7, {S::first_copy, S::first_copy, S::bad, S::first_copy, S::missing}));
    r.files.push_back(tape_file(4, 3725.2, {S::first_copy, S::first_copy, S::first_copy, S::first_copy, S::first_copy},
                                4, 5));
    r.files[1].records[3].copies_disagree = true;
    r.files[3].warnings.push_back("the header's two record counts differ");
    return r;
}

}  // namespace tarnu::archive::test
