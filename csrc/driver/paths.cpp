/*
 * Derives a recording's output folder from its file name and tests names for a .wav suffix in any
 * letter case. It also decides which names in an output folder a driver renames over or removes,
 * looking through a temporary's name to the result it stands for.
 */
#include "driver/paths.h"

#include <cctype>
#include <optional>

#include "common/temporary_name.h"
#include "driver/stream_files.h"

namespace speech::driver {

std::string recording_folder(const std::string& save_dir, const std::string& wav_path) {
  // Only the last component loses its final extension; for example, "/in/a.b.wav" gives
  // "<save_dir>/a.b".
  return common::path_join(save_dir, common::path_splitext(common::path_basename(wav_path)).root);
}

bool has_wav_suffix(const std::string& name) {
  static const std::string kSuffix = ".wav";
  if (name.size() < kSuffix.size()) return false;
  const size_t offset = name.size() - kSuffix.size();
  for (size_t i = 0; i < kSuffix.size(); ++i) {
    // The suffix is stored in lower case, so lowering each name byte matches ".WAV" and ".Wav"
    // too. The unsigned char cast keeps tolower defined for bytes above 127.
    if (std::tolower(static_cast<unsigned char>(name[offset + i])) != kSuffix[i]) return false;
  }
  return true;
}

namespace {

// A temporary is swept whatever it is; its result's name alone counts.
bool is_wav_output(const std::string& name, common::NameKind kind, bool with_mixture) {
  return is_stream_file(name, kind) || (with_mixture && name == kFolderMixName);
}

}  // namespace

bool is_replaced_in_folder(std::string_view name, common::NameKind kind, bool with_mixture) {
  if (const std::optional<std::string> result = common::temporary_result_name(name)) {
    // The result named by a temporary may not exist yet, so it is tested as kMissing, whatever
    // stands under the temporary's own name.
    return is_wav_output(*result, common::NameKind::kMissing, with_mixture);
  }
  return is_wav_output(std::string(name), kind, with_mixture);
}

}  // namespace speech::driver
