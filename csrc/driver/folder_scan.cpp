/*
 * Lists a folder one level deep and keeps the names that end in .wav. Any SystemCallError from the
 * listing becomes an OSError in the drivers' wording.
 */
#include "driver/folder_scan.h"

#include "common/errors.h"
#include "driver/paths.h"

namespace speech::driver {

std::vector<common::DirectoryEntry> folder_entries(const std::string& folder) {
  try {
    return common::list_directory(folder);
  } catch (const common::SystemCallError& e) {
    // The SystemCallError's own reason follows the folder name.
    throw common::OSError("cannot list '" + folder + "': " + e.what());
  }
}

std::vector<std::string> list_wav_names(const std::string& folder) {
  std::vector<std::string> names;
  for (common::DirectoryEntry& entry : folder_entries(folder)) {
    // Each name is moved out of its entry, which belongs to the loop's temporary vector.
    if (has_wav_suffix(entry.name)) names.push_back(std::move(entry.name));
  }
  return names;
}

}  // namespace speech::driver
