#pragma once
// The output side of one entry, as both drivers run it (a leadvoice
// recording, a triageflow utterance): its folder made, its log opened, the
// folder claimed for it, then its work with standard output teed into the
// log; on every way out, an interrupt's included, the saved stream becomes
// standard output again and the log is closed, in that order, so nothing is
// ever printed into a closed log. Every collaborator (ensure_dir, Logger,
// sys) is the driver package's, looked up when called.
#include <pybind11/pybind11.h>

#include <functional>
#include <optional>
#include <string>

#include "driver/recording_logs.h"
#include "driver/stream_files.h"
#include "pyutil/ordinary_errors.h"

namespace speech {

// The log file opened for writing ("w") or appending ("a") as every log of
// the drivers is: UTF-8, a name's undecodable bytes written as themselves.
pybind11::object open_log_file(const pybind11::handle& path, const char* mode);

enum class EntryStage { kFolder, kLog };

// What ended the entry before its work began.
struct EntryStepFailure {
  EntryStage stage;
  pyutil::OrdinaryError error;
};

struct EntryPlan {
  const char* package;
  std::string folder;  // file-system bytes
  driver::LogTarget log;
  // The failures of making the folder or opening the log that end the entry
  // (OSError, or the whole Exception family); any other goes on.
  PyObject* caught;
};

// `claimed` runs once the log is open, before the work: the folder is the
// entry's from then on. `work` gets the Logger.
std::optional<EntryStepFailure> run_entry_step(const EntryPlan& plan, const std::function<void()>& claimed,
                                               const std::function<void(const pybind11::object& logger)>& work);

// The streams an earlier run left in the entry's folder removed, with the
// line that counts them when there were any (driver/stream_files.h).
driver::RemovedStreams clear_stale_streams(const std::string& folder);

}  // namespace speech
