#include "common/path_places.h"

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <string_view>

#include "common/os_path.h"

namespace speech::common {

bool Place::split(Place& folder, std::string& name) const {
  if (rest.empty()) return false;
  const size_t slash = rest.rfind('/');
  folder = Place{anchor, slash == std::string::npos ? std::string() : rest.substr(0, slash)};
  name = slash == std::string::npos ? rest : rest.substr(slash + 1);
  return true;
}

NameKind name_kind_of_mode(mode_t mode) {
  if (S_ISLNK(mode)) return NameKind::kLink;
  if (S_ISREG(mode)) return NameKind::kRegularFile;
  if (S_ISDIR(mode)) return NameKind::kFolder;
  return NameKind::kOther;
}

namespace {

// The kernel gives up on a path that passes this many links (ELOOP).
constexpr int kMostLinks = 40;

std::string working_directory() {
  std::vector<char> buffer(PATH_MAX + 1);
  while (::getcwd(buffer.data(), buffer.size()) == nullptr) {
    if (errno != ERANGE) return ".";
    buffer.resize(buffer.size() * 2);
  }
  return std::string(buffer.data());
}

FileIdentity identity_of(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 ? FileIdentity::of(st) : FileIdentity{};
}

// The path taken one name at a time, as the kernel takes it, links followed
// wherever they stand. Where a name does not exist, the rest are names to be
// made below the last existing one, with ".." taking back the name before
// it, as folder-making does.
class Walk {
 public:
  explicit Walk(const std::string& path)
      : at_(!path.empty() && path.front() == '/' ? "/" : working_directory()), at_id_(identity_of(at_)) {
    push_front(path);
  }

  PathPlaces run() {
    PathPlaces places;
    bool named = false;
    while (!todo_.empty()) {
      const std::string part = std::move(todo_.front());
      todo_.pop_front();
      const bool last_name = !named && todo_.empty();
      if (part == "..") {
        up();
      } else if (part != "." && !part.empty()) {
        const Place entry = here().child(part);
        if (last_name) {
          places.name = entry;
          named = true;
        }
        places.trail.push_back(TrailEntry{entry, enter(part)});
        continue;
      }
      if (last_name) {
        places.name = here();
        named = true;
      }
    }
    if (!named) places.name = here();
    places.file = here();
    struct stat st {};
    places.other_links = missing_.empty() && ::stat(at_.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_nlink > 1;
    return places;
  }

 private:
  Place here() const {
    std::string rest;
    for (const std::string& name : missing_) rest = rest.empty() ? name : rest + "/" + name;
    return Place{at_id_, rest};
  }

  void push_front(std::string_view path) {
    const std::vector<std::string_view> parts = path_components(path);
    for (auto part = parts.rbegin(); part != parts.rend(); ++part) todo_.emplace_front(*part);
  }

  void move_to(std::string path) {
    at_ = std::move(path);
    at_id_ = identity_of(at_);
  }

  void up() {
    if (!missing_.empty()) {
      missing_.pop_back();
      return;
    }
    const std::string_view parent = path_dirname(at_);
    move_to(parent.empty() ? std::string("/") : std::string(parent));
  }

  // Steps into `name`; what stood under it.
  NameKind enter(const std::string& name) {
    if (!missing_.empty()) {
      missing_.push_back(name);
      return NameKind::kMissing;
    }
    const std::string path = path_join(at_, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) {
      missing_.push_back(name);
      return NameKind::kMissing;
    }
    if (!S_ISLNK(st.st_mode)) {
      at_ = path;
      at_id_ = FileIdentity::of(st);
      return name_kind_of_mode(st.st_mode);
    }
    std::vector<char> buffer(PATH_MAX + 1);
    const ssize_t length = ::readlink(path.c_str(), buffer.data(), buffer.size() - 1);
    if (length <= 0 || ++links_ > kMostLinks) {
      missing_.push_back(name);  // no opening or folder-making gets past it
      return NameKind::kLink;
    }
    const std::string target(buffer.data(), static_cast<size_t>(length));
    if (target.front() == '/') move_to("/");
    push_front(target);
    return NameKind::kLink;
  }

  std::string at_;  // an existing file or folder, every link on the way resolved
  FileIdentity at_id_;
  std::vector<std::string> missing_;  // names below it not made yet
  std::deque<std::string> todo_;
  int links_ = 0;
};

}  // namespace

PathPlaces places_of(const std::string& path) { return Walk(path).run(); }

}  // namespace speech::common
