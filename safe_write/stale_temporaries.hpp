// Temporary files that a run ended by SIGKILL or a power cut left behind:
// hidden files named `.tarnu-XXXXXX` beside the outputs (see atomic_write).
// No later run takes them up, so a run that starts writing in a folder
// removes those that are plainly stale, and only those: the exact name
// (".tarnu-" and six letters or digits), a regular file (never a link or a
// folder) owned by the user running, unchanged for at least `age`, and not
// locked by a writer still at work (every writer holds a lock on its
// temporary file while it exists; a killed one holds none).
#pragma once

#include <chrono>
#include <string>

namespace tarnu {

inline constexpr std::chrono::seconds STALE_TEMPORARY_AGE = std::chrono::hours(1);

// The number of files removed from `folder`.
int remove_stale_temporaries(const std::string& folder, std::chrono::seconds age = STALE_TEMPORARY_AGE);

// The same, the first time a process writes into `folder` only.
void remove_stale_temporaries_once(const std::string& folder);

// Whether `name` (a file name, no folder) is one of those temporary files'.
bool temporary_file_name(const std::string& name);

}  // namespace tarnu
