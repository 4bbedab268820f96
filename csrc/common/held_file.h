#pragma once
// A scratch file that another facility has just made for this process (a
// named temporary file), held until it is removed: open, locked with an
// exclusive flock, and with a second name of the writers' temporary form
// (temporary_name.h) beside it. The lock tells a live holder from a dead
// one, and the marked name is what a later sweep recognises
// (abandoned_temporaries.h): should the process be killed, that sweep
// removes both names, and no other program's file ever has that form.
#include <string>

#include "common/unique_fd.h"

namespace speech::common {

class HeldFile {
 public:
  // Opens the regular file at `path` for writing, without following a link,
  // locks it and gives it its marked name where the file system takes one.
  // Throws SystemCallError naming `path`; the file is then left as it was.
  explicit HeldFile(std::string path);
  // Removes `path` where it still leads to this file, then the marked name,
  // both while the lock is held.
  ~HeldFile();
  HeldFile(const HeldFile&) = delete;
  HeldFile& operator=(const HeldFile&) = delete;

  int fd() const { return fd_.get(); }

 private:
  std::string path_;
  std::string marked_;  // "" where no second name could be made
  UniqueFd fd_;
};

}  // namespace speech::common
