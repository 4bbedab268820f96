/*
 * Chooses folder or task-list input from which of the two options was given; exactly one must be.
 * For a folder, it gathers the wav files as full paths, along with the line the run prints about
 * them.
 */
#include "driver/input_mode.h"

#include "common/errors.h"
#include "common/file_kind.h"
#include "common/os_path.h"
#include "driver/folder_scan.h"
#include "driver/run_messages.h"

namespace speech::driver {

InputMode input_mode(bool has_data_path, bool has_data_jsonl) {
  if (!has_data_path && !has_data_jsonl) throw common::ValueError(kNeitherInputError);
  if (has_data_path && has_data_jsonl) throw common::ValueError(kBothInputsError);
  return has_data_jsonl ? InputMode::kTaskList : InputMode::kFolder;
}

FolderRecordings folder_recordings(const std::string& data_path) {
  // This is checked before listing, so a missing path or a plain file gets this ValueError instead
  // of the listing's OSError.
  if (!common::is_directory(data_path)) throw common::ValueError(not_a_directory_error(data_path));
  FolderRecordings recordings;
  const std::vector<std::string> names = list_wav_names(data_path);
  // An empty folder is not an error: the result carries only the message and no paths.
  if (names.empty()) {
    recordings.line = no_wav_files_message(data_path);
    return recordings;
  }
  recordings.line = directory_mode_line(names.size());
  // Each name is joined to data_path as given; for example, "in" and "a.WAV" give "in/a.WAV".
  for (const std::string& name : names) recordings.wav_paths.push_back(common::path_join(data_path, name));
  return recordings;
}

}  // namespace speech::driver
