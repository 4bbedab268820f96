#pragma once
// What a path names, asked the way os.path.isdir / os.path.isfile ask it: a
// symbolic link counts as what it points to, a broken link is neither a
// directory nor a file, and a path holding a NUL byte, which no file name
// can, names nothing.
#include <sys/stat.h>

#include <optional>
#include <string>

namespace speech::common {

enum class EntryKind { kDirectory, kRegularFile, kOther };

EntryKind kind_of_mode(mode_t mode);

// stat(2) of the path, links followed; false when it names nothing.
bool stat_path(const std::string& path, struct stat& st);

// What `path` is, links followed; anything that cannot be examined is kOther.
EntryKind entry_kind(const std::string& path);

// os.path.isfile and os.path.isdir: links followed.
bool is_regular_file(const std::string& path);
bool is_directory(const std::string& path);

// os.path.exists: anything at `path`, links followed.
bool path_exists(const std::string& path);

// The first of `path`'s leading parts ("a", "a/b", ..., the path itself)
// that exists and is no folder, links followed: what stops os.makedirs from
// making the path as a folder. Nothing when every existing part is a folder
// and the rest can be made (or cannot be asked: the run meets that itself).
// `links_to_nothing_stop`: a link that leads to nothing stops it too, as it
// does a folder made first; where the run may make what such a link leads
// to before (a save folder a log's link points into), it does not.
std::optional<std::string> first_non_folder_on_way(const std::string& path, bool links_to_nothing_stop = false);

}  // namespace speech::common
