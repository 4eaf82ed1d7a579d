// Giving a finished file its final name only when nothing has that name
// yet, decided by the file system in one step: a check before a rename
// would leave a moment in which another writer takes the name, and both
// would then believe they wrote it.
#pragma once

namespace tarnu {

// The ways to take a name without replacing what is there, most direct
// first. Each file system offers some of them.
enum class NoReplaceMethod {
    rename_noreplace,  // renameat2() with RENAME_NOREPLACE
    hard_link,         // link() to the final name (which fails when it exists), then unlink() the old one
    claim,             // an empty file created with O_EXCL under the final name, then renamed over
};

// Moves `from` to `to` unless something (a link to nothing too) is named
// `to`. Returns 0 on success (`from` is gone), EEXIST when the name is
// taken, otherwise the errno of the failure; `from` stays on failure.
// Starts with `first` and falls back to the next method where the file
// system does not offer one.
int rename_no_replace(const char* from, const char* to, NoReplaceMethod first = NoReplaceMethod::rename_noreplace);

}  // namespace tarnu
