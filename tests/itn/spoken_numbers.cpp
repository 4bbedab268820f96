/*
 * Builds Chinese spellings of numbers and, in reverse, the set of spoken forms that a written
 * number such as "-3.5" or "15%" may have come from. Spell recurses through 亿 and then 万 groups
 * down to SpellGroup. ValueReadings follows the same split but collects every pairing of high and
 * low readings, adding spoken abbreviations. Readings strips the sign, percent and decimal part
 * around WholeReadings, and passes each result through NormalizedReading so that variant
 * characters compare equal.
 */
#include "spoken_numbers.h"

#include <cstdint>

namespace itn_test {
namespace {

const char* const kDigit[] = {"零", "一", "二", "三", "四", "五", "六", "七", "八", "九"};
const char* const kPlace[] = {"", "十", "百", "千"};

constexpr unsigned long long kWan = 10000ULL;
constexpr unsigned long long kYi = 100000000ULL;

// One group below 10^4, zeros inside it read as one 零.
std::string SpellGroup(unsigned n, bool leading) {
  std::string out;
  // zero marks a skipped place after a written digit and is written only before the next nonzero
  // digit, so trailing zeros vanish: 3005 gives 三千零五, 3500 gives 三千五百.
  bool started = false, zero = false;
  for (int place = 3; place >= 0; --place) {
    unsigned power = 1;
    for (int i = 0; i < place; ++i) power *= 10;
    const unsigned d = n / power % 10;
    if (d == 0) {
      zero = zero || started;
      continue;
    }
    if (zero) out += "零";
    zero = false;
    // With leading set, a ten that opens the number drops its 一 (12 gives 十二); inside a number or
    // a lower group it keeps it (112 gives 一百一十二).
    if (!(leading && !started && place == 1 && d == 1)) out += kDigit[d];
    out += kPlace[place];
    started = true;
  }
  return out;
}

std::string SpellPositive(unsigned long long n, bool leading) {
  // 亿 is tried before 万 so that the high part may itself hold 万 groups; the high part keeps the
  // caller's leading flag.
  for (const auto& [size, word] : {std::pair<unsigned long long, const char*>{kYi, "亿"}, {kWan, "万"}}) {
    if (n < size) continue;
    const unsigned long long rest = n % size;
    std::string out = SpellPositive(n / size, leading) + word;
    // A rest whose top place is skipped gets 零 and is spelt with leading false: 10010 gives 一万零一十,
    // and 100010000 gives 一亿零一万.
    if (rest != 0) out += (rest < size / 10 ? "零" : "") + SpellPositive(rest, false);
    return out;
  }
  return SpellGroup(static_cast<unsigned>(n), leading);
}

void ReplaceAll(std::string* text, const std::string& from, const std::string& to) {
  // The search resumes after the inserted text, so a replacement that contains `from` is not
  // scanned again.
  for (size_t at = text->find(from); at != std::string::npos; at = text->find(from, at + to.size())) {
    text->replace(at, from.size(), to);
  }
}

bool AllDigits(const std::string& text) {
  if (text.empty()) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

std::string OneByOne(const std::string& digits) {
  std::string out;
  // Expects ASCII digits only; Readings checks them with AllDigits first.
  for (char c : digits) out += kDigit[c - '0'];
  return out;
}

// Readings of a value (0 < n < 10^16): its standard spelling, and the
// spoken abbreviation of any group, where a lone digit right after a written
// 百, 千, 万 or 亿 stands for that digit one place lower (三百五 = 350,
// 一万二 = 12000, 九千八万九 = 98009000).
std::set<std::string> ValueReadings(unsigned long long n) {
  for (const auto& [size, word] : {std::pair<unsigned long long, const char*>{kYi, "亿"}, {kWan, "万"}}) {
    if (n < size) continue;
    const unsigned long long low = n % size;
    const unsigned long long tenth = size / 10;
    std::set<std::string> tails;
    if (low == 0) tails.insert("");
    // Each reading of the low part becomes a tail, with 零 in front when its top place is skipped;
    // a zero low part adds only the empty tail.
    for (const std::string& reading : low == 0 ? std::set<std::string>{} : ValueReadings(low)) {
      tails.insert((low < tenth ? "零" : "") + reading);
    }
    // A low part that is one digit times size/10 may also be that bare digit: for 12000 the low
    // part is 2000, giving 一万二.
    if (low != 0 && low % tenth == 0) tails.insert(kDigit[low / tenth]);
    std::set<std::string> readings;
    for (const std::string& high : ValueReadings(n / size)) {
      for (const std::string& tail : tails) readings.insert(high + word + tail);
    }
    return readings;
  }
  std::set<std::string> readings{Spell(n)};
  const std::string digits = std::to_string(n);
  // Below 10^4, place counts trailing zeros: 350 gives last 1 and place 1 with a nonzero digit
  // before it, so 三百 plus 五; 3050 has a zero before its 5 and gets no abbreviation.
  const int last = static_cast<int>(digits.find_last_not_of('0'));
  const int place = static_cast<int>(digits.size()) - 1 - last;
  if (last > 0 && digits[last - 1] != '0' && (place == 1 || place == 2)) {
    unsigned long long power = 1;
    for (int i = 0; i < place; ++i) power *= 10;
    const int d = digits[last] - '0';
    readings.insert(Spell(n - d * power) + kDigit[d]);
  }
  return readings;
}

std::set<std::string> WholeReadings(const std::string& digits) {
  std::set<std::string> readings{OneByOne(digits)};
  // Runs longer than 16 digits or with a leading zero ("05") are read digit by digit only;
  // AllDigits guarantees that digits is not empty.
  if (digits.size() > 16 || digits[0] == '0') return readings;
  const std::set<std::string> values = ValueReadings(std::stoull(digits));
  readings.insert(values.begin(), values.end());
  return readings;
}

}  // namespace

std::string Spell(unsigned long long n) { return SpellPositive(n, true); }

std::string NormalizedReading(const std::string& text) {
  std::string out = text;
  ReplaceAll(&out, "〇", "零");
  ReplaceAll(&out, "○", "零");
  ReplaceAll(&out, "两", "二");
  ReplaceAll(&out, "幺", "一");
  // Runs after 幺 becomes 一, so 幺十 also ends as 十, and Spell's inner 一十 matches a bare 十.
  ReplaceAll(&out, "一十", "十");
  return out;
}

std::set<std::string> Readings(const std::string& written) {
  std::string body = written;
  std::string head;
  std::set<std::string> readings;
  // Percent is stripped before the sign, so "-30%" gets the head 负百分之; "100%" is also read as
  // 百分之百.
  if (!body.empty() && body.back() == '%') {
    body.pop_back();
    head = "百分之";
    if (body == "100") readings.insert(head + "百");
  }
  if (!body.empty() && body[0] == '-') {
    body.erase(0, 1);
    head = "负" + head;  // 负百分之三十
  }
  const size_t point = body.find('.');
  const std::string whole = body.substr(0, point);
  // An empty or non-digit part, as in ".5" or "3.", yields no readings.
  if (!AllDigits(whole)) return {};
  std::string tail;
  if (point != std::string::npos) {
    const std::string fraction = body.substr(point + 1);
    if (!AllDigits(fraction)) return {};
    tail = "点" + OneByOne(fraction);
  }
  for (const std::string& reading : WholeReadings(whole)) {
    readings.insert(NormalizedReading(head + reading + tail));
  }
  return readings;
}

}  // namespace itn_test
