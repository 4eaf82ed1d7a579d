// Writing a whole file so that it is either complete or not there at all:
// the bytes go to a temporary file in the target's folder, which is then
// renamed over the target. An existing target stays untouched on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnu {

// What to do when a file of the target's name exists.
enum class Existing {
    keep,     // leave it and fail, saying it exists
    replace,  // replace it (the caller was told to)
};

// Returns an empty string on success, otherwise why it failed.
std::string write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                  Existing existing = Existing::replace);

// The same, written piece by piece: the temporary file is created by
// open(), filled by write() (and patched by write_at()), and renamed over
// the target by commit(). Until commit() succeeds the target is untouched;
// an AtomicFile dropped before that removes its temporary file. Every call
// returns an empty string on success, otherwise why it failed (after which
// the temporary file is gone).
class AtomicFile {
public:
    AtomicFile();
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::string open(const std::string& path);
    std::string write(const uint8_t* bytes, size_t n);
    std::string write_at(int64_t offset, const uint8_t* bytes, size_t n);
    std::string commit();
    // Removes the temporary file; the target stays as it was.
    void abandon();

private:
    std::string fail(int err);
    // The target, the temporary file (removed also by a signal that ends
    // the program) and what it takes to write it.
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace tarnu
