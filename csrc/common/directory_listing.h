#pragma once
// The one directory listing: every entry with what it is (file_kind.h), in
// the interpreter's text order of the names (text_order.h), which is the
// order sorted(os.listdir(path)) gives. A listing never depends on the order
// a file system happens to keep its entries in.
#include <functional>
#include <string>
#include <vector>

#include "common/file_kind.h"

namespace speech::common {

struct DirectoryEntry {
  std::string name;  // the name's bytes as the file system holds them
  EntryKind kind = EntryKind::kOther;  // links followed
  bool is_link = false;
};

// Every entry of the directory except "." and "..", sorted. Throws
// SystemCallError naming `path` when the directory cannot be opened or read.
std::vector<DirectoryEntry> list_directory(const std::string& path);

// The names of the open directory `dir_fd` that `wanted` accepts, in the
// file system's own order, nothing looked up and nothing sorted: for a sweep
// that picks a few names out of a folder of any size. "." and ".." are left
// out. Throws SystemCallError naming `path` when the folder cannot be read.
std::vector<std::string> entry_names(int dir_fd, const std::string& path,
                                     const std::function<bool(const char* name)>& wanted);

}  // namespace speech::common
