#include "common/sibling_temporary.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "common/abandoned_temporaries.h"
#include "common/errors.h"
#include "common/file_lock.h"
#include "common/path_places.h"
#include "common/temporary_name.h"

namespace speech::common {
namespace {

// A plain create over an existing file keeps that file's permissions. A
// link at the target is not followed: the rename replaces the link, never
// what it leads to, whose permissions are another file's.
std::optional<mode_t> permissions_of_existing(const std::string& target) {
  struct stat st {};
  if (::lstat(target.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return st.st_mode & 0777;
}

mode_t permissions_of(int fd, const std::string& target) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) throw SystemCallError(errno, target);
  return st.st_mode & 0777;
}

// Between the create and the lock, a sweep of another writer of the same
// target may have locked the new file and removed it. Once the lock is ours
// the name must still lead to this file; if not, the descriptor is of a
// removed file and the caller starts again under a new name.
bool still_named(int fd, const std::string& path, const std::string& target) {
  struct stat opened {};
  struct stat named {};
  if (::fstat(fd, &opened) != 0) throw SystemCallError(errno, target);
  if (::lstat(path.c_str(), &named) != 0) return false;
  return FileIdentity::of(opened) == FileIdentity::of(named);
}

// A new file under a fresh temporary name of `target`, locked, its name in
// `path`. O_EXCL refuses any name that exists, a link included; the kernel
// applies the umask to 0666, as for any plain create.
UniqueFd create_locked(const std::string& target, std::string& path) {
  UniqueFd fd;
  path = claim_temporary_path(target, [&](const std::string& candidate) {
    fd = UniqueFd(::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666));
    if (!fd.valid()) {
      if (errno == EEXIST) return false;
      throw SystemCallError(errno, target);
    }
    if (lock_exclusive(fd.get()) != 0) {
      const int error = errno;
      ::unlink(candidate.c_str());
      throw SystemCallError(error, target);
    }
    return still_named(fd.get(), candidate, target);
  });
  return fd;
}

}  // namespace

SiblingTemporary::SiblingTemporary(std::string target, std::optional<mode_t> replaced) : target_(std::move(target)) {
  remove_abandoned_temporaries(target_);
  fd_ = create_locked(target_, path_);
  std::optional<mode_t> kept = permissions_of_existing(target_);
  if (!kept && replaced) kept = *replaced & 0777;
  mode_ = kept ? *kept : permissions_of(fd_.get(), target_);
  // Readable by its owner while it is written, whatever the result's own
  // permissions (0000, write-only): should this process be killed, a later
  // write by the same user must be able to open and lock it to sweep it.
  if (::fchmod(fd_.get(), mode_ | S_IRUSR) != 0) fail(errno);
  lock_fd_ = UniqueFd(::dup(fd_.get()));
  if (!lock_fd_.valid()) fail(errno);
}

void SiblingTemporary::fail(int error) {
  ::unlink(path_.c_str());
  throw SystemCallError(error, target_);
}

// Removed while still locked, so no sweep meets a name that is going.
SiblingTemporary::~SiblingTemporary() {
  if (!committed_) ::unlink(path_.c_str());
}

void SiblingTemporary::commit() {
  if ((mode_ & S_IRUSR) == 0 && ::fchmod(fd_.get(), mode_) != 0) throw SystemCallError(errno, target_);
  if (fd_.close() != 0) throw SystemCallError(errno, target_);
  if (::rename(path_.c_str(), target_.c_str()) != 0) throw SystemCallError(errno, target_);
  committed_ = true;
}

}  // namespace speech::common
