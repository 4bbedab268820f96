/*
 * Checks the parsed numeric options one by one and returns the first problem as an argparse-style
 * message, or empty when there is none. Integers are range-checked: --max_speakers must lie
 * between 1 and the limit, and any count must fit 64 bits. Reals must be finite. The window and
 * hop must also be positive and hold at least one sample at the model rate. Durations must give a
 * sample count that fits 64 bits. The hop is compared with the window only after every option has
 * passed.
 */
#include "driver/option_checks.h"

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

#include "common/number_format.h"
#include "driver/recording_input.h"

namespace speech::driver {
namespace {

constexpr const char* kSegFlag = "--seg_duration";
constexpr const char* kHopFlag = "--hop_duration";
constexpr const char* kShortSpeechFlag = "--short_speech_duration";
constexpr const char* kMaxSpeakersFlag = "--max_speakers";

// Only the window and hop slide the windows. --short_speech_duration is a duration but not a
// window length, so it gets the sample-count check but not the positive and one-sample checks.
bool is_window_length(const std::string& flag) { return flag == kSegFlag || flag == kHopFlag; }
bool is_duration(const std::string& flag) { return is_window_length(flag) || flag == kShortSpeechFlag; }

std::string argument(const std::string& flag) { return "argument " + flag + ": "; }

// Seconds become samples as the core turns them: the product with the rate,
// truncated toward zero into a 64-bit count.
double sample_product(double seconds) { return seconds * static_cast<double>(kModelRate); }

bool fits_sample_count(double seconds) {
  // 2^63 is exact as a double, while INT64_MAX is not (it rounds up to 2^63), so the upper bound
  // is strict. At 16000 Hz, the largest accepted value lies just under 2^63 / 16000, about 5.76e14
  // s.
  constexpr double kLimit = 9223372036854775808.0;  // 2^63
  const double product = sample_product(seconds);
  return product >= -kLimit && product < kLimit;
}

std::string rate_text() { return std::to_string(kModelRate) + " Hz"; }

std::string duration_problem(const NumericOption& option) {
  const double value = option.real;
  if (!fits_sample_count(value)) {
    return argument(option.flag) + "must give a sample count at " + rate_text() +
           " that fits a 64-bit integer, got " + option.text;
  }
  // One sample at 16000 Hz is 1/16000 = 0.0000625 s. A window of 0.00005 s gives 0.8 samples,
  // which truncates to zero, so it is refused.
  if (is_window_length(option.flag) && sample_product(value) < 1.0) {
    return argument(option.flag) + "must be at least one sample at " + rate_text() + " (" +
           common::format_repr(1.0 / static_cast<double>(kModelRate)) + " s), got " + option.text;
  }
  return "";
}

// The core takes every count as a 64-bit integer: a larger one could only
// fail later, once files are made and models loaded.
std::string integer_problem(const NumericOption& option) {
  // --max_speakers is tested before the general fit test, so an overflowing value gets the range
  // message instead of the 64-bit one; for example, 65 and 10^30 both read "must be between 1 and
  // 64".
  if (option.flag == kMaxSpeakersFlag &&
      (!option.integer_fits || option.integer_value < 1 || option.integer_value > kMaxSpeakersLimit)) {
    return argument(option.flag) + "must be between 1 and " + std::to_string(kMaxSpeakersLimit) + ", got " +
           option.text;
  }
  if (!option.integer_fits) {
    return argument(option.flag) + "must fit a 64-bit integer (at most " +
           std::to_string(std::numeric_limits<int64_t>::max()) + "), got " + option.text;
  }
  return "";
}

std::string problem_of(const NumericOption& option) {
  if (option.integer) return integer_problem(option);
  const double value = option.real;
  // The window test comes first, so a seg or hop of 0, -1 or NaN gets the "greater than 0" message
  // instead of the generic finite one below.
  if (is_window_length(option.flag) && !(std::isfinite(value) && value > 0.0)) {
    return argument(option.flag) + "must be a finite number of seconds greater than 0, got " + option.text;
  }
  // Other reals, thresholds included, only need to be finite. Negative values pass; for example,
  // --max_inter_sisdr_for_update defaults to -10.
  if (!std::isfinite(value)) return argument(option.flag) + "must be a finite number, got " + option.text;
  return is_duration(option.flag) ? duration_problem(option) : "";
}

// Returns the first real option with that flag and skips integer entries. It returns null when the
// flag is absent, which skips the hop-versus-window check.
const NumericOption* find(const std::vector<NumericOption>& options, const char* flag) {
  for (const NumericOption& option : options) {
    if (option.flag == flag && !option.integer) return &option;
  }
  return nullptr;
}

}  // namespace

std::string max_speakers_help() {
  return "片段内的最大说话人数目（1 到 " + std::to_string(kMaxSpeakersLimit) + "）";
}

std::string numeric_option_problem(const std::vector<NumericOption>& options) {
  for (const NumericOption& option : options) {
    std::string problem = problem_of(option);
    if (!problem.empty()) return problem;
  }
  const NumericOption* seg = find(options, kSegFlag);
  const NumericOption* hop = find(options, kHopFlag);
  // Both values have already passed problem_of. A hop equal to the window is allowed (seg 2.4, hop
  // 2.4), while hop 3 with seg 2.4 is refused.
  if (seg && hop && hop->real > seg->real) {
    return argument(kHopFlag) + "must not be longer than " + kSegFlag + " (" + hop->text + " > " + seg->text +
           "), or the windows leave gaps";
  }
  return "";
}

}  // namespace speech::driver
