/*
 * Reads one recording for a driver run. A stat call first refuses folders and other non-regular
 * files; the audio is then read, and a file with zero frames is refused. read_first_channel turns
 * any OSError into a refusal with its warning, keeps only the first channel, and refuses the
 * recording if any sample is not finite.
 */
#include "driver/recording_input.h"

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

#include "common/errors.h"
#include "common/finite_samples.h"
#include "driver/run_messages.h"

namespace speech::driver {

const char* const kNoSamplesReason = "the file holds no samples";

common::AudioData read_recording(const std::string& path) {
  struct stat info {};
  // When stat itself fails, the path falls through to read_audio. Only a path that exists and is
  // not a regular file is refused here.
  if (::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode)) {
    // A folder gets the system's text for EISDIR; pipes and devices get the fixed reason.
    const char* reason = S_ISDIR(info.st_mode) ? std::strerror(EISDIR) : "not a regular file";
    throw common::SndfileError("opening", path, reason);
  }
  common::AudioData audio = common::read_audio(path);
  // A header without samples gives nothing to separate or to rate.
  if (audio.frames == 0) throw common::SndfileError("reading", path, kNoSamplesReason);
  return audio;
}

RecordingRead read_first_channel(const std::string& path) {
  RecordingRead read;
  common::AudioData audio;
  try {
    audio = read_recording(path);
  } catch (const common::OSError& e) {
    read.refused = TaskOutcome::kUnreadable;
    read.warning = unreadable_recording_warning(e.what());
    return read;
  }
  // The buffer is sized to the frame count before the copy, because copy_first_channel writes
  // through its data pointer.
  read.first_channel.resize(static_cast<size_t>(audio.frames));
  common::copy_first_channel(audio, read.first_channel.data());
  if (!common::all_finite(common::samples_of(read.first_channel))) {
    read.refused = TaskOutcome::kNotFinite;
    read.warning = non_finite_recording_warning(path);
    // The samples are cleared so a refused read carries none, and sample_rate stays 0.
    read.first_channel.clear();
    return read;
  }
  read.sample_rate = audio.sample_rate;
  return read;
}

std::string resampling_refused_warning(const std::string& wav_path, int64_t file_rate, const std::string& error) {
  // The resampler's text names no file, so the path and rate are added before the
  // unreadable-recording prefix.
  return unreadable_recording_warning(resampling_failed_text(wav_path, file_rate, error));
}

}  // namespace speech::driver
