#pragma once
// A leadvoice run's paths by role, for the one rule that no output of a run
// is any of its inputs or its other outputs (common/path_roles.h). Inputs:
// the separation checkpoint, the task list, and every recording the input
// names. Outputs: --log_file, opened and written through by every
// recording's Logger; and each task's folder under --save_dir, where the
// task renames "mix.wav" and its speaker streams over earlier ones, clears
// the streams an earlier run left, and writes through its own "log.txt"
// when there is no --log_file. Paths are file-system bytes.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace speech::driver {

struct RecordingInput {
  std::string wav_path;
  int64_t line_no = -1;  // its task-list line; -1 in directory mode
};

struct RunFiles {
  std::string inference;                  // --inference
  std::optional<std::string> data_jsonl;  // in task-list mode
  // Every recording the input names, in its order: in task-list mode the
  // "prompt_wav" of every line, whatever its rate.
  std::vector<RecordingInput> recordings;
  std::optional<std::string> log_file;  // --log_file, when it is given
  std::string save_dir;                 // --save_dir
  // The recordings the run separates, in task order; each writes into its
  // own folder under save_dir.
  std::vector<RecordingInput> tasks;
};

// Throws ValueError naming both files when an output of the run is one of
// its inputs or another of its outputs.
void refuse_clashing_paths(const RunFiles& files);

}  // namespace speech::driver
