#include "driver/stream_files.h"

#include <sys/stat.h>

#include <filesystem>
#include <system_error>

#include "common/abandoned_temporaries.h"
#include "common/errors.h"
#include "driver/folder_scan.h"

namespace fs = std::filesystem;

namespace speech::driver {
namespace {

constexpr std::string_view kMainPrefix = "main_speaker_";
constexpr std::string_view kOtherPrefix = "other_speaker_";
constexpr std::string_view kSuffix = ".wav";

bool starts_with(std::string_view text, std::string_view prefix) { return text.substr(0, prefix.size()) == prefix; }

// The tracker's largest id: its ids are non-negative 64-bit integers.
constexpr std::string_view kLargestId = "9223372036854775807";

// How str() writes an id the tracker can give: a non-negative integer of
// at most 64 bits.
bool is_plain_count(std::string_view id) {
  if (id.empty() || (id.size() > 1 && id.front() == '0')) return false;
  for (const char c : id) {
    if (c < '0' || c > '9') return false;
  }
  // Equal lengths of digits without leading zeros compare as their values.
  return id.size() < kLargestId.size() || (id.size() == kLargestId.size() && id <= kLargestId);
}

}  // namespace

std::string stream_file_name(StreamRole role, const std::string& id) {
  return std::string(role == StreamRole::kMain ? kMainPrefix : kOtherPrefix) + id + std::string(kSuffix);
}

bool is_stream_file_name(std::string_view name) {
  if (name.size() < kSuffix.size() || name.substr(name.size() - kSuffix.size()) != kSuffix) return false;
  name.remove_suffix(kSuffix.size());
  for (const std::string_view prefix : {kMainPrefix, kOtherPrefix}) {
    if (starts_with(name, prefix)) return is_plain_count(name.substr(prefix.size()));
  }
  return false;
}

bool is_stream_file(std::string_view name, common::NameKind kind) {
  return (kind == common::NameKind::kRegularFile || kind == common::NameKind::kMissing) && is_stream_file_name(name);
}

std::optional<mode_t> RemovedStreams::permissions_of(const std::string& name) const {
  const auto found = permissions.find(name);
  if (found == permissions.end()) return std::nullopt;
  return found->second;
}

RemovedStreams remove_stream_files(const std::string& folder) {
  RemovedStreams removed;
  for (common::DirectoryEntry& entry : folder_entries(folder)) {
    const fs::path path = fs::path(folder) / entry.name;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0 || !is_stream_file(entry.name, common::name_kind_of_mode(st.st_mode))) continue;
    removed.permissions[entry.name] = st.st_mode & 0777;
    std::error_code ec;
    fs::remove(path, ec);
    if (ec) throw common::OSError("cannot remove '" + path.string() + "': " + ec.message());
    removed.names.push_back(std::move(entry.name));
  }
  // Streams that killed runs were writing: no later run may write the same
  // numbers, so only this clean-up can take them.
  common::remove_abandoned_temporaries(
      folder, [](std::string_view name) { return is_stream_file_name(name); });
  return removed;
}

std::string stale_streams_removed_line(const std::string& folder, size_t removed_count) {
  return "[警告] 已删除输出目录中旧的说话人音频 " + std::to_string(removed_count) + " 个: " + folder;
}

}  // namespace speech::driver
