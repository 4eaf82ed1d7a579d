// make_screenshot OUT.png: converts a synthetic recording with the wave
// display on and writes the graphics screen as a PNG at a moment while a
// record is being read (the picture in docs/using-tarnu.md, docs/screen.png).
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/converter.hpp"
#include "display/console.hpp"
#include "display/png.hpp"
#include "synth/tape_synth.hpp"
#include "safe_write/atomic_write.hpp"
#include "wav/wav_write.hpp"

namespace fs = std::filesystem;
using namespace tarnu;

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: make_screenshot OUT.png\n");
        return 2;
    }
    const fs::path out = fs::absolute(argv[1]);
    const std::string text =
        "10 REM TARNU SCREEN PICTURE\n20 PRINT \"HELLO FROM THE TAPE\"\n30 GOTO 20\n"
        "The wave display draws every sample and marks every decided bit.";
    const std::vector<uint8_t> data(text.begin(), text.end());

    std::error_code ec;
    const fs::path dir = fs::temp_directory_path() / ("tarnu-screenshot-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    const fs::path previous = fs::current_path();
    fs::current_path(dir);
    std::string why = write_file_atomically("tape.wav", canonical_wav(synth::recording({data})));

    MemoryPresenter presenter({"tape", "y", "PROGRAM"});
    Console console(presenter);
    auto conv = std::make_unique<Converter>(console);
    bool taken = false;
    // The second record, with a sweep nearly full of its bits.
    conv->cell_tap = [&](const CellView&) {
        if (taken || !why.empty() || conv->F3 != 1 || conv->CURRREC < 2 || conv->X < 600) return;
        taken = true;
        why = write_png(console.screen().frame(), out.string());
    };
    if (why.empty()) conv->run();
    fs::current_path(previous);
    fs::remove_all(dir, ec);
    if (!why.empty()) {
        std::fprintf(stderr, "make_screenshot: %s: %s\n", out.c_str(), why.c_str());
        return 1;
    }
    if (!taken) {
        std::fprintf(stderr, "make_screenshot: the recording was not read as far as its second record\n");
        return 1;
    }
    return 0;
}
