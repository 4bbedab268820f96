/*
 * Recognises embedding file names by their fixed prefix and suffix, and clears each folder of
 * abandoned ones at most once per process, keeping the folders already swept in a static set.
 */
#include "tracker/embedding_file.h"

#include <set>

#include "common/abandoned_temporaries.h"
#include "common/os_path.h"

namespace speech::tracker {

bool is_embedding_file_name(std::string_view name) {
  const std::string_view prefix = kEmbeddingFilePrefix;
  const std::string_view suffix = kEmbeddingFileSuffix;
  return name.size() >= prefix.size() + suffix.size() && name.substr(0, prefix.size()) == prefix &&
         name.substr(name.size() - suffix.size()) == suffix;
}

// Called on the interpreter's thread only, as every embedding is.
void remove_abandoned_embedding_files_once(const std::string& path) {
  static std::set<std::string> swept;
  const std::string_view dirname = common::path_dirname(path);
  // A bare file name has an empty dirname: it lives in the current folder, which is swept and
  // remembered as ".".
  const std::string folder = dirname.empty() ? "." : std::string(dirname);
  if (!swept.insert(folder).second) return;
  common::remove_abandoned_temporaries(folder, is_embedding_file_name);
}

}  // namespace speech::tracker
