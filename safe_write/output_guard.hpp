// The one rule every file the tools write by follows: a file that exists
// already is replaced only when the user asked for it (--force), and a file
// the run reads (an input), or one the same run has written already, is
// never written over, asked or not. Files are known by identity (device and
// inode), not by name, so a link, a hard link or another spelling of the
// path counts as the same file; an identity counts only while the name it
// was known by still names it (another run may replace the file meanwhile,
// and its inode then goes to some other file).
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "safe_write/atomic_write.hpp"

namespace tarnu {

// The identity of the file `path` names (links followed, or with
// `follow_link` false, the link itself); false when there is none.
struct FileIdentity {
    dev_t dev = 0;
    ino_t ino = 0;
};
bool identity_of(const std::string& path, FileIdentity& id, bool follow_link = true);
// Whether `a` and `b` name one existing file (links followed).
bool same_file(const std::string& a, const std::string& b);

class OutputGuard {
public:
    explicit OutputGuard(bool force = false) : force_(force) {}
    OutputGuard(const OutputGuard&) = delete;
    OutputGuard& operator=(const OutputGuard&) = delete;

    bool force() const { return force_; }

    // An input of the run; a name that is no file is passed over.
    void add_input(const std::string& path);

    // Why `path` may not be written now (the reason only), or empty: it is
    // an input or an output of this run, or it exists and force was not given.
    std::string refusal(const std::string& path, AtLink link = AtLink::follow) const;

    // Writes `bytes` to `path` whole, by the rule; empty on success,
    // otherwise why not. The file is then one of this run's outputs.
    std::string write(const std::string& path, const std::vector<uint8_t>& bytes, AtLink link = AtLink::follow);

    // For a file written by hand with an AtomicFile: the rule to open it
    // with (refusal() first), the reason for what its commit() returned,
    // and written() once it is committed.
    WriteRule rule(AtLink link = AtLink::follow) const;
    static std::string reason(const std::string& why);
    void written(const std::string& path, AtLink link = AtLink::follow);

private:
    struct Known {
        FileIdentity id;
        std::string name;
        bool follow_link = true;  // how `name` was looked up
    };
    // The entry `id` is, while its name still names that file. Once another
    // run has replaced a file of this one, its inode is free, and the next
    // file made anywhere on the disk may get it: that file is not this run's.
    const Known* find(const std::vector<Known>& list, const FileIdentity& id) const;

    bool force_;
    mutable std::mutex mutex_;
    std::vector<Known> inputs_, outputs_;
};

}  // namespace tarnu
