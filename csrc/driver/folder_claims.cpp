#include "driver/folder_claims.h"

#include <sys/stat.h>

#include "common/os_path.h"

namespace speech::driver {

bool holds_save_folder(const std::string& folder, const std::string& save_dir) {
  const common::Place place = common::place_of(folder, common::PathUse::kOpened);
  if (!place.rest.empty()) return false;  // not made yet: it holds nothing
  // The save folder and every folder above it, as the kernel's ".." takes
  // them, up to the root (its own "..").
  std::string above = save_dir.empty() ? "." : save_dir;
  struct stat st {};
  if (::stat(above.c_str(), &st) != 0) return false;  // not made yet: nothing holds it
  for (int depth = 0; depth < 4096; ++depth) {
    const common::FileIdentity here = common::FileIdentity::of(st);
    if (here == place.anchor) return true;
    above = common::path_join(above, "..");
    if (::stat(above.c_str(), &st) != 0 || common::FileIdentity::of(st) == here) return false;
  }
  return false;
}

}  // namespace speech::driver
