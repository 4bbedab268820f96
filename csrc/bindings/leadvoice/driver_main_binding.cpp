// main: the command-line run over a folder of wav files or a JSON-lines task
// list, with one separation network and one speaker tracker for every
// recording.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "bindings/driver_steps/device.h"
#include "bindings/driver_steps/models.h"
#include "bindings/leadvoice/driver_parts.h"
#include "bindings/leadvoice/module_lookup.h"
#include "driver/input_mode.h"
#include "driver/run_paths.h"
#include "driver/run_messages.h"
#include "pyutil/fs_path.h"
#include "pyutil/py_print.h"
#include "pyutil/text_signature.h"

namespace py = pybind11;

namespace speech {
namespace {

// Prints the task-list mode line, giving the path as file-system bytes. It then leaves the reading
// and filtering of the list to the module's collect_tasks_from_jsonl, passing it the threshold
// from the parsed options as a keyword.
py::list jsonl_tasks(const py::object& args) {
  pyutil::py_print(driver::jsonl_mode_line(pyutil::fs_encode(args.attr("data_jsonl"))));
  return leadvoice_attr("collect_tasks_from_jsonl")(
      args.attr("data_jsonl"), py::arg("multi_spks_rate_threshold") = args.attr("multi_spks_rate_threshold"));
}

// Turns each wav file found in the folder into a task dict shaped like a task-list entry, with an
// empty "raw" and no line. Because of that shape, run_recording and task_line_no treat both input
// modes alike.
py::list folder_tasks(const py::object& data_path) {
  const driver::FolderRecordings recordings = driver::folder_recordings(pyutil::fs_encode(data_path));
  pyutil::py_print(recordings.line);
  py::list tasks;
  for (const std::string& wav_path : recordings.wav_paths) {
    py::dict task;
    task["wav_path"] = pyutil::fs_decode(wav_path);
    task["raw"] = py::dict();
    // -1 stands for "no task-list line", the same value FolderOwner uses in directory mode.
    task["line_no"] = py::int_(-1);
    tasks.append(task);
  }
  return tasks;
}

// A run whose outputs would overwrite its inputs or each other is refused
// before the models load, before any log empties a file and before any
// folder is made.
void check_outputs(const py::object& args, driver::InputMode mode, const py::list& tasks) {
  // Collects every path the run will read from or write to, all as file-system bytes, so that
  // refuse_clashing_paths can compare them in one place.
  driver::RunFiles files;
  files.log_file = shared_log_of(args);
  files.inference = pyutil::fs_encode(args.attr("inference"));
  files.save_dir = pyutil::fs_encode(args.attr("save_dir"));
  files.tasks.reserve(tasks.size());
  for (const py::handle task : tasks) {
    files.tasks.push_back({pyutil::fs_encode(task["wav_path"]), task_line_no(task)});
  }
  // In task-list mode the recordings checked come from every non-empty prompt_wav in the list, not
  // only from the tasks that were kept. In folder mode the tasks themselves are the recordings.
  if (mode == driver::InputMode::kTaskList) {
    files.data_jsonl = pyutil::fs_encode(args.attr("data_jsonl"));
    files.recordings = task_list_recordings(args.attr("data_jsonl"));
  } else {
    files.recordings = files.tasks;
  }
  // Each recording is handled through run_recording, which reports its own per-recording failures
  // with a warning line and returns an outcome. The tally counts every outcome for the summary
  // line printed after the last task.
  driver::refuse_clashing_paths(files);
}

void load_models(DriverRun& run) {
  const py::object& args = run.args;
  // The device is chosen first because the network is loaded onto it.
  run.models.device = choose_device(kLeadvoicePackage, args.attr("device"), driver::cuda_unavailable_line());
  pyutil::py_print(driver::loading_model_line());
  run.models.network =
      load_separation_network(kLeadvoicePackage, args.attr("inference"), run.models.device, EvalTarget::kBuiltNetwork);
  pyutil::py_print(driver::loading_tracker_line());
  run.models.tracker = tracker_from_options(kLeadvoicePackage, args);
}

// The order matters: the tasks are gathered and the outputs are checked before load_models. That
// way an empty input or a path clash ends the run without the cost of loading the models.
void run_main() {
  DriverRun run;
  run.args = leadvoice_attr("parse_args")();
  const py::object& args = run.args;
  const bool has_path = !args.attr("data_path").is_none();
  const bool has_jsonl = !args.attr("data_jsonl").is_none();
  const driver::InputMode mode = driver::input_mode(has_path, has_jsonl);
  const py::list tasks =
      mode == driver::InputMode::kTaskList ? jsonl_tasks(args) : folder_tasks(args.attr("data_path"));
  // An empty task list prints its message here. An empty folder has already printed its line in
  // folder_tasks, so it simply returns.
  if (tasks.empty()) {
    if (mode == driver::InputMode::kTaskList) {
      pyutil::py_print(driver::empty_task_list_message(pyutil::py_str(args.attr("multi_spks_rate_threshold"))));
    }
    return;
  }
  check_outputs(args, mode, tasks);
  load_models(run);
  for (const py::handle task : tasks) run.tally.add(run_recording(run, task));
  pyutil::py_print(driver::run_summary_line(run.tally));
}

}  // namespace

void define_main(py::module_& m) { pyutil::def_function(m, "main", &run_main); }

}  // namespace speech
