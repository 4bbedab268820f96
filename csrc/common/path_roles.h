#pragma once
// Every output of a run against every input and every other output: no
// output may be any of them, whatever its spelling, whatever its role.
// "The same" is the one notion of path_places.h, judged by what the run
// does to each file: a file written through (a log, a result file) is
// compared by what it leads to, a name renamed over or removed (a wav file,
// a speaker stream cleared, a temporary swept) by that name itself, and an
// input by everything its path passes through. A driver only lists its
// roles; the first clash ends the run with a RunRefused (a ValueError,
// common/errors.h) naming both files,
// before anything is made. So does an output of the wrong kind: a save
// folder that is a file (or lies below one), a written file that is a
// folder (or lies below a file). Paths are the file system's bytes,
// messages UTF-8.
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "common/path_places.h"

namespace speech::common {

// A file the run reads.
struct InputRole {
  std::string path;
  std::string name;   // how messages name it: "--inference", "jsonl第3行的音频"
  std::string what;   // what writing over it would empty: "CSS 分离模型权重"
  std::string shown;  // it in a message, with its option: "inference: <path>"
};

// The one file a run opens and writes through, its log or its result file.
struct WrittenRole {
  std::string path;
  std::string name;     // "--log_file"
  std::string writing;  // what the run writes there: "日志"
};

// A folder the run writes into, named by the entry it is made for:
// "jsonl第2行的音频 (<wav>)".
struct FolderRole {
  std::string folder;
  std::string name;
};

// What the run does in each of its folders: the names it renames over or
// removes there, by what stands under each (a run that clears only regular
// files leaves a user's folder or link of the same name), and the file it
// writes through there (its log), if any.
struct FolderFiles {
  std::function<bool(std::string_view name, NameKind kind)> replaced;
  std::optional<std::string> log_name;
};

class PathRoles {
 public:
  explicit PathRoles(FolderFiles files) : files_(std::move(files)) {}

  void add_input(InputRole role) { inputs_.push_back(std::move(role)); }
  void set_written(WrittenRole role) { written_ = std::move(role); }
  void add_folder(FolderRole role) { folders_.push_back(std::move(role)); }
  // --save_dir, where every folder of the run is made.
  void set_save_folder(std::string path) { save_folder_ = std::move(path); }

  // Throws RunRefused for an output of the wrong kind (the save folder,
  // then the written file), then for the first clash, asked in this order:
  // the written file against each input, then against each folder's files; each input
  // against each folder's files; then for a written file that is a link to
  // nothing whose place's folder neither exists nor is made by the run;
  // then for each folder's log against each folder's files. Two folders that are one place are the same entry's business,
  // not a clash here: the drivers let only the first entry write into it.
  void refuse_clashes() const;

 private:
  FolderFiles files_;
  std::vector<InputRole> inputs_;
  std::optional<WrittenRole> written_;
  std::vector<FolderRole> folders_;
  std::optional<std::string> save_folder_;
};

}  // namespace speech::common
