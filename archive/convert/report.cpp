#include "archive/convert/report.hpp"

#include "archive/arbiter/recording_map.hpp"
#include "archive/convert/note_groups.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace tarnu::archive {

namespace {
// A recording whose reading the stop cut short: what was read is no
// finding (its tape files would seem to end where the stop came).
constexpr const char* INTERRUPTED = "interrupted: its reading was cut short, so nothing of it is kept and nothing written";

std::string number_list(const std::vector<int>& numbers) {
    std::string s;
    for (size_t i = 0; i < numbers.size(); ++i) s += (i ? ", " : "") + std::to_string(numbers[i]);
    return s;
}

std::vector<int> records_with(const TapeFileResult& f, RecordSource source) {
    std::vector<int> n;
    for (const auto& r : f.records)
        if (r.source == source) n.push_back(r.number);
    return n;
}

std::string tape_file(const TapeFileResult& f) {
    return (f.channel > 0 ? "channel " + std::to_string(f.channel) + " " : "") + "tape file " + std::to_string(f.number);
}

bool counts_differ(const TapeFileResult& f) { return f.count_first != f.count_second; }

std::string announced(const TapeFileResult& f) {
    return counts_differ(f) ? std::to_string(f.count_first) + "/" + std::to_string(f.count_second)
                            : std::to_string(f.count_first);
}

std::string pad_left(const std::string& s, size_t width) {
    return s.size() >= width ? s : std::string(width - s.size(), ' ') + s;
}

std::string format_double(double v) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.3f", std::isfinite(v) ? v : 0.0);
    return buf;
}

// A JSON string: quotes, backslashes and control characters escaped; bytes
// that are not UTF-8 (a file name can hold any) replaced by U+FFFD.
std::string json_string(const std::string& s) {
    std::string out = "\"";
    for (size_t i = 0; i < s.size();) {
        const auto c = static_cast<unsigned char>(s[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20 || c == 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\u%04x", c);
            out += buf;
            ++i;
        } else if (c < 0x80) {
            out += static_cast<char>(c);
            ++i;
        } else {
            const size_t len = c >= 0xF0 && c < 0xF5 ? 4 : c >= 0xE0 ? 3 : c >= 0xC2 && c < 0xE0 ? 2 : 0;
            bool valid = len != 0 && i + len <= s.size();
            for (size_t k = 1; valid && k < len; ++k) valid = (static_cast<unsigned char>(s[i + k]) & 0xC0) == 0x80;
            if (valid && len == 3) {
                const auto c1 = static_cast<unsigned char>(s[i + 1]);
                valid = !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 >= 0xA0);  // overlong, surrogates
            }
            if (valid && len == 4) {
                const auto c1 = static_cast<unsigned char>(s[i + 1]);
                valid = !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 >= 0x90);
            }
            if (valid) {
                out.append(s, i, len);
                i += len;
            } else {
                out += "\\ufffd";
                ++i;
            }
        }
    }
    return out + "\"";
}

std::string json_ints(const std::vector<int>& v) { return "[" + number_list(v) + "]"; }

std::string json_strings(const std::vector<std::string>& v) {
    std::string s = "[";
    for (size_t i = 0; i < v.size(); ++i) s += (i ? ", " : "") + json_string(v[i]);
    return s + "]";
}

std::string json_bool(bool b) { return b ? "true" : "false"; }

const char* level_key(Evidence e) {
    switch (e) {
        case Evidence::agree: return "agree";
        case Evidence::one_copy: return "one_copy";
        case Evidence::rebuilt: return "rebuilt";
        case Evidence::conflict: return "conflict";
        case Evidence::bad: return "bad";
    }
    return "bad";
}

std::vector<int> records_at(const TapeFileResult& f, Evidence level) {
    std::vector<int> n;
    for (const auto& r : f.records)
        if (r.evidence() == level) n.push_back(r.number);
    return n;
}

std::string evidence_json(const RecordCounts& c) {
    return "{\"agree\": " + std::to_string(c.agree) + ", \"one_copy\": " + std::to_string(c.one_copy) +
           ", \"rebuilt\": " + std::to_string(c.rebuilt_level) + ", \"conflict\": " + std::to_string(c.conflict) +
           ", \"bad\": " + std::to_string(c.bad_level) + "}";
}

const char* source_name(RecordSource s) {
    switch (s) {
        case RecordSource::first_copy: return "first_copy";
        case RecordSource::second_copy: return "second_copy";
        case RecordSource::rebuilt: return "rebuilt";
        case RecordSource::bad: return "bad";
        case RecordSource::missing: return "missing";
    }
    return "missing";
}

// mm:ss.s, as a deck's counter is cued by.
std::string cue_time(double seconds) {
    const double t = std::isfinite(seconds) && seconds > 0 ? std::round(seconds * 10) / 10 : 0;
    const int minutes = static_cast<int>(t / 60);
    char buf[32];
    std::snprintf(buf, sizeof buf, "%02d:%04.1f", minutes, t - 60.0 * minutes);
    return buf;
}

// Each take's stretch to record again, in seconds of that take (only the
// take where it is not known).
std::string again_json(const RecordResult& r) {
    std::string s = "[";
    for (size_t t = 0; t < r.record_again.size(); ++t) {
        const auto [from, to] = r.record_again[t];
        s += std::string(t ? ", " : "") + "{\"take\": " + std::to_string(t + 1);
        if (to > from) s += ", \"from_seconds\": " + format_double(from) + ", \"to_seconds\": " + format_double(to);
        s += "}";
    }
    return s + "]";
}

// Each record: its number and level; the take, the reading, the note and
// the stretch to record again only where there is one. How it was obtained
// is the file's record_sources, not said twice.
std::string records_json(const TapeFileResult& f) {
    std::string s = "[";
    for (size_t i = 0; i < f.records.size(); ++i) {
        const RecordResult& r = f.records[i];
        s += std::string(i ? ", " : "") + "{\"record\": " + std::to_string(r.number) + ", \"level\": " +
             json_string(level_key(r.evidence()));
        if (r.take > 0) s += ", \"take\": " + std::to_string(r.take);
        if (!r.reading.empty()) s += ", \"reading\": " + json_string(r.reading);
        if (!r.note.empty()) s += ", \"note\": " + json_string(r.note);
        if (!r.record_again.empty()) s += ", \"record_again\": " + again_json(r);
        s += "}";
    }
    return s + "]";
}

std::string tape_file_json(const TapeFileResult& f, int channel) {
    const RecordCounts c = counts_of(f);
    std::string s = "{";
    s += "\"number\": " + std::to_string(f.number);
    s += ", \"channel\": " + std::to_string(f.channel > 0 ? f.channel : channel);
    s += ", \"headerless\": " + json_bool(f.headerless);
    s += ", \"start\": " + json_string(minutes_seconds(f.start_seconds));
    s += ", \"start_seconds\": " + format_double(f.start_seconds);
    s += ", \"announced\": [" + std::to_string(f.count_first) + ", " + std::to_string(f.count_second) + "]";
    s += ", \"records_used\": " + std::to_string(f.records_used);
    s += ", \"first_copy\": " + std::to_string(c.first);
    s += ", \"second_copy\": " + std::to_string(c.second);
    s += ", \"rebuilt\": " + std::to_string(c.rebuilt);
    s += ", \"bad\": " + std::to_string(c.bad);
    s += ", \"second_copy_records\": " + json_ints(records_with(f, RecordSource::second_copy));
    s += ", \"rebuilt_records\": " + json_ints(records_with(f, RecordSource::rebuilt));
    s += ", \"bad_records\": " + json_ints(records_with(f, RecordSource::bad));
    s += ", \"missing_records\": " + json_ints(records_with(f, RecordSource::missing));
    std::vector<int> disagree;
    for (const auto& r : f.records)
        if (r.copies_disagree) disagree.push_back(r.number);
    s += ", \"copies_disagree\": " + json_ints(disagree);
    std::vector<std::string> sources;
    for (const auto& r : f.records) sources.push_back(source_name(r.source));
    s += ", \"record_sources\": " + json_strings(sources);
    std::vector<std::string> levels;
    for (const auto& r : f.records) levels.push_back(level_key(r.evidence()));
    s += ", \"evidence\": " + evidence_json(c);
    s += ", \"record_levels\": " + json_strings(levels);
    s += ", \"conflict_records\": " + json_ints(records_at(f, Evidence::conflict));
    std::string doubts = "[";
    for (const auto& r : f.records)
        if (!r.doubt.empty())
            doubts += std::string(doubts.size() > 1 ? ", " : "") + "{\"record\": " + std::to_string(r.number) +
                      ", \"why\": " + json_string(r.doubt) + "}";
    s += ", \"doubts\": " + doubts + "]";
    s += ", \"count_in_doubt\": " + json_bool(f.count_in_doubt);
    s += ", \"readings\": " + json_strings(f.readings);
    s += ", \"complete\": " + json_bool(f.complete());
    s += ", \"cut_off\": " + json_bool(f.cut_off);
    s += ", \"ti_name\": " + json_string(f.ti_name);
    s += ", \"output\": " + (f.output_name.empty() ? std::string("null") : json_string(f.output_name));
    s += ", \"warnings\": " + json_strings(f.warnings);
    s += ", \"records\": " + records_json(f);
    return s + "}";
}

// The map, one stretch an object on one line.
std::string map_json(const std::vector<MapStretch>& map) {
    std::string s = "[";
    for (size_t i = 0; i < map.size(); ++i) {
        const MapStretch& m = map[i];
        s += std::string(i ? ",\n        " : "\n        ") + "{\"kind\": " + json_string(stretch_kind_name(m.kind)) +
             ", \"channel\": " + std::to_string(m.channel) + ", \"from\": " + std::to_string(m.from) +
             ", \"to\": " + std::to_string(m.to) + ", \"from_seconds\": " + format_double(m.from / 44100.0) +
             ", \"to_seconds\": " + format_double(m.to / 44100.0);
        if (m.tape_file > 0) s += ", \"tape_file\": " + std::to_string(m.tape_file);
        if (m.kind == StretchKind::blocks) s += ", \"settled\": " + json_bool(m.settled);
        s += "}";
    }
    return s + (map.empty() ? "]" : "\n      ]");
}

std::string recording_json(const RecordingOutcome& o) {
    const RecordingResult& r = o.result;
    std::string s = "    {";
    s += "\"recording\": " + json_string(r.path);
    s += ", \"folder\": " + json_string(o.folder);
    s += ", \"error\": " + (r.error.empty() || o.interrupted ? std::string("null") : json_string(r.error));
    s += ", \"interrupted\": " + json_bool(o.interrupted);
    s += ", \"seconds\": " + format_double(r.seconds);
    s += ", \"samples\": " + std::to_string(r.samples);
    s += ", \"channels\": " + std::to_string(r.channels) + ", \"channel\": " + std::to_string(r.channel);
    s += ", \"unread_channels\": " + json_ints(r.unread_signals);
    s += ", \"unaccounted_seconds\": " + format_double(unaccounted_seconds(r));
    s += ", \"map_picture\": " + (o.map_name.empty() ? std::string("null") : json_string(o.map_name));
    s += ", \"problems\": " + json_strings(problems_of(o));
    s += ", \"notes\": " + json_strings(notes_of(o));
    s += ", \"takes\": [";
    for (size_t t = 0; t < r.takes.size(); ++t)
        s += std::string(t ? ", " : "") + "{\"take\": " + std::to_string(t + 1) + ", \"recording\": " +
             json_string(r.takes[t].path) + ", \"seconds\": " + format_double(r.takes[t].seconds) +
             ", \"alone\": " + std::to_string(r.takes[t].alone) + ", \"error\": " +
             (r.takes[t].error.empty() ? std::string("null") : json_string(r.takes[t].error)) + "}";
    s += "]";
    s += ",\n      \"map\": " + map_json(r.map);
    s += ",\n      \"tape_files\": [";
    for (size_t i = 0; i < r.files.size(); ++i) s += std::string(i ? "," : "") + "\n        " + tape_file_json(r.files[i], r.channel);
    s += r.files.empty() ? "]}" : "\n      ]}";
    return s;
}

}  // namespace

RecordCounts counts_of(const TapeFileResult& file) {
    RecordCounts c;
    for (const auto& r : file.records) {
        switch (r.source) {
            case RecordSource::first_copy: ++c.first; break;
            case RecordSource::second_copy: ++c.second; break;
            case RecordSource::rebuilt: ++c.rebuilt; break;
            case RecordSource::bad:
            case RecordSource::missing: ++c.bad; break;
        }
        switch (r.evidence()) {
            case Evidence::agree: ++c.agree; break;
            case Evidence::one_copy: ++c.one_copy; break;
            case Evidence::rebuilt: ++c.rebuilt_level; break;
            case Evidence::conflict: ++c.conflict; break;
            case Evidence::bad: ++c.bad_level; break;
        }
    }
    // Records the header announces that were never reached count as bad too.
    if (static_cast<int>(file.records.size()) < file.records_used) {
        c.bad += file.records_used - static_cast<int>(file.records.size());
        c.bad_level += file.records_used - static_cast<int>(file.records.size());
    }
    return c;
}

std::string minutes_seconds(double seconds) {
    const long total = std::isfinite(seconds) && seconds > 0 ? static_cast<long>(seconds) : 0;
    char buf[32];
    std::snprintf(buf, sizeof buf, "%ld:%02ld", total / 60, total % 60);
    return buf;
}

double unaccounted_seconds(const RecordingResult& r) {
    int64_t n = 0;
    for (const MapStretch& s : unaccounted_signal(r.map)) n += s.to - s.from;
    return static_cast<double>(n) / 44100.0;
}

std::string signal_line(const RecordingResult& r) {
    const auto unread = unaccounted_signal(r.map);
    if (unread.empty()) return "tape signal: all of it in tape files";
    char amount[32];
    std::snprintf(amount, sizeof amount, "%.1f", unaccounted_seconds(r));
    std::string where;
    for (size_t i = 0; i < unread.size(); ++i) {
        if (i == 8) {
            where += ", and " + std::to_string(unread.size() - i) + " more";
            break;
        }
        where += std::string(i ? ", " : "") + cue_time(unread[i].from / 44100.0) + "-" + cue_time(unread[i].to / 44100.0) +
                 (r.channels > 1 ? " (channel " + std::to_string(unread[i].channel) + ")" : "");
    }
    return "tape signal: " + std::string(amount) + " s that no tape file takes up, at " + where;
}

std::vector<std::string> problems_of(const RecordingOutcome& o) {
    std::vector<std::string> p;
    if (o.interrupted) p.push_back(INTERRUPTED);
    else if (!o.result.error.empty())
        p.push_back(o.result.takes.empty() ? "cannot be read: " + o.result.error : o.result.error);
    else if (o.result.files.empty()) p.push_back("no tape file found");
    // A take left out of its merge (unreadable, or of another tape).
    if (o.result.error.empty())
        for (size_t t = 0; t < o.result.takes.size(); ++t)
            if (!o.result.takes[t].error.empty())
                p.push_back("take " + std::to_string(t + 1) + " (" + o.result.takes[t].path + ") " + o.result.takes[t].error);
    for (const auto& f : o.result.files) {
        if (f.complete()) continue;
        std::string line = tape_file(f) + " incomplete:";
        const auto bad = records_with(f, RecordSource::bad);
        const auto missing = records_with(f, RecordSource::missing);
        const char* sep = " ";
        if (!bad.empty()) {
            line += sep + records_text(bad) + " bad (no good copy)";
            sep = "; ";
        }
        if (!missing.empty()) {
            line += sep + records_text(missing) + " not found";
            sep = "; ";
        }
        const auto conflict = records_at(f, Evidence::conflict);
        if (!conflict.empty()) {
            line += sep + records_text(conflict) + " in conflict (candidates that pass their checksum differ)";
            sep = "; ";
        }
        std::vector<int> doubtful;
        for (const auto& r : f.records)
            if (r.evidence() == Evidence::bad && r.source != RecordSource::bad && r.source != RecordSource::missing)
                doubtful.push_back(r.number);
        if (!doubtful.empty()) {
            line += sep + records_text(doubtful) + " not backed by the other copy";
            sep = "; ";
        }
        if (f.count_in_doubt) {
            line += sep + std::string("the record count is in doubt");
            sep = "; ";
        }
        const int reached = static_cast<int>(f.records.size());
        if (reached < f.records_used) {
            line += sep + std::string("records ") + std::to_string(reached + 1) + " to " +
                    std::to_string(f.records_used) + " never reached";
            sep = "; ";
        }
        if (f.cut_off) line += sep + std::string("the recording ends before the tape file does");
        p.push_back(line);
    }
    if (o.readable() && !unaccounted_signal(o.result.map).empty()) p.push_back(signal_line(o.result));
    for (const auto& w : o.write_problems) p.push_back(w);
    return p;
}

std::vector<std::string> notes_of(const RecordingOutcome& o) {
    std::vector<std::string> n = o.result.source_notes;
    for (int c : o.result.unread_signals)
        n.push_back("warning: channel " + std::to_string(c) + " carries a tape signal of its own that was not read (channel " +
                    std::to_string(o.result.channel) + " was; --channel " + std::to_string(c) + " reads the other)");
    for (const auto& note : o.result.notes) n.push_back(note);
    for (const auto& f : o.result.files) {
        const auto second = records_with(f, RecordSource::second_copy);
        const auto rebuilt = records_with(f, RecordSource::rebuilt);
        std::string how;
        if (!second.empty()) how = records_text(second) + " from the second copy";
        if (!rebuilt.empty()) how += (how.empty() ? "" : "; ") + records_text(rebuilt) + " rebuilt from both copies";
        if (!how.empty()) n.push_back(tape_file(f) + ": " + how);
        std::vector<int> disagree;
        for (const auto& r : f.records)
            if (r.copies_disagree) disagree.push_back(r.number);
        if (!disagree.empty())
            n.push_back(tape_file(f) + ": " + records_text(disagree) +
                        ": both copies pass their checksum but differ; the first is written, not settled");
        // Each kind once, with the records or places it concerns.
        for (const auto& w : grouped_warnings(f.warnings)) n.push_back(tape_file(f) + ": " + w);
        std::vector<RecordRemark> doubts, notes;
        for (const auto& r : f.records) {
            if (!r.doubt.empty()) doubts.push_back({r.number, r.doubt});
            if (!r.note.empty()) notes.push_back({r.number, r.note});
        }
        for (const auto& d : grouped_remarks(doubts)) n.push_back(tape_file(f) + ": " + d);
        for (const auto& d : grouped_remarks(notes)) n.push_back(tape_file(f) + ": " + d);
    }
    return n;
}

namespace {
// A record's level in the runs, with the copy a single good copy came from.
std::string run_word(const RecordResult& r) {
    const Evidence e = r.evidence();
    if (r.source == RecordSource::missing) return "missing";
    if (e == Evidence::one_copy || (e == Evidence::bad && r.source != RecordSource::bad))
        return std::string(level_name(e)) + (r.source == RecordSource::second_copy ? " (second)" : r.source == RecordSource::first_copy ? " (first)" : "");
    return level_name(e);
}
}  // namespace

const char* level_name(Evidence level) {
    switch (level) {
        case Evidence::agree: return "agree";
        case Evidence::one_copy: return "one copy";
        case Evidence::rebuilt: return "rebuilt";
        case Evidence::conflict: return "conflict";
        case Evidence::bad: return "bad";
    }
    return "bad";
}

std::string record_runs(const TapeFileResult& f) {
    std::string s;
    for (size_t i = 0; i < f.records.size();) {
        size_t j = i;
        while (j + 1 < f.records.size() && run_word(f.records[j + 1]) == run_word(f.records[i])) ++j;
        const std::string span = i == j ? std::to_string(f.records[i].number)
                                        : std::to_string(f.records[i].number) + "-" + std::to_string(f.records[j].number);
        const std::string what = run_word(f.records[i]);
        s += (s.empty() ? (i == j ? "record " : "records ") : ", ") + span + " " + what;
        i = j + 1;
    }
    return s.empty() ? "no records" : s;
}

namespace {
// The stretches to record again, one line for each run of records in a row
// that are not settled, each take's stretch from the first one's start to
// the last one's end.
std::string again_lines(const TapeFileResult& f, bool takes) {
    std::string s;
    for (size_t i = 0; i < f.records.size();) {
        if (f.records[i].record_again.empty()) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j + 1 < f.records.size() && f.records[j + 1].number == f.records[j].number + 1 &&
               f.records[j + 1].record_again.size() == f.records[i].record_again.size())
            ++j;
        std::string where;
        for (size_t t = 0; t < f.records[i].record_again.size(); ++t) {
            double from = 0, to = 0;
            for (size_t k = i; k <= j; ++k) {
                const auto [a, b] = f.records[k].record_again[t];
                if (!(b > a)) continue;
                from = to > from ? std::min(from, a) : a;
                to = std::max(to, b);
            }
            if (!(to > from)) continue;
            where += std::string(where.empty() ? "" : ", ") + (takes ? "take " + std::to_string(t + 1) + " " : "") +
                     cue_time(from) + "-" + cue_time(to);
        }
        const std::string which = i == j ? "record " + std::to_string(f.records[i].number)
                                         : "records " + std::to_string(f.records[i].number) + "-" +
                                               std::to_string(f.records[j].number);
        if (!where.empty()) s += "  record again: " + tape_file(f) + " " + which + ": " + where + "\n";
        i = j + 1;
    }
    return s;
}
}  // namespace

namespace {
// Why a record is not settled, in the words of the problems line when the
// engine gave no reason of its own; empty for a settled one.
std::string unsettled_why(const RecordResult& r) {
    const Evidence e = r.evidence();
    if (e != Evidence::bad && e != Evidence::conflict) return {};
    if (!r.doubt.empty()) return r.doubt;
    if (e == Evidence::conflict) return "candidates that pass their checksum differ";
    if (r.source == RecordSource::bad) return "no good copy";
    if (r.source == RecordSource::missing) return "not found";
    return "not backed by the other copy";
}

// The recording's channels carry programs of their own, each read.
bool two_programs(const RecordingResult& r) {
    return std::any_of(r.files.begin(), r.files.end(), [](const TapeFileResult& f) { return f.channel > 0; });
}
}  // namespace

std::string recording_table(const RecordingOutcome& o, bool every_record) {
    const RecordingResult& r = o.result;
    std::string s = printable(r.path);
    if (!o.readable()) return s + ": " + printable(problems_of(o).front()) + "\n";
    // A recording cut short has no length or tape files to give: its reading never ended.
    if (o.interrupted)
        s += " -> " + printable(o.folder) + "/ (interrupted)\n";
    else
        s += " -> " + printable(o.folder) + "/ (" + minutes_seconds(r.seconds) + ", " + std::to_string(r.files.size()) +
             (r.files.size() == 1 ? " tape file" : " tape files") +
             (r.channels > 1 && !two_programs(r) ? ", channel " + std::to_string(r.channel) + " of " + std::to_string(r.channels) : "") +
             (two_programs(r) ? ", a program on each of " + std::to_string(r.channels) + " channels" : "") + ")\n";
    if (!r.files.empty()) {
        s += "  file  start  announced  agree  one copy  rebuilt  conflict  bad  output\n";
        for (const auto& f : r.files) {
            const RecordCounts c = counts_of(f);
            const std::string number = (f.channel > 0 ? "ch" + std::to_string(f.channel) + ":" : "") + std::to_string(f.number);
            s += "  " + pad_left(number, 4) + "  " + pad_left(minutes_seconds(f.start_seconds), 5) +
                 "  " + pad_left(announced(f), 9) + "  " + pad_left(std::to_string(c.agree), 5) + "  " +
                 pad_left(std::to_string(c.one_copy), 8) + "  " + pad_left(std::to_string(c.rebuilt_level), 7) + "  " +
                 pad_left(std::to_string(c.conflict), 8) + "  " + pad_left(std::to_string(c.bad_level), 3) + "  " +
                 (f.output_name.empty() ? std::string("(not written)") : printable(f.output_name)) + "\n";
        }
    }
    for (size_t t = 0; t < r.takes.size(); ++t)
        s += "  take " + std::to_string(t + 1) + ": " + printable(r.takes[t].path) +
             (r.takes[t].error.empty() ? " (" + minutes_seconds(r.takes[t].seconds) + "), " +
                                             std::to_string(r.takes[t].alone) +
                                             (r.takes[t].alone == 1 ? " record" : " records") + " no other take gave"
                                       : std::string(": left out of the merge")) +
             "\n";
    if (every_record)
        for (const auto& f : r.files) {
            s += "  " + tape_file(f) + ": " + record_runs(f) + "\n";
            for (const auto& rec : f.records) {
                // A record not settled is listed too, with why.
                const std::string why = unsettled_why(rec);
                if (rec.take > 0 || !rec.reading.empty() || !why.empty())
                    s += "    record " + std::to_string(rec.number) + ": " + level_name(rec.evidence()) +
                         (rec.take > 0 ? ", take " + std::to_string(rec.take) : "") +
                         (rec.source == RecordSource::first_copy    ? ", first copy"
                          : rec.source == RecordSource::second_copy ? ", second copy"
                                                                    : "") +
                         (rec.reading.empty() ? "" : ", " + printable(rec.reading)) +
                         (why.empty() ? "" : ": " + printable(why)) + "\n";
            }
        }
    for (const auto& f : r.files) s += again_lines(f, !r.takes.empty());
    // The one line on the tape signal: among the problems when some is left over.
    if (unaccounted_signal(r.map).empty() && !r.map.empty()) s += "  " + signal_line(r) + "\n";
    for (const auto& p : problems_of(o)) s += "  " + printable(p) + "\n";
    for (const auto& n : notes_of(o))
        s += (n.rfind("warning: ", 0) == 0 ? "  " : "  note: ") + printable(n) + "\n";
    return s;
}

namespace {
// Takes of which some could be read, not merged: they hold other tapes.
bool not_merged(const RecordingResult& r) {
    return !r.error.empty() &&
           std::any_of(r.takes.begin(), r.takes.end(), [](const TakeSummary& t) { return t.error.empty(); });
}
}  // namespace

Summary summarise(const std::vector<RecordingOutcome>& outcomes, int input_problems,
                  const std::vector<std::string>& left_out) {
    Summary s;
    s.input_problems = input_problems;
    s.left_out = left_out;
    for (const auto& o : outcomes) {
        ++s.recordings;
        if (o.interrupted) ++s.interrupted;
        else if (!o.result.error.empty()) ++(not_merged(o.result) ? s.not_merged : s.unreadable);
        else if (o.result.files.empty()) ++s.empty;
        if (o.readable() && !unaccounted_signal(o.result.map).empty()) ++s.unaccounted;
        s.not_written += static_cast<int>(o.write_problems.size());
        if (o.result.error.empty())
            for (const auto& t : o.result.takes) s.takes_left_out += t.error.empty() ? 0 : 1;
        for (const auto& f : o.result.files) {
            ++s.tape_files;
            ++(f.complete() ? s.complete : s.incomplete);
            const RecordCounts c = counts_of(f);
            s.counts.first += c.first;
            s.counts.second += c.second;
            s.counts.rebuilt += c.rebuilt;
            s.counts.bad += c.bad;
            s.counts.agree += c.agree;
            s.counts.one_copy += c.one_copy;
            s.counts.rebuilt_level += c.rebuilt_level;
            s.counts.conflict += c.conflict;
            s.counts.bad_level += c.bad_level;
        }
    }
    s.records = s.counts.first + s.counts.second + s.counts.rebuilt + s.counts.bad;
    return s;
}

std::string summary_line(const Summary& s) {
    auto n = [](int v, const char* one, const char* many) { return std::to_string(v) + " " + (v == 1 ? one : many); };
    std::string line = n(s.recordings, "recording", "recordings") + ", " + n(s.tape_files, "tape file", "tape files") +
                       " (" + std::to_string(s.complete) + " complete, " + std::to_string(s.incomplete) +
                       " incomplete), " + n(s.records, "record", "records") + " (" +
                       std::to_string(s.counts.agree) + " agree, " + std::to_string(s.counts.one_copy) + " one copy, " +
                       std::to_string(s.counts.rebuilt_level) + " rebuilt, " + std::to_string(s.counts.conflict) +
                       " conflict, " + std::to_string(s.counts.bad_level) + " bad)";
    if (s.unreadable) line += ", " + n(s.unreadable, "recording unreadable", "recordings unreadable");
    if (s.not_merged)
        line += ", " + n(s.not_merged, "merge of takes not made (other tapes)", "merges of takes not made (other tapes)");
    if (s.empty) line += ", " + n(s.empty, "recording without tape files", "recordings without tape files");
    if (s.input_problems) line += ", " + n(s.input_problems, "input not taken", "inputs not taken");
    if (!s.left_out.empty())
        line += ", " + n(static_cast<int>(s.left_out.size()), "input left out", "inputs left out") +
                " (named again or bit templates)";
    if (s.not_written) line += ", " + n(s.not_written, "output not written", "outputs not written");
    if (s.takes_left_out) line += ", " + n(s.takes_left_out, "take left out of its merge", "takes left out of their merges");
    if (s.unaccounted)
        line += ", " + n(s.unaccounted, "recording with tape signal no tape file takes up",
                         "recordings with tape signal no tape file takes up");
    if (s.interrupted) line += ", " + n(s.interrupted, "recording interrupted", "recordings interrupted");
    return line + "\n";
}

std::string report_json(const std::vector<RecordingOutcome>& outcomes, const Summary& s) {
    std::string j = "{\n  \"recordings\": [";
    for (size_t i = 0; i < outcomes.size(); ++i) j += std::string(i ? "," : "") + "\n" + recording_json(outcomes[i]);
    j += outcomes.empty() ? "],\n" : "\n  ],\n";
    j += "  \"left_out\": " + json_strings(s.left_out) + ",\n";
    j += "  \"summary\": {\"recordings\": " + std::to_string(s.recordings) +
         ", \"unreadable\": " + std::to_string(s.unreadable) + ", \"merges_not_made\": " + std::to_string(s.not_merged) + ", \"without_tape_files\": " + std::to_string(s.empty) +
         ", \"interrupted\": " + std::to_string(s.interrupted) + ", \"inputs_not_taken\": " +
         std::to_string(s.input_problems) + ", \"inputs_left_out\": " + std::to_string(s.left_out.size()) +
         ", \"tape_files\": " + std::to_string(s.tape_files) +
         ", \"complete\": " + std::to_string(s.complete) + ", \"incomplete\": " + std::to_string(s.incomplete) +
         ", \"records\": " + std::to_string(s.records) + ", \"first_copy\": " + std::to_string(s.counts.first) +
         ", \"second_copy\": " + std::to_string(s.counts.second) + ", \"rebuilt\": " +
         std::to_string(s.counts.rebuilt) + ", \"bad\": " + std::to_string(s.counts.bad) +
         ", \"evidence\": " + evidence_json(s.counts) +
         ", \"outputs_not_written\": " + std::to_string(s.not_written) +
         ", \"takes_left_out\": " + std::to_string(s.takes_left_out) +
         ", \"with_unaccounted_signal\": " + std::to_string(s.unaccounted) + ", \"all_good\": " + json_bool(s.all_good()) +
         "}\n}\n";
    return j;
}

int exit_status(const std::vector<RecordingOutcome>& outcomes, int input_problems) {
    return summarise(outcomes, input_problems).all_good() ? 0 : 1;
}

}  // namespace tarnu::archive
