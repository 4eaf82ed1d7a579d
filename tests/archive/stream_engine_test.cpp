// The streaming engine: the samples of a recording pushed in blocks of any
// size give the same tape files and the same report as convert of the
// file, each section handed on as soon as its stretch has passed.
#include <gtest/gtest.h>

#include <sndfile.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "archive/convert/outputs.hpp"
#include "archive/convert/report.hpp"
#include "archive/convert_recording.hpp"
#include "archive/stream/stream_engine.hpp"
#include "audio/input/audio_input.hpp"
#include "measure/damage/degrade.hpp"
#include "measure/damage/head_faults.hpp"
#include "measure/damage/tape_faults.hpp"
#include "synth/tape_synth.hpp"

namespace tarnu::archive {
namespace {

namespace fs = std::filesystem;
namespace degrade = kit::degrade;

std::vector<uint8_t> data_of(int records, int seed) {
    std::vector<uint8_t> d(static_cast<size_t>(64 * records));
    for (size_t i = 0; i < d.size(); ++i) d[i] = static_cast<uint8_t>((i * 29 + static_cast<size_t>(seed) * 13) % 251);
    return d;
}

struct Folder {
    Folder() : path(fs::temp_directory_path() / ("stream-test-" + std::to_string(::getpid()))) {
        fs::create_directories(path);
    }
    ~Folder() { fs::remove_all(path); }
    std::string file(const std::string& name) const { return (path / name).string(); }
    fs::path path;
};

// Three tape files `gap` seconds apart, the second with one record lost
// in both copies (read again by the later readings, and still bad), as a
// 16-bit WAV of `channels` channels (the same tape on each, the second
// one inverted).
std::string write_tape(const Folder& dir, double gap, int channels) {
    const std::vector<synth::TapeImage> images{synth::tape_image(data_of(4, 1)), synth::tape_image(data_of(3, 2)),
                                               synth::tape_image(data_of(5, 3))};
    std::vector<int64_t> starts;
    std::vector<float> x = degrade::tape_of_images(images, degrade::Kind::Square, 44100.0, 90.0, gap, &starts);
    // Record 2 of the second file: both copies gone over 40 ms from data byte 10.
    const size_t second = images[0].bytes.size();
    for (int copy = 0; copy < 2; ++copy) {
        const size_t byte = second + images[1].copy_offsets[static_cast<size_t>(2 + copy)] + 10;
        degrade::dropout(x, starts[byte * 8], 1764, 0.0, 20);
    }
    const std::string path = dir.file("tape-" + std::to_string(channels) + ".wav");
    auto f = degrade::create_sound(path, 44100, channels, SF_FORMAT_WAV | SF_FORMAT_PCM_16);
    std::vector<float> frames;
    for (const float v : x)
        for (int c = 0; c < channels; ++c) frames.push_back(c == 0 ? v : -v);
    sf_writef_float(f.get(), frames.data(), static_cast<sf_count_t>(x.size()));
    return path;
}

// What convert writes and reports for a result: the JSON report and every
// output's name and bytes.
std::string written(RecordingResult r) {
    std::vector<std::string> problems;
    std::string out;
    for (const PlannedFile& p : plan_outputs(r, "tape", OutputFormat::fiad, problems)) {
        out += p.name + ":" + std::to_string(p.bytes.size()) + ":";
        out.append(p.bytes.begin(), p.bytes.end());
    }
    RecordingOutcome o{std::move(r), "tape", problems, false, ""};
    return out + report_json({o}, summarise({o}, 0)) + recording_table(o, true);
}

struct Pushed {
    RecordingResult result;
    std::vector<Section> sections;
    std::vector<int64_t> pushed_at;  // frames pushed when each section was handed on
};

Pushed push_in_blocks(const std::string& path, size_t block, int workers) {
    audio::SoundReader reader(path);
    const int channels = reader.info().channels;
    Pushed p;
    int64_t pushed = 0;
    StreamOptions o;
    o.spool_bits = 16;
    o.workers = workers;
    o.name = path;
    o.on_section = [&](const Section& s) {
        p.sections.push_back(s);
        p.pushed_at.push_back(pushed);
    };
    StreamEngine engine({reader.info().rate, channels}, o);
    std::vector<float> frames(block * static_cast<size_t>(channels));
    while (const size_t got = reader.read(frames.data(), block)) {
        pushed += static_cast<int64_t>(got);
        engine.push({frames.data(), got * static_cast<size_t>(channels)});
    }
    engine.finish();
    p.result = engine.result();
    return p;
}

TEST(StreamEngine, BlocksOfAnySizeGiveWhatConvertGives) {
    Folder dir;
    struct Case {
        const char* name;
        double gap;
        int channels;
    } cases[] = {{"silence between the files", 2.0, 1}, {"files back to back", 0.05, 1}, {"stereo", 2.0, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = write_tape(dir, c.gap, c.channels);
        const RecordingResult whole = convert_recording(path);
        ASSERT_EQ(whole.files.size(), 3u) << whole.error;
        EXPECT_TRUE(whole.files[0].complete());
        EXPECT_FALSE(whole.files[1].complete());
        EXPECT_TRUE(whole.files[2].complete());
        const std::string want = written(whole);
        for (const size_t block : {size_t{1}, size_t{441}, size_t{4099}, size_t{1} << 24}) {
            SCOPED_TRACE("blocks of " + std::to_string(block) + " frames");
            const Pushed p = push_in_blocks(path, block, block == 441 ? 2 : 0);
            EXPECT_EQ(written(p.result), want);
            // Each tape file in a section of its own (the silence after the
            // last one may be one more).
            ASSERT_GE(p.sections.size(), 3u);
            for (size_t s = 0; s < p.sections.size(); ++s)
                EXPECT_EQ(p.sections[s].result.files.size(), s < 3 ? 1u : 0u) << s;
        }
    }
}

// Settled as soon as its stretch has passed: a file followed by silence is
// handed on within a second of its last block, one followed at once by the
// next file's leader when that leader is found.
TEST(StreamEngine, EachTapeFileIsHandedOnAsSoonAsItsStretchHasPassed) {
    Folder dir;
    for (const double gap : {2.0, 0.05}) {
        SCOPED_TRACE(gap);
        const std::string path = write_tape(dir, gap, 1);
        const Pushed p = push_in_blocks(path, 4096, 0);
        ASSERT_GE(p.sections.size(), 3u);
        for (size_t s = 0; s < 3; ++s) {
            const TapeFileResult& f = p.sections[s].result.files.front();
            const int64_t end = f.blocks_to * 44100 / 44100;  // canonical samples, here the file's own frames
            const int64_t late = p.pushed_at[s] - end;
            // Past a silence, a third of a second and one block of frames;
            // before a leader, the leader's length up to its data mark.
            EXPECT_LT(late, gap > 1 ? 44100 : 6 * 44100) << "section " << s + 1;
            EXPECT_GT(late, 0);
        }
    }
}

// A real cassette's tape file right after another copy of it, both through
// a deck's band, the second with hiss 15 dB below it, gap and leader too:
// no silence tells where the first ends, and the hiss hides the start of
// the second's leader for seconds. The cut goes back from the leader as far
// as a leader lasts, short of the first file: each is read whole in a
// section of its own (cut just before the leader's run, the second was not
// read at all).
TEST(StreamEngine, AFileInHissRightAfterAnotherIsCutBeforeItsLeader) {
    Folder dir;
    const std::string data = std::string(ARCHIVE_TEST_DATA) + "/";
    const audio::Recording rec = audio::read_recording(data + "tape-slalom.wav", 1);
    ASSERT_EQ(rec.rate, 44100);
    std::vector<float> x = rec.samples;
    degrade::one_pole_band(x, 150, 3000);
    std::vector<float> second = x;
    degrade::add_noise(second, 15, 1);
    x.insert(x.end(), second.begin(), second.end());
    const std::string path = dir.file("hiss.wav");
    auto f = degrade::create_sound(path, 44100, 1, SF_FORMAT_WAV | SF_FORMAT_FLOAT);
    sf_writef_float(f.get(), x.data(), static_cast<sf_count_t>(x.size()));
    f.reset();
    std::ifstream truth(data + "tape-slalom.fiad", std::ios::binary);
    const std::vector<uint8_t> fiad{std::istreambuf_iterator<char>(truth), {}};
    const RecordingResult r = convert_recording(path);
    ASSERT_EQ(r.files.size(), 2u) << r.error;
    for (const TapeFileResult& file : r.files) {
        EXPECT_TRUE(file.complete()) << file.number;
        const auto got = file.data();
        ASSERT_GE(fiad.size(), 128 + got.size());
        EXPECT_TRUE(std::equal(got.begin(), got.end(), fiad.begin() + 128)) << file.number;
    }
}

}  // namespace
}  // namespace tarnu::archive
