#include "common/temporary_name.h"

#include <cerrno>
#include <random>

#include "common/errors.h"
#include "common/os_path.h"

namespace speech::common {
namespace {

constexpr std::string_view kMarker = ".~writing~";
constexpr size_t kTailLength = 6;
const char kTailCharacters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
// As many tries as mkstemp makes before it gives up.
constexpr int kClaimTries = 62 * 62 * 62;

bool is_tail_character(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

// The target's folder with its slash ("" for a bare name), then ".<name>" and
// the marker.
std::string temporary_prefix(const std::string& target) {
  const std::string_view name = path_basename(target);
  return target.substr(0, target.size() - name.size()) + "." + std::string(name) + std::string(kMarker);
}

std::string random_tail() {
  std::random_device device;
  std::uniform_int_distribution<size_t> pick(0, sizeof kTailCharacters - 2);
  std::string tail(kTailLength, ' ');
  for (char& c : tail) c = kTailCharacters[pick(device)];
  return tail;
}

}  // namespace

std::optional<std::string> temporary_result_name(std::string_view name) {
  // The shortest is ".x.~writing~XXXXXX": a dot, one character of name, the
  // marker, the tail.
  if (name.size() < 1 + 1 + kMarker.size() + kTailLength || name.front() != '.') return std::nullopt;
  const size_t tail = name.size() - kTailLength;
  if (name.substr(tail - kMarker.size(), kMarker.size()) != kMarker) return std::nullopt;
  for (size_t i = tail; i < name.size(); ++i) {
    if (!is_tail_character(name[i])) return std::nullopt;
  }
  const std::string_view result = name.substr(1, tail - kMarker.size() - 1);
  if (result == "." || result == ".." || result.find('/') != std::string_view::npos ||
      result.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  return std::string(result);
}

std::string claim_temporary_path(const std::string& target, const std::function<bool(const std::string&)>& claim) {
  const std::string prefix = temporary_prefix(target);
  for (int tries = 0; tries < kClaimTries; ++tries) {
    std::string path = prefix + random_tail();
    if (claim(path)) return path;
  }
  throw SystemCallError(EEXIST, target);
}

}  // namespace speech::common
