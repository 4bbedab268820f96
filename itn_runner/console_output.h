// Standard output of itn_runner and itn_bench, written and checked in one
// place: results that cannot be written are the run's failure.
#pragma once

#include <cerrno>
#include <cstring>
#include <iostream>
#include <initializer_list>
#include <string>
#include <string_view>

// One line on standard output, flushed. False once a write or a flush has
// failed (a full disk, /dev/full): the results would be lost unseen, so the
// program reports it with OutputFailed and ends with status 1. A closed
// pipe still ends the process by SIGPIPE before this is seen.
// A line given in parts is written part by part, never joined first: a log
// line holds a whole input line and its result.
inline bool PrintLine(std::initializer_list<std::string_view> parts) {
  errno = 0;
  for (const std::string_view part : parts) std::cout << part;
  std::cout << std::endl;
  return static_cast<bool>(std::cout);
}

inline bool PrintLine(const std::string& text) { return PrintLine({std::string_view(text)}); }

// The error line for a failed PrintLine, on standard error; returns the
// exit status, 1.
inline int OutputFailed() {
  const int error = errno;
  std::cerr << "错误: 无法写入标准输出";
  if (error != 0) std::cerr << ": " << std::strerror(error);
  std::cerr << std::endl;
  return 1;
}
