#include "safe_write/output_guard.hpp"

#include <sys/stat.h>

namespace tarnu {

namespace {
constexpr const char* EXISTS_MESSAGE = "exists already, not replaced (--force replaces it)";
}

bool identity_of(const std::string& path, FileIdentity& id, bool follow_link) {
    struct stat st{};
    if ((follow_link ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return false;
    id = {st.st_dev, st.st_ino};
    return true;
}

bool same_file(const std::string& a, const std::string& b) {
    FileIdentity x, y;
    return identity_of(a, x) && identity_of(b, y) && x.dev == y.dev && x.ino == y.ino;
}

void OutputGuard::add_input(const std::string& path) {
    FileIdentity id;
    if (!identity_of(path, id)) return;
    std::lock_guard lock(mutex_);
    inputs_.push_back({id, path, true});
}

const OutputGuard::Known* OutputGuard::find(const std::vector<Known>& list, const FileIdentity& id) const {
    for (const auto& k : list) {
        if (k.id.dev != id.dev || k.id.ino != id.ino) continue;
        FileIdentity now;
        if (identity_of(k.name, now, k.follow_link) && now.dev == id.dev && now.ino == id.ino) return &k;
    }
    return nullptr;
}

std::string OutputGuard::refusal(const std::string& path, AtLink link) const {
    // A link that is replaced is not the file it points to: what counts is
    // the link itself.
    struct stat st{};
    if ((link == AtLink::follow ? ::stat(path.c_str(), &st) : ::lstat(path.c_str(), &st)) != 0) return {};
    if (S_ISDIR(st.st_mode)) return "it is a folder";
    const FileIdentity id{st.st_dev, st.st_ino};
    std::lock_guard lock(mutex_);
    if (const Known* in = find(inputs_, id))
        return "it is the input " + in->name + "; an input is never written over, not even with --force";
    if (const Known* out = find(outputs_, id))
        return "it is " + out->name + ", written by this run; not replaced, not even with --force";
    return force_ ? std::string() : EXISTS_MESSAGE;
}

WriteRule OutputGuard::rule(AtLink link) const { return {force_ ? Existing::replace : Existing::keep, link}; }

std::string OutputGuard::reason(const std::string& why) { return why == EXISTS_ALREADY ? EXISTS_MESSAGE : why; }

void OutputGuard::written(const std::string& path, AtLink link) {
    FileIdentity id;
    if (!identity_of(path, id, link == AtLink::follow)) return;
    std::lock_guard lock(mutex_);
    outputs_.push_back({id, path, link == AtLink::follow});
}

std::string OutputGuard::write(const std::string& path, const std::vector<uint8_t>& bytes, AtLink link) {
    if (std::string why = refusal(path, link); !why.empty()) return why;
    if (const std::string why = write_file_atomically(path, bytes, rule(link)); !why.empty()) return reason(why);
    written(path, link);
    return {};
}

}  // namespace tarnu
