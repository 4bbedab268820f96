/*
 * Runs the output side of one entry in a fixed order: it makes the folder through the package's
 * ensure_dir, then opens the Logger. A failure of a type in plan.caught at either step ends the
 * entry as a failure tagged with that step, before any work. Only once both succeed does `claimed`
 * run, followed by `work` under two guards. Stale stream files and log files opened with the
 * drivers' encoding are handled by the other two functions.
 */
#include "bindings/driver_steps/entry_step.h"

#include "pyutil/fs_path.h"
#include "pyutil/package_namespace.h"
#include "pyutil/py_print.h"
#include "pyutil/scope_guards.h"

namespace py = pybind11;

namespace speech {
namespace {

// A log of the run's own (--log_file after its first recording) goes on
// where the run left it; every other starts empty, its folder made by the
// Logger.
py::object open_logger(const char* package, const driver::LogTarget& log) {
  // Without append, the Logger gets the path itself; with append, a Logger made without a path has
  // its log_file replaced by the same file opened for appending, so earlier lines stay.
  const py::object logger_type = pyutil::package_attr(package, "Logger");
  if (!log.append) return logger_type(pyutil::fs_decode(log.path));
  py::object logger = logger_type();
  logger.attr("log_file") = open_log_file(pyutil::fs_decode(log.path), "a");
  return logger;
}

}  // namespace

// surrogateescape writes undecodable bytes back as they were, so a name read from the file system
// round-trips into the log.
py::object open_log_file(const py::handle& path, const char* mode) {
  return py::module_::import("builtins")
      .attr("open")(path, mode, py::arg("encoding") = "utf-8", py::arg("errors") = "surrogateescape");
}

std::optional<EntryStepFailure> run_entry_step(const EntryPlan& plan, const std::function<void()>& claimed,
                                               const std::function<void(const py::object& logger)>& work) {
  // Only errors of the types in plan.caught come back as a failure; the folder step's failure is
  // reported before a log exists.
  if (auto failure = pyutil::run_guarded(plan.caught, [&] {
        pyutil::package_attr(plan.package, "ensure_dir")(pyutil::fs_decode(plan.folder));
      })) {
    return EntryStepFailure{EntryStage::kFolder, std::move(*failure)};
  }
  py::object logger;
  if (auto failure = pyutil::run_guarded(plan.caught, [&] { logger = open_logger(plan.package, plan.log); })) {
    return EntryStepFailure{EntryStage::kLog, std::move(*failure)};
  }
  // Called only after both steps succeeded, so a failed entry never claims its folder.
  claimed();
  const py::object sys = pyutil::package_attr(plan.package, "sys");
  // Declared before the redirect, so it is destroyed after it: standard output is restored first,
  // then the log is closed.
  const pyutil::ClosingFile closing(logger);
  const pyutil::StdoutRedirect redirect(sys, logger, sys.attr("stdout"));
  work(logger);
  return std::nullopt;
}

driver::RemovedStreams clear_stale_streams(const std::string& folder) {
  driver::RemovedStreams removed = driver::remove_stream_files(folder);
  // The count line is printed only when at least one file was removed.
  if (!removed.names.empty()) pyutil::py_print(driver::stale_streams_removed_line(folder, removed.names.size()));
  return removed;
}

}  // namespace speech
