#pragma once
// The drivers' reading of folders: the scan of directory mode, and a
// folder's entries in the drivers' wording. Paths are the file system's
// bytes.
#include <string>
#include <vector>

#include "common/directory_listing.h"

namespace speech::driver {

// Names of the folder's entries (one level, any kind) ending in ".wav" in any
// letter case, in code-point order. Throws OSError when it cannot be listed.
std::vector<std::string> list_wav_names(const std::string& folder);

// The folder's entries (list_directory), failing with an OSError in the
// drivers' wording, "cannot list '<folder>': <reason>".
std::vector<common::DirectoryEntry> folder_entries(const std::string& folder);

}  // namespace speech::driver
