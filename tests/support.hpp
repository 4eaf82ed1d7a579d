// Helpers shared by the tests: a scratch folder to run conversions in, file
// helpers and a whole conversion with scripted replies.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/converter.hpp"
#include "display/console.hpp"
#include "wav/scratch_folder.hpp"

namespace tarnu::test {

// A fresh folder that becomes the working folder for the test's lifetime.
class ScratchDir : public ScratchFolder {
public:
    ScratchDir() : ScratchFolder("tarnu-test") {}
};

void write_bytes(const std::string& path, const std::vector<uint8_t>& bytes);
std::vector<uint8_t> read_bytes(const std::string& path);
bool exists(const std::string& path);

// A canonical recording of the given samples.
void write_recording(const std::string& path, const std::vector<uint8_t>& samples);

// One conversion with the console in memory.
struct Session {
    MemoryPresenter presenter;
    Console console{presenter};
    std::unique_ptr<Converter> conv = std::make_unique<Converter>(console);
    int status = -1;
    std::string error;  // what() of a FileError, if one ended the run

    explicit Session(std::vector<std::string> replies) : presenter(std::move(replies)) {}
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;
    Session& go();
    const Screen& screen() const { return console.screen(); }
    std::string row(int r) const;  // the row's text, trailing blanks dropped
};

// A whole conversion of `recording` (written as tape.wav) with the replies.
std::unique_ptr<Session> convert(const std::vector<uint8_t>& recording, std::vector<std::string> replies);

// The expected FIAD file: header for `name` and the data padded to sectors
// with `filler` (the bytes that stand in the record store after the data).
std::vector<uint8_t> expected_fiad(const std::string& name, const std::vector<uint8_t>& data,
                                   const std::vector<uint8_t>& filler = {});

// Path of a file of the bundled test data.
std::string data_file(const std::string& name);

}  // namespace tarnu::test
