#pragma once
// Path texts handled as the interpreter's os.path does on POSIX: the driver
// prints them exactly as they were given or built.
#include <string>
#include <string_view>

#include "common/os_path.h"
#include "common/path_places.h"

namespace speech::driver {

// The log in a recording's (or an utterance's) own output folder.
inline constexpr const char* kFolderLogName = "log.txt";
// The mixture in a recording's folder.
inline constexpr const char* kFolderMixName = "mix.wav";

// Whether a driver renames over or removes `name` in a recording's or an
// utterance's folder: the speaker streams (written, and cleared where an
// earlier run left them), the mixture where `with_mixture`, and the hidden
// temporary of any of these, which the file's next write sweeps away.
// `kind`: what stands under the name; a stream counts as stream_files.h's
// is_stream_file says.
bool is_replaced_in_folder(std::string_view name, common::NameKind kind, bool with_mixture);

// A recording's output folder: the save folder joined with the recording's
// file name less its extension (os.path.splitext).
std::string recording_folder(const std::string& save_dir, const std::string& wav_path);
// Whether the name, lower-cased, ends with ".wav".
bool has_wav_suffix(const std::string& name);

}  // namespace speech::driver
