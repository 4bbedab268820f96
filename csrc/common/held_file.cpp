#include "common/held_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/errors.h"
#include "common/file_lock.h"
#include "common/path_places.h"
#include "common/temporary_name.h"

namespace speech::common {
namespace {

FileIdentity identity_of(int fd, const std::string& path) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw SystemCallError(errno, path);
  return FileIdentity::of(st);
}

bool leads_to(const std::string& name, const FileIdentity& identity) {
  struct stat st {};
  return ::lstat(name.c_str(), &st) == 0 && FileIdentity::of(st) == identity;
}

UniqueFd open_locked(const std::string& path) {
  UniqueFd fd(::open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC));
  struct stat st {};
  if (!fd.valid() || ::fstat(fd.get(), &st) != 0) throw SystemCallError(errno, path);
  if (!S_ISREG(st.st_mode)) throw SystemCallError(EINVAL, path);
  if (lock_exclusive(fd.get()) != 0) throw SystemCallError(errno, path);
  return fd;
}

}  // namespace

// The marked name is made only once the lock is ours, so no sweep ever sees
// it unlocked while this process lives. It is a safeguard against a kill,
// not a need of the file's use: on a file system that takes no hard links
// (or no new name just now) the file is held without it.
HeldFile::HeldFile(std::string path) : path_(std::move(path)), fd_(open_locked(path_)) {
  const FileIdentity identity = identity_of(fd_.get(), path_);
  bool linked = true;
  marked_ = claim_temporary_path(path_, [&](const std::string& candidate) {
    if (::link(path_.c_str(), candidate.c_str()) == 0) return true;
    if (errno == EEXIST) return false;
    linked = false;
    return true;
  });
  if (!linked) {
    marked_.clear();
    return;
  }
  // The link went by name: it must be of the file that is locked.
  if (!leads_to(marked_, identity)) {
    ::unlink(marked_.c_str());
    throw SystemCallError(ESTALE, path_);
  }
}

HeldFile::~HeldFile() {
  struct stat st {};
  if (::fstat(fd_.get(), &st) == 0 && leads_to(path_, FileIdentity::of(st))) ::unlink(path_.c_str());
  if (!marked_.empty()) ::unlink(marked_.c_str());
}

}  // namespace speech::common
