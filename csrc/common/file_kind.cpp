#include "common/file_kind.h"

#include <cerrno>

namespace speech::common {

EntryKind kind_of_mode(mode_t mode) {
  if (S_ISDIR(mode)) return EntryKind::kDirectory;
  if (S_ISREG(mode)) return EntryKind::kRegularFile;
  return EntryKind::kOther;
}

bool stat_path(const std::string& path, struct stat& st) {
  return path.find('\0') == std::string::npos && ::stat(path.c_str(), &st) == 0;
}

EntryKind entry_kind(const std::string& path) {
  struct stat st {};
  if (!stat_path(path, st)) return EntryKind::kOther;
  return kind_of_mode(st.st_mode);
}

bool is_regular_file(const std::string& path) { return entry_kind(path) == EntryKind::kRegularFile; }

bool is_directory(const std::string& path) { return entry_kind(path) == EntryKind::kDirectory; }

bool path_exists(const std::string& path) {
  struct stat st {};
  return stat_path(path, st);
}

std::optional<std::string> first_non_folder_on_way(const std::string& path, bool links_to_nothing_stop) {
  if (path.find('\0') != std::string::npos) return std::nullopt;
  size_t end = 0;
  while (end < path.size()) {
    end = path.find('/', end + 1);
    if (end == std::string::npos) end = path.size();
    const std::string part = path.substr(0, end);
    struct stat st {};
    if (::stat(part.c_str(), &st) != 0) {
      // A loop of links never leads to a folder, nor can one be made there.
      if (errno == ELOOP) return part;
      // mkdir never follows a link: one that leads to nothing stands in
      // the way of a folder of its name.
      const bool link = ::lstat(part.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
      return link && links_to_nothing_stop ? std::optional<std::string>(part) : std::nullopt;  // else made from here on
    }
    if (!S_ISDIR(st.st_mode)) return part;
  }
  return std::nullopt;
}

}  // namespace speech::common
