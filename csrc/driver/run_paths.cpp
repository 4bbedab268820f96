/*
 * Registers every input and output path of a run with a PathRoles, then has it throw on a clash.
 * The inputs are the checkpoint, the task list and each named recording; the outputs are the
 * shared log, if given, and one folder per task under the save folder.
 */
#include "driver/run_paths.h"

#include <string_view>

#include "common/path_roles.h"
#include "driver/paths.h"
#include "driver/run_messages.h"

namespace speech::driver {
namespace {

common::FolderFiles folder_files(bool shared_log) {
  common::FolderFiles files;
  // In a task's folder, the streams, mix.wav and their temporaries count as replaced; passing true
  // includes the mixture.
  files.replaced = [](std::string_view name, common::NameKind kind) { return is_replaced_in_folder(name, kind, true); };
  // With a shared --log_file, no folder writes its own log.txt, so that name is claimed only when
  // no log file is given.
  if (!shared_log) files.log_name = kFolderLogName;
  return files;
}

}  // namespace

void refuse_clashing_paths(const RunFiles& files) {
  common::PathRoles roles(folder_files(files.log_file.has_value()));
  roles.set_save_folder(files.save_dir);
  roles.add_input({files.inference, "--inference", "CSS 分离模型权重", "inference: " + files.inference});
  if (files.data_jsonl) roles.add_input({*files.data_jsonl, "--data_jsonl", "任务列表", "data_jsonl: " + *files.data_jsonl});
  for (const RecordingInput& recording : files.recordings) {
    // Every recording the input names is registered, not only those that become tasks, so no
    // output may land on any of them.
    roles.add_input({recording.wav_path, recording_label(recording.line_no), "该音频", "wav: " + recording.wav_path});
  }
  if (files.log_file) roles.set_written({*files.log_file, "--log_file", "日志"});
  for (const RecordingInput& task : files.tasks) {
    roles.add_folder({recording_folder(files.save_dir, task.wav_path),
                      recording_label(task.line_no) + " (" + task.wav_path + ")"});
  }
  // Every role must be added before this call, which throws ValueError when an output clashes with
  // an input or another output.
  roles.refuse_clashes();
}

}  // namespace speech::driver
