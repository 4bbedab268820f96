#pragma once
// A triageflow run's paths by role, for the one rule that no output of a
// run is any of its inputs or its other outputs (common/path_roles.h).
// Inputs: the scp list, both checkpoints and every listed wav. Outputs: the
// result file, opened and written through; and the folder of every listed
// id under --save_dir, where the entry renames its speaker streams over
// earlier ones, clears the streams an earlier run left, and writes through
// its "log.txt". Every listed id counts, since which entries are separated
// is known only once the detector has rated them. Paths are file-system
// bytes.
#include <string>
#include <vector>

namespace speech::triage {

struct ListedEntry {
  std::string utt_id;
  std::string wav_path;
};

struct RunFiles {
  std::string scp;
  std::string out_jsonl;
  std::string save_dir;
  std::string detector_ckpt;
  std::string inference;
  std::vector<ListedEntry> entries;  // in list order
};

// Throws ValueError when the result file is the scp list or a folder, or
// the save folder is a file: asked before the list is read.
void refuse_result_over_list(const std::string& out_jsonl, const std::string& scp, const std::string& save_dir);

// Throws ValueError naming both files when an output of the run is one of
// its inputs or another of its outputs.
void refuse_clashing_paths(const RunFiles& files);

}  // namespace speech::triage
