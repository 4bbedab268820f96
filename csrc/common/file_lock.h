#pragma once
// The writers' exclusive flock, waited for through signals.
#include <sys/file.h>

#include <cerrno>

namespace speech::common {

// 0, or -1 with errno set as flock sets it.
inline int lock_exclusive(int fd) {
  int locked;
  do {
    locked = ::flock(fd, LOCK_EX);
  } while (locked != 0 && errno == EINTR);
  return locked;
}

}  // namespace speech::common
