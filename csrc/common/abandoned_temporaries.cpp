#include "common/abandoned_temporaries.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include <optional>
#include <string_view>
#include <vector>

#include "common/directory_listing.h"
#include "common/errors.h"
#include "common/path_places.h"
#include "common/os_path.h"
#include "common/temporary_name.h"
#include "common/unique_fd.h"

namespace speech::common {
namespace {

// Whether a sweep takes a result that is the same file as its abandoned
// temporary.
enum class ResultName { kKept, kRemovedWithIt };

// Whether `name` in the folder leads, without following a link, to the file
// `identity`.
bool names_file(int folder_fd, const std::string& name, const FileIdentity& identity) {
  struct stat named {};
  return ::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && FileIdentity::of(named) == identity;
}

// The lock is taken without waiting: a held temporary is a live write. The
// name is looked at again under the lock, so a file that replaced the one
// locked (another sweep removed it, a writer made a new one) is not taken.
// O_NONBLOCK keeps a FIFO under a temporary's name from blocking the open;
// it is no regular file and is left anyway. A result that is the same file
// as its temporary is a held file's own name (held_file.h), abandoned with
// it; it goes first, so a sweep cut short still leaves the marked name. A
// write's own sweep leaves its result even then: no writer gives its
// temporary the result's name too, so there the pair is a user's hard link,
// and the result must stand until the write that replaces it is complete.
void remove_if_abandoned(int folder_fd, const std::string& name, const std::string& result, ResultName result_name) {
  struct stat named {};
  if (::fstatat(folder_fd, name.c_str(), &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode)) return;
  const UniqueFd file(::openat(folder_fd, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (file.get() < 0 || ::fstat(file.get(), &opened) != 0 || !S_ISREG(opened.st_mode)) return;
  if (::flock(file.get(), LOCK_EX | LOCK_NB) != 0) return;
  const FileIdentity identity = FileIdentity::of(opened);
  if (!names_file(folder_fd, name, identity)) return;
  if (result_name == ResultName::kRemovedWithIt && names_file(folder_fd, result, identity)) {
    ::unlinkat(folder_fd, result.c_str(), 0);
  }
  ::unlinkat(folder_fd, name.c_str(), 0);
}

void sweep(const std::string& folder, const std::function<bool(std::string_view)>& is_result,
           ResultName result_name) {
  const UniqueFd folder_fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder_fd.valid()) return;
  std::vector<std::string> names;
  try {
    names = entry_names(folder_fd.get(), folder, [&is_result](const char* name) {
      const std::optional<std::string> result = temporary_result_name(name);
      return result && is_result(*result);
    });
  } catch (const SystemCallError&) {
    return;
  }
  for (const std::string& name : names) {
    remove_if_abandoned(folder_fd.get(), name, *temporary_result_name(name), result_name);
  }
}

}  // namespace

void remove_abandoned_temporaries(const std::string& target) {
  const std::string_view dirname = path_dirname(target);
  const std::string_view result = path_basename(target);
  sweep(dirname.empty() ? "." : std::string(dirname), [result](std::string_view name) { return name == result; },
        ResultName::kKept);
}

void remove_abandoned_temporaries(const std::string& folder,
                                  const std::function<bool(std::string_view)>& is_result) {
  sweep(folder, is_result, ResultName::kRemovedWithIt);
}

}  // namespace speech::common
