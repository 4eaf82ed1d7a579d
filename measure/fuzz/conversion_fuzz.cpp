// A whole conversion of arbitrary bytes as the recording, with the console
// in memory: the replies name the recording, answer the display question
// (yes when the input's first byte is odd), name the first three tape files
// saved, answer y to going on after bad records and a count to a record
// count mismatch, and end the run with an empty name after that. Runs in a
// scratch folder of its own, where the default templates are written once.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/converter.hpp"
#include "display/console.hpp"

namespace {

class Replies : public tarnu::Presenter {
public:
    Replies(bool display, std::string count) : display_(display), count_(std::move(count)) {}
    std::optional<std::string> read_line(tarnu::Console& con, bool& echoed) override {
        echoed = false;
        ++asked_;
        if (asked_ == 1) return std::string("tape");
        if (asked_ == 2) return std::string(display_ ? "y" : "n");
        const tarnu::Screen& s = con.screen();
        const std::string row(s.row_text(s.row()));
        if (row.find("Enter # of Records") != std::string::npos) return count_;
        if (row.find("Continue (Y/N)") != std::string::npos) return std::string("y");
        if (++saves_ > 3) return std::string();
        return "out" + std::to_string(saves_);
    }

private:
    bool display_;
    std::string count_;
    int asked_ = 0, saves_ = 0;
};

void enter_scratch_folder() {
    static const bool done = [] {
        const char* tmp = std::getenv("TMPDIR");
        std::string tmpl = std::string(tmp != nullptr && *tmp != 0 ? tmp : "/tmp") + "/tarnu-fuzz-run-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr || ::chdir(tmpl.c_str()) != 0) std::abort();
        return true;
    }();
    (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    enter_scratch_folder();
    std::vector<uint8_t> bytes(data, data + size);
    // A length field far past the end would make every input a scan of
    // millions of zeros; such a claim is cut down to a little past the end
    // (the read past the end is still exercised).
    if (bytes.size() >= 44) {
        const int64_t claimed = static_cast<int32_t>(static_cast<uint32_t>(bytes[40]) | (static_cast<uint32_t>(bytes[41]) << 8) |
                                                     (static_cast<uint32_t>(bytes[42]) << 16) |
                                                     (static_cast<uint32_t>(bytes[43]) << 24));
        const int64_t room = static_cast<int64_t>(bytes.size()) + 20000;
        if (claimed > room) {
            const auto cut = static_cast<uint32_t>(claimed % room);
            for (int i = 0; i < 4; ++i) bytes[40 + static_cast<size_t>(i)] = static_cast<uint8_t>(cut >> (8 * i));
        }
    }
    std::FILE* f = std::fopen("tape.wav", "wb");
    if (f == nullptr) std::abort();
    if (!bytes.empty() && std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size()) std::abort();
    std::fclose(f);

    const bool display = size > 0 && (data[0] & 1) != 0;
    const std::string count = size > 1 ? std::to_string(data[1] % 8) : std::string();
    Replies replies(display, count);
    tarnu::Console console(replies);
    auto c = std::make_unique<tarnu::Converter>(console);
    const int status = c->run();
    if (status != 0 && status != 1) std::abort();
    return 0;
}
