#pragma once
// The one notion of "the same place" in the tree: where a path leads, for
// what the run does with it, whatever its spelling. Two spellings of one
// place compare equal through symbolic links (at the end of a path or in
// the middle of it, dangling ones included), hard links, bind mounts, ".."
// after a link, "//" and "./", also before the folders they name are made.
#include <sys/stat.h>
#include <sys/types.h>

#include <map>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

namespace speech::common {

// Which file or folder exists under a name: two names of one file (a
// symbolic or hard link), and a folder and a bind mount of it, are one.
struct FileIdentity {
  dev_t device = 0;
  ino_t inode = 0;
  static FileIdentity of(const struct stat& st) { return FileIdentity{st.st_dev, st.st_ino}; }
  bool operator==(const FileIdentity& other) const { return device == other.device && inode == other.inode; }
  bool operator!=(const FileIdentity& other) const { return !(*this == other); }
  bool operator<(const FileIdentity& other) const {
    return std::tie(device, inode) < std::tie(other.device, other.inode);
  }
};

// A place in the file system: an existing file or folder (`rest` empty), or
// a name in an existing folder, or names below it not made yet ("a/log.txt",
// ".." already cancelled as the run's folder-making would).
struct Place {
  FileIdentity anchor;
  std::string rest;

  Place child(const std::string& name) const { return Place{anchor, rest.empty() ? name : rest + "/" + name}; }
  // For a name in a folder: that folder, and the name. Nothing for an
  // existing file or folder itself.
  bool split(Place& folder, std::string& name) const;

  bool operator==(const Place& other) const { return anchor == other.anchor && rest == other.rest; }
  bool operator!=(const Place& other) const { return !(*this == other); }
  bool operator<(const Place& other) const { return std::tie(anchor, rest) < std::tie(other.anchor, other.rest); }
};

// What lstat finds under a name: a link is a link, whatever it leads to.
enum class NameKind { kMissing, kRegularFile, kFolder, kLink, kOther };

NameKind name_kind_of_mode(mode_t mode);

// An entry a path passes, and what stands under its name.
struct TrailEntry {
  Place place;
  NameKind kind = NameKind::kMissing;
  bool operator==(const Place& other) const { return place == other; }
};

// What a run does to a path.
enum class PathUse {
  // Renamed over or removed: acts on the last name itself, a link there
  // included, never on what the link leads to.
  kReplaced,
  // Opened and read or written through, or made as a folder: acts on what
  // the path leads to, through every link.
  kOpened,
};

// Everything one path leads through, at the moment it is asked.
struct PathPlaces {
  // The entry of its last name: its folder reached through every link, and
  // that name.
  Place name;
  // What opening it acts on: the file or folder it leads to, or the place a
  // write would make. A link that leads to nothing is followed wherever it
  // stands, to where it points: the run's own folder-making or opening makes
  // that place.
  Place file;
  // Every entry passed on the way, each folder, each link and the last name
  // among them: renaming or removing any of them changes where the path
  // leads.
  std::vector<TrailEntry> trail;
  // It leads to a regular file that has a name besides this path.
  bool other_links = false;

  const Place& for_use(PathUse use) const { return use == PathUse::kReplaced ? name : file; }
};

PathPlaces places_of(const std::string& path);

// Where `path` leads for `use`.
inline Place place_of(const std::string& path, PathUse use) { return places_of(path).for_use(use); }

// A set of places, each with what claimed it first.
template <typename Owner>
class PlaceOwners {
 public:
  const Owner* owner_of(const Place& place) const {
    const auto found = owners_.find(place);
    return found == owners_.end() ? nullptr : &found->second;
  }
  // The first claim of a place stands.
  void claim(const Place& place, Owner owner) { owners_.emplace(place, std::move(owner)); }

 private:
  std::map<Place, Owner> owners_;
};

}  // namespace speech::common
