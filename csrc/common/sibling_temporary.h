#pragma once
// A new file beside a target path, for writing a result that must appear
// whole or not at all: the result is written to the temporary and renamed
// over the target once complete. Until then the target keeps whatever it
// held, and a temporary that is not committed is removed.
//
// A temporary is named as temporary_name.h says and holds an exclusive
// flock for its whole life, so a process killed while writing leaves a name
// that the next write of the same target recognises and an unlocked file
// that it may remove (abandoned_temporaries.h).
#include <sys/types.h>

#include <optional>
#include <string>

#include "common/temporary_name.h"
#include "common/unique_fd.h"

namespace speech::common {

class SiblingTemporary {
 public:
  // First removes the temporaries of the same target that killed writes
  // left, then creates the file in the target's folder under a fresh
  // temporary name. The result's permissions are those a plain create would
  // give: the kernel applies the process's umask to 0666, and a regular file
  // already at the target (not a link there) keeps its own permissions;
  // until commit the temporary is readable by its owner too. `replaced`
  // stands for such a file where the caller has just removed it (a clean-up
  // that clears a folder before its files are written again): with nothing
  // at the target, the new file takes those permissions. Throws
  // SystemCallError naming the target.
  explicit SiblingTemporary(std::string target, std::optional<mode_t> replaced = std::nullopt);
  ~SiblingTemporary();
  SiblingTemporary(const SiblingTemporary&) = delete;
  SiblingTemporary& operator=(const SiblingTemporary&) = delete;

  // The open descriptor, for writing; it stays owned by this object.
  int fd() const { return fd_.get(); }

  // Closes the descriptor and renames the temporary over the target. Throws
  // SystemCallError naming the target (a failed close, a folder in the
  // target's place, a vanished folder); the temporary is then removed by the
  // destructor.
  void commit();

 private:
  // Removes the temporary and throws SystemCallError(error) naming the target.
  [[noreturn]] void fail(int error);

  std::string target_;
  std::string path_;
  mode_t mode_ = 0;  // the result's permissions
  UniqueFd fd_;
  // A second descriptor of the same open file: the lock lives as long as
  // either, so it outlasts the checked close of fd_ until the rename is done
  // or the temporary is removed.
  UniqueFd lock_fd_;
  bool committed_ = false;
};

}  // namespace speech::common
