/*
 * Lists a directory in two ways. list_directory reads every entry, takes its kind from the entry's
 * type field or a stat where that field cannot tell, and sorts the names. entry_names keeps only
 * the names a caller's test accepts, with no stat and no sorting. Both skip "." and ".." and throw
 * SystemCallError when the folder cannot be opened or read.
 */
#include "common/directory_listing.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string_view>

#include "common/errors.h"
#include "common/text_order.h"

namespace speech::common {
namespace {

// For entry_names, closing the DIR also closes the descriptor that fdopendir took over.
struct DirCloser {
  void operator()(DIR* dir) const { closedir(dir); }
};

// stat follows links, so a broken link or a loop of links gives kOther.
EntryKind followed_kind(int dir_fd, const char* name) {
  struct stat st {};
  if (fstatat(dir_fd, name, &st, 0) != 0) return EntryKind::kOther;
  return kind_of_mode(st.st_mode);
}

// The directory's own type field spares a stat call for everything but links
// and file systems that leave the type unknown.
DirectoryEntry describe(int dir_fd, const dirent& raw) {
  DirectoryEntry entry;
  entry.name = raw.d_name;
  switch (raw.d_type) {
    case DT_DIR:
      entry.kind = EntryKind::kDirectory;
      return entry;
    case DT_REG:
      entry.kind = EntryKind::kRegularFile;
      return entry;
    case DT_LNK:
      entry.is_link = true;
      entry.kind = followed_kind(dir_fd, raw.d_name);
      return entry;
    // lstat first, to tell a link from what it leads to; if even that fails, the entry stays
    // kOther and not a link.
    case DT_UNKNOWN: {
      struct stat st {};
      if (fstatat(dir_fd, raw.d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) return entry;
      entry.is_link = S_ISLNK(st.st_mode);
      entry.kind = entry.is_link ? followed_kind(dir_fd, raw.d_name) : kind_of_mode(st.st_mode);
      return entry;
    }
    // FIFOs, sockets and devices stay kOther, not links.
    default:
      return entry;
  }
}

}  // namespace

std::vector<DirectoryEntry> list_directory(const std::string& path) {
  std::unique_ptr<DIR, DirCloser> dir(opendir(path.c_str()));
  if (!dir) throw SystemCallError(errno, path);
  const int fd = dirfd(dir.get());
  std::vector<DirectoryEntry> entries;
  while (true) {
    // readdir returns null both at the end and on error; only a cleared errno tells the two apart.
    errno = 0;
    const dirent* raw = readdir(dir.get());
    if (raw == nullptr) {
      if (errno != 0) throw SystemCallError(errno, path);
      break;
    }
    const std::string_view name(raw->d_name);
    if (name == "." || name == "..") continue;
    entries.push_back(describe(fd, *raw));
  }
  sort_by_text(entries, [](const DirectoryEntry& entry) -> const std::string& { return entry.name; });
  return entries;
}

// A descriptor of its own, so the listing's position is not the caller's.
std::vector<std::string> entry_names(int dir_fd, const std::string& path,
                                     const std::function<bool(const char* name)>& wanted) {
  const int own = ::openat(dir_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (own < 0) throw SystemCallError(errno, path);
  std::unique_ptr<DIR, DirCloser> dir(fdopendir(own));
  // On success the DIR owns `own`; on failure it is closed here, after errno is saved, since close
  // may change errno.
  if (!dir) {
    const int error = errno;
    ::close(own);
    throw SystemCallError(error, path);
  }
  std::vector<std::string> names;
  while (true) {
    errno = 0;
    const dirent* raw = readdir(dir.get());
    if (raw == nullptr) {
      if (errno != 0) throw SystemCallError(errno, path);
      return names;
    }
    const std::string_view name(raw->d_name);
    if (name != "." && name != ".." && wanted(raw->d_name)) names.emplace_back(name);
  }
}

}  // namespace speech::common
