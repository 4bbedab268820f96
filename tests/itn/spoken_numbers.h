// Chinese spellings of numbers for the ITN tests: the standard spelling of
// a value, and the spell-back of what the engine writes (every reading the
// rules may have taken it from).
#pragma once

#include <set>
#include <string>

namespace itn_test {

// The standard spelling of `n` (0 < n < 10^16): 零 for skipped places, also
// across an empty 万 or 亿 group; 十 alone for a leading ten.
std::string Spell(unsigned long long n);

// A Chinese text in the form readings are compared in: 〇 and ○ as 零, 两 as 二,
// 幺 as 一, and 一十 as 十.
std::string NormalizedReading(const std::string& text);

// The normalised readings of `written`, a number as the engine writes it
// ("305", "-3.5", "15%", "1990"): its standard spelling, the spoken
// abbreviation (350 as 三百五), the digits read one by one, with 点, 负 and
// 百分之 for a decimal point, a sign and a percent. Empty when `written` is
// no number.
std::set<std::string> Readings(const std::string& written);

}  // namespace itn_test
