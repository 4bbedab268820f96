/*
 * Assembles a PathRoles description of the run's paths and asks it to refuse clashes.
 * refuse_result_over_list checks only the list and the result file. refuse_clashing_paths adds
 * both model files, every listed wav and the utterance folder of each id that gets one. In both
 * functions the inputs are registered before the written result.
 */
#include "triage/run_paths.h"

#include <limits>
#include <string_view>

#include "common/os_path.h"
#include "common/path_roles.h"
#include "driver/paths.h"
#include "triage/messages.h"
#include "triage/utterance_folder.h"

namespace speech::triage {
namespace {

common::FolderFiles utterance_files() {
  common::FolderFiles files;
  files.replaced = [](std::string_view name, common::NameKind kind) {
    return driver::is_replaced_in_folder(name, kind, false);
  };
  files.log_name = driver::kFolderLogName;
  return files;
}

common::InputRole list_role(const std::string& scp) { return {scp, "--scp", "输入列表", "scp: " + scp}; }

common::WrittenRole result_role(const std::string& out_jsonl) { return {out_jsonl, "--out_jsonl", "结果"}; }

// An id that leads out of the save folder gets no folder at all.
bool has_folder(const std::string& id) {
  // The name-length limit here is the largest size_t, so only the id's shape decides; the real
  // limit is applied by admit at run time through name_max_of.
  return unsafe_utt_id_reason(id, std::numeric_limits<size_t>::max()).empty();
}

}  // namespace

void refuse_result_over_list(const std::string& out_jsonl, const std::string& scp, const std::string& save_dir) {
  common::PathRoles roles(utterance_files());
  roles.set_save_folder(save_dir);
  roles.add_input(list_role(scp));
  roles.set_written(result_role(out_jsonl));
  roles.refuse_clashes();
}

void refuse_clashing_paths(const RunFiles& files) {
  common::PathRoles roles(utterance_files());
  roles.set_save_folder(files.save_dir);
  roles.add_input(list_role(files.scp));
  roles.add_input({files.detector_ckpt, "--detector_ckpt", "多说话人检测模型权重", "detector_ckpt: " + files.detector_ckpt});
  roles.add_input({files.inference, "--inference", "CSS 分离模型权重", "inference: " + files.inference});
  for (size_t i = 0; i < files.entries.size(); ++i) {
    const ListedEntry& entry = files.entries[i];
    // Labels count entries from 1, as scp_entry_label and the run's own numbering do.
    roles.add_input({entry.wav_path, scp_entry_label(i + 1, entry.utt_id) + " 的 wav", "该音频", "wav: " + entry.wav_path});
  }
  roles.set_written(result_role(files.out_jsonl));
  for (size_t i = 0; i < files.entries.size(); ++i) {
    const ListedEntry& entry = files.entries[i];
    if (has_folder(entry.utt_id)) {
      roles.add_folder({common::path_join(files.save_dir, entry.utt_id), scp_entry_label(i + 1, entry.utt_id)});
    }
  }
  roles.refuse_clashes();
}

}  // namespace speech::triage
