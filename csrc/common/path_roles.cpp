#include "common/path_roles.h"

#include <sys/stat.h>

#include <cerrno>

#include <map>
#include <utility>

#include "common/directory_listing.h"
#include "common/errors.h"
#include "common/file_kind.h"
#include "common/os_path.h"

namespace speech::common {
namespace {

const char* const kFolderLog = "日志";

// A file of one of the run's folders.
struct FolderFile {
  size_t folder = 0;
  std::string path;  // spelled under the folder's own path
};

std::string same_file_error(const WrittenRole& written, const InputRole& input) {
  return written.name + " 与 " + input.name + " 是同一个文件，写" + written.writing + "会清空" + input.what + ": " +
         written.path + " (" + input.shown + ")";
}

// `writing`: what is lost where the path is a file the run writes through.
std::string folder_file_error(const std::string& name, const std::string& path, const char* writing,
                              const FolderRole& folder, const std::string& file) {
  const std::string lost = writing == nullptr ? "" : std::string("，") + writing + "会丢失";
  return name + " 是 " + folder.name + " 在 --save_dir 下的输出文件，运行会覆盖或删除它" + lost + ": " + path + " (" +
         file + ")";
}

const char* const kLinkToNothing = "是指向不存在位置的链接";

bool is_link_to_nothing(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) && ::stat(path.c_str(), &st) != 0;
}

bool is_link_loop(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) != 0 && errno == ELOOP;
}

// The folder `folder` that `name` (an option, at `path`) needs cannot be
// made: the first part of it that is no folder.
void refuse_non_folder_on_way(const std::string& name, const std::string& folder, const std::string& path,
                              bool links_to_nothing_stop) {
  const std::optional<std::string> blocker = first_non_folder_on_way(folder, links_to_nothing_stop);
  if (!blocker) return;
  const bool dangling = is_link_to_nothing(*blocker);
  if (*blocker == path) {
    throw RunRefused(name + (dangling ? std::string(" ") + kLinkToNothing + "，无法建成文件夹: " : " 是文件，不是文件夹: ") + path);
  }
  throw RunRefused(name + " 的上级 " + *blocker + (dangling ? std::string(" ") + kLinkToNothing : " 不是文件夹") + ": " +
                   path);
}

bool is_below_or_same(const std::string& rest, const std::string& above) {
  return above.empty() || rest == above || rest.rfind(above + "/", 0) == 0;
}

// A written file that is a link to nothing is made where the link leads,
// which needs that place's folder: one that exists, or one the run makes
// (the save folder, a folder above it, an entry's folder below it).
void refuse_unmade_link_target(const WrittenRole& written, const std::optional<std::string>& save_folder) {
  if (!is_link_to_nothing(written.path)) return;
  Place target_folder;
  std::string name;
  if (!places_of(written.path).file.split(target_folder, name) || target_folder.rest.empty()) return;
  if (save_folder) {
    const Place save = place_of(*save_folder, PathUse::kOpened);
    if (save.anchor == target_folder.anchor &&
        (is_below_or_same(save.rest, target_folder.rest) || is_below_or_same(target_folder.rest, save.rest))) {
      return;
    }
  }
  throw RunRefused(written.name + " " + kLinkToNothing + "，其所指位置的上级文件夹不存在，无法写" + written.writing +
                   ": " + written.path);
}

// A save folder must be one that can be made; a written file must be a
// file (a path ending in "/" names a folder), its folder one that can be
// made.
void refuse_wrong_kinds(const std::optional<std::string>& save_folder, const std::optional<WrittenRole>& written) {
  if (save_folder) refuse_non_folder_on_way("--save_dir", *save_folder, *save_folder, true);
  if (!written) return;
  const bool names_folder = !written->path.empty() && written->path.back() == '/';
  if (names_folder || is_directory(written->path)) {
    throw RunRefused(written->name + (names_folder ? " 以 / 结尾，是文件夹，无法写" : " 是文件夹，无法写") +
                     written->writing + ": " + written->path);
  }
  const std::string_view parent = path_dirname(written->path);
  if (!parent.empty()) refuse_non_folder_on_way(written->name, std::string(parent), written->path, false);
  if (is_link_loop(written->path)) {
    throw RunRefused(written->name + " " + kLinkToNothing + "，无法写" + written->writing + ": " + written->path);
  }
}

// The run's folders, each resolved once, asked whether a path is one of
// their files.
class Folders {
 public:
  Folders(const std::vector<FolderRole>& roles, const FolderFiles& files) : roles_(roles), files_(files) {
    places_.reserve(roles.size());
    for (size_t i = 0; i < roles.size(); ++i) {
      // Folder-making goes through every link.
      places_.push_back(place_of(roles[i].folder, PathUse::kOpened));
      by_place_.claim(places_.back(), i);
      if (!files.log_name) continue;
      logs_.push_back(places_of(log_path(i)));
      by_log_.claim(logs_.back().file, i);
    }
  }

  std::string log_path(size_t folder) const { return path_join(roles_[folder].folder, *files_.log_name); }
  const PathPlaces& log(size_t folder) const { return logs_[folder]; }
  const Place& place(size_t folder) const { return places_[folder]; }

  // The first of the folders' files that `path` is: a name that a folder's
  // run replaces, on its way; the log of a folder of another place than
  // `own` (null: any folder); or, for a file written through, that file
  // under a name a folder's run replaces.
  std::optional<FolderFile> file_of(const PathPlaces& path, bool written, const Place* own) const {
    if (auto replaced = replaced_on_way(path)) return replaced;
    if (const size_t* folder = by_log_.owner_of(path.file)) {
      if (own == nullptr || places_[*folder] != *own) return FolderFile{*folder, log_path(*folder)};
    }
    if (written && path.other_links) return replaced_link_of(path.file);
    return std::nullopt;
  }

 private:
  std::optional<FolderFile> replaced_on_way(const PathPlaces& path) const {
    for (const TrailEntry& entry : path.trail) {
      Place folder;
      std::string name;
      if (!entry.place.split(folder, name) || !files_.replaced(name, entry.kind)) continue;
      if (const size_t* index = by_place_.owner_of(folder)) {
        return FolderFile{*index, path_join(roles_[*index].folder, name)};
      }
    }
    return std::nullopt;
  }

  // Writing through a file changes it under its other names too: one that
  // a folder's run replaces or removes, the earlier result that name holds,
  // would take what is written. Only such a file needs the folders read.
  std::optional<FolderFile> replaced_link_of(const Place& file) const {
    if (!replaced_files_) list_replaced_files();
    const auto found = replaced_files_->find(file.anchor);
    if (found == replaced_files_->end()) return std::nullopt;
    return found->second;
  }

  void list_replaced_files() const {
    replaced_files_.emplace();
    for (size_t i = 0; i < roles_.size(); ++i) {
      if (!places_[i].rest.empty()) continue;  // not made yet: nothing in it
      std::vector<DirectoryEntry> entries;
      try {
        entries = list_directory(roles_[i].folder);
      } catch (const SystemCallError&) {
        continue;  // the run meets that folder's fault when it gets there
      }
      for (const DirectoryEntry& entry : entries) {
        if (entry.is_link || entry.kind != EntryKind::kRegularFile || !files_.replaced(entry.name, NameKind::kRegularFile)) {
          continue;
        }
        const std::string path = path_join(roles_[i].folder, entry.name);
        struct stat st {};
        if (::lstat(path.c_str(), &st) == 0) replaced_files_->emplace(FileIdentity::of(st), FolderFile{i, path});
      }
    }
  }

  const std::vector<FolderRole>& roles_;
  const FolderFiles& files_;
  std::vector<Place> places_;
  std::vector<PathPlaces> logs_;
  PlaceOwners<size_t> by_place_;
  PlaceOwners<size_t> by_log_;
  mutable std::optional<std::map<FileIdentity, FolderFile>> replaced_files_;
};

// A written file where the run makes a folder (the save folder, a folder
// above it, an entry's folder) could never be written: the folder would be
// made there first, or the file would stand where the folder goes.
void refuse_file_where_a_folder_goes(const WrittenRole& role, const Place& file, const Folders& folders,
                                     size_t folder_count, const std::optional<std::string>& save_folder) {
  bool clash = false;
  if (save_folder && !file.rest.empty()) {
    const Place save = place_of(*save_folder, PathUse::kOpened);
    clash = save.anchor == file.anchor && is_below_or_same(save.rest, file.rest);
  }
  for (size_t i = 0; i < folder_count && !clash; ++i) clash = folders.place(i) == file;
  if (clash) throw RunRefused(role.name + " 是运行要建成的文件夹，无法写" + role.writing + ": " + role.path);
}

}  // namespace

void PathRoles::refuse_clashes() const {
  refuse_wrong_kinds(save_folder_, written_);
  std::vector<PathPlaces> inputs;
  inputs.reserve(inputs_.size());
  for (const InputRole& input : inputs_) inputs.push_back(places_of(input.path));
  const Folders folders(folders_, files_);
  if (written_) {
    const PathPlaces written = places_of(written_->path);
    for (size_t i = 0; i < inputs_.size(); ++i) {
      if (inputs[i].file == written.file) throw RunRefused(same_file_error(*written_, inputs_[i]));
    }
    if (const auto file = folders.file_of(written, true, nullptr)) {
      throw RunRefused(
          folder_file_error(written_->name, written_->path, written_->writing.c_str(), folders_[file->folder], file->path));
    }
    refuse_file_where_a_folder_goes(*written_, written.file, folders, folders_.size(), save_folder_);
  }
  for (size_t i = 0; i < inputs_.size(); ++i) {
    if (const auto file = folders.file_of(inputs[i], false, nullptr)) {
      throw RunRefused(folder_file_error(inputs_[i].name, inputs_[i].path, nullptr, folders_[file->folder], file->path));
    }
  }
  if (written_) refuse_unmade_link_target(*written_, save_folder_);
  if (!files_.log_name) return;
  for (size_t i = 0; i < folders_.size(); ++i) {
    if (const auto file = folders.file_of(folders.log(i), true, &folders.place(i))) {
      throw RunRefused(folder_file_error(folders_[i].name + " 的" + kFolderLog, folders.log_path(i), kFolderLog,
                                         folders_[file->folder], file->path));
    }
  }
}

}  // namespace speech::common
