// Writing a whole file so that it is either complete or not there at all:
// the bytes go to a temporary file in the target's folder, which then takes
// the target's name. An existing target stays untouched on failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace tarnu {

// What a write does about a file that is under the target's name already.
enum class Existing {
    replace,  // it is replaced
    // It stays, and the write fails with EXISTS_ALREADY. The name is taken
    // in one step with the finished file, so of several writers of one name
    // at the same moment exactly one succeeds.
    keep,
};

// What a write does about a symbolic link under the target's name.
enum class AtLink {
    // The file it points to is written (created when missing), as a shell's
    // `>` does: for names the user gives.
    follow,
    // The link itself is replaced by the file, as `mv` would do, and what it
    // points to is untouched: for names a program makes inside its own output
    // folder, where a link would lead the write outside it.
    replace,
};

struct WriteRule {
    Existing existing = Existing::replace;
    AtLink link = AtLink::follow;
};

// The reason given when Existing::keep finds the name taken.
extern const char* const EXISTS_ALREADY;

// True when something is under the name `path`: a file, a folder, or a link
// (also one that points to nothing).
bool name_taken(const std::string& path);

// Returns an empty string on success, otherwise why it failed.
std::string write_file_atomically(const std::string& path, const std::vector<uint8_t>& bytes,
                                  WriteRule rule = {});

// The same, written piece by piece: the temporary file is created by
// open(), filled by write() (and patched by write_at()), and given the
// target's name by commit(). Until commit() succeeds the target is
// untouched; an AtomicFile dropped before that removes its temporary file.
// Every call returns an empty string on success, otherwise why it failed
// (after which the temporary file is gone). With Existing::keep, open()
// already fails when the name is taken, before any work is done.
class AtomicFile {
public:
    AtomicFile();
    ~AtomicFile();
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;

    std::string open(const std::string& path, WriteRule rule = {});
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
