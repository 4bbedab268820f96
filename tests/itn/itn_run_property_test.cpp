// The rule of rule set 1 checked over generated sentences: numbers of every
// form, words that end in a numeral (also inside longer words: 每周, 清单),
// words that end in 负, words that begin with a numeral, times of day, 几,
// digits, 点, unit words and their lookalikes, rough counts and idioms,
// joined at random. On every output:
// - each converted span, spelled back, is a reading of exactly the source
//   text it replaced, and that text is a whole run of numerals (a listed
//   word's numeral and a unit word end a run; 点 between numerals and 几
//   anywhere join one);
// - no converted span touches a digit or decimal point of the text, nor
//   another converted span, nor a . or ． before a numeral, nor 点 before
//   or after 几;
// - no converted span is a reading of two values: a lone digit after a
//   magnitude and 万 or 亿 (三千万五), numerals counting up one by one
//   (三四五个);
// - no converted span splits a listed word, takes the 负 of a word, ends
//   where a word that begins with a numeral begins, or is a clock time;
// - no unit word after a span ends inside a lookalike word or a longer
//   unit word, and with unit symbols on, a symbol stands for a whole unit
//   word (20兆赫兹 is 20MHz, no 20MHz兹);
// - 第 and a number of a magnitude or more is converted as an ordinal;
// - an amount or a measure in two units (一块五, 一米七五, 一小时二十分,
//   三十八度五) is converted whole or stays as written: no span ends before
//   a unit word or a word that measures like one that a numeral left as
//   written follows, unless that numeral is 一 or 两 and alone counts a
//   word of counted_words.tsv (三百元一张), nor before one that a span
//   read digit by digit follows (一块零五一斤), nor starts right after a
//   numeral and a word that measures like a unit word left as written.
// A long line goes through the engine in pieces; the pieces give the whole
// line's result.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine_bridge.h"
#include "shipped_rules.h"
#include "spoken_numbers.h"
#include "textpolish_itn_status.h"

namespace itn_test {
namespace {

using Chars = std::vector<std::string>;

// UTF-8 text split into characters; a stray byte is a character of its own.
Chars SplitChars(const std::string& text) {
  Chars chars;
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<unsigned char>(text[i]);
    size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    length = std::min(length, text.size() - i);
    chars.push_back(text.substr(i, length));
    i += length;
  }
  return chars;
}

std::string Join(const Chars& chars, size_t from, size_t to) {
  std::string text;
  for (size_t i = from; i < to; ++i) text += chars[i];
  return text;
}

bool In(const std::set<std::string>& set, const std::string& c) { return set.count(c) != 0; }

const std::set<std::string> kRunChars = {"零", "〇", "○", "一", "二", "两", "三", "四", "五", "六", "七", "八",
                                         "九", "十", "百", "千", "万", "亿", "幺"};
// What a converted span may have replaced: numerals, 点, 负 and 百分之.
const std::set<std::string> kSourceChars = [] {
  std::set<std::string> chars = kRunChars;
  chars.insert({"点", "负", "分", "之"});
  return chars;
}();
const std::set<std::string> kWrittenChars = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", ".", "-", "%"};
const std::set<std::string> kTextDigits = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9",
                                           "０", "１", "２", "３", "４", "５", "６", "７", "８", "９"};
// A decimal point of the text is one of these with a digit on its far side;
// the first two also with a numeral.
const std::set<std::string> kPoints = {".", "．", "点"};
const std::set<std::string> kDots = {".", "．"};

const std::vector<std::string> kIdioms = {"一五一十", "七七八八", "三三两两", "千千万万", "一点一点", "一点一滴",
                                          "三点一线", "两点一线", "十万八千里", "十万火急", "五十步笑百步",
                                          "三十而立", "四十不惑", "一日千里", "一日三秋", "有朝一日", "一日为师",
                                          "三日不见", "十八般武艺", "三十六计", "七十二变", "举一反三", "朝三暮四",
                                          "三下五除二", "接二连三", "二百五", "七零八落", "李四", "腊八"};

// Words that end in a numeral, and idioms made of numerals: never split.
const std::vector<std::string> kListedWords = [] {
  std::vector<std::string> words = {"统一", "唯一", "第一", "万一", "之一", "同一", "单一", "专一", "划一",
                                    "合一", "归一", "逐一", "其一", "独一", "凋零", "归零", "清零", "飘零"};
  words.insert(words.end(), kIdioms.begin(), kIdioms.end());
  for (const char* day : {"一", "二", "三", "四", "五", "六"}) {
    for (const char* week : {"周", "星期", "礼拜"}) words.push_back(std::string(week) + day);
  }
  for (const char* day : {"一", "二", "三", "四", "五", "六", "七", "八", "九", "十"}) {
    words.push_back(std::string("初") + day);
  }
  return words;
}();

// Words that end in 负, with the character before it; words that begin with
// a numeral; words for a time of day.
const std::vector<std::string> kMinusWords = {"欺负", "背负", "辜负", "胜负", "正负", "抱负", "担负", "肩负", "自负", "重负"};
const std::vector<std::string> kNumeralWords = {"一定", "一直", "一起", "一般", "一样", "一致", "一切", "一些",
                                                "一下", "一旦", "一向", "一再", "一共", "一律", "一同", "一面",
                                                "一边", "一番", "一半", "二者", "三者", "二手"};
const std::vector<std::string> kTimesOfDay = {"上午", "下午", "早上", "晚上", "凌晨", "中午", "傍晚", "夜里",
                                              "半夜", "清晨", "早晨", "今晚", "明早", "晚", "今晨",
                                              "昨天", "黎明", "晚上大约", "明天约"};

// The first column of a word list of the grammar.
std::vector<std::string> GrammarWords(const std::string& file) {
  std::ifstream in(std::string(ITN_GRAMMAR_DIR) + "/" + file);
  std::vector<std::string> words;
  for (std::string row; std::getline(in, row);) {
    if (row.empty() || row[0] == '#') continue;
    words.push_back(row.substr(0, row.find('\t')));
  }
  return words;
}

// The unit words of units.tsv that begin with a numeral (千克): a measure's
// number ends in front of them.
std::vector<std::string> NumeralUnitWords() {
  std::vector<std::string> words;
  for (const std::string& word : GrammarWords("units.tsv")) {
    if (In(kRunChars, SplitChars(word)[0])) words.push_back(word);
  }
  return words;
}

// Every word a measure's number may stand before: unit words, currencies
// and date words, longest first.
std::vector<std::string> AmountUnitWords() {
  std::vector<std::string> words = GrammarWords("units.tsv");
  words.insert(words.end(), {"元", "块", "角", "美元", "欧元", "英镑", "日元", "港元", "港币", "月", "日", "号"});
  std::stable_sort(words.begin(), words.end(),
                   [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
  return words;
}

// Words that measure like a unit word without being one: time, 度, old
// weights, lengths and areas, age.
const std::vector<std::string> kMeasureLikeWords = {"个小时", "个钟头", "小时", "钟头", "分钟", "周岁", "个月", "分",
                                                    "秒",     "度",     "斤",   "尺",   "寸",   "丈",   "亩",   "岁"};

bool StartsWith(const Chars& chars, size_t at, const std::string& word) {
  const Chars w = SplitChars(word);
  return at + w.size() <= chars.size() && std::equal(w.begin(), w.end(), chars.begin() + at);
}

bool EndsWith(const Chars& chars, size_t at, const std::string& word) {
  const size_t length = SplitChars(word).size();
  return at >= length && StartsWith(chars, at - length, word);
}

// `word` stands at `start` as a word: it is there, and the character before
// it forms no word of word_blockers.tsv with its beginning (每周 + 五十 holds
// no 周五).
bool ListedAt(const Chars& chars, size_t start, const std::string& word) {
  static const std::vector<std::string> blockers = GrammarWords("word_blockers.tsv");
  if (!StartsWith(chars, start, word)) return false;
  return start == 0 || std::none_of(blockers.begin(), blockers.end(), [&](const std::string& blocker) {
           const Chars b = SplitChars(blocker);
           return StartsWith(chars, start - 1, blocker) && StartsWith(SplitChars(word), 0, Join(b, 1, b.size()));
         });
}

// A unit word of units.tsv at `at` that ends inside a word of
// unit_lookalikes.tsv (千米 + 饭: 米饭) or a longer unit word (兆赫 + 兹).
bool UnitEndsInsideWord(const Chars& chars, size_t at, const std::string& unit) {
  static const std::vector<std::string> lookalikes = [] {
    std::vector<std::string> words = GrammarWords("unit_lookalikes.tsv");
    for (const std::string& word : GrammarWords("units.tsv")) words.push_back(word);
    return words;
  }();
  const size_t end = at + SplitChars(unit).size();
  for (size_t from = at; from < end; ++from) {
    for (const std::string& word : lookalikes) {
      if (SplitChars(word).size() > end - from && StartsWith(chars, from, word)) return true;
    }
  }
  return false;
}

// The run ending at `to` ends in a magnitude, 万 or 亿 and a lone digit
// (三千万五: 30005000 or 三千零五十万).
bool OpenAbbreviation(const Chars& chars, size_t to) {
  static const std::set<std::string> magnitudes = {"十", "百", "千", "万"}, groups = {"万", "亿"},
                                     digits = {"一", "二", "两", "三", "四", "五", "六", "七", "八", "九"};
  return to >= 3 && In(magnitudes, chars[to - 3]) && In(groups, chars[to - 2]) && In(digits, chars[to - 1]);
}

// chars[from, to) is three or more numerals counting up one by one (三四五).
bool CountsUp(const Chars& chars, size_t from, size_t to) {
  static const Chars digits = SplitChars("一二三四五六七八九");
  const auto rank = [&](const std::string& c) { return std::find(digits.begin(), digits.end(), c) - digits.begin(); };
  if (to < from + 3) return false;
  for (size_t i = from; i < to; ++i) {
    if (rank(chars[i]) == 9 || (i > from && rank(chars[i]) != rank(chars[i - 1]) + 1)) return false;
  }
  return true;
}

struct Span {
  size_t from, to;                // in the source
  size_t written_from, written_to;  // in the output
};

// A unit word follows `span`, and after it a numeral that stays as written
// and counts no word of counted_words.tsv: the span is the first part of an
// amount in two units (一块五 as 1块五). `starts` are where converted spans
// begin.
bool HalfOfAnAmount(const Chars& source, const Span& span, const std::set<size_t>& starts) {
  static const std::vector<std::string> units = [] {
    std::vector<std::string> words = AmountUnitWords();
    words.insert(words.end(), kMeasureLikeWords.begin(), kMeasureLikeWords.end());
    std::stable_sort(words.begin(), words.end(),
                     [](const std::string& a, const std::string& b) { return a.size() > b.size(); });
    return words;
  }();
  static const std::vector<std::string> counted = GrammarWords("counted_words.tsv");
  const auto unit = std::find_if(units.begin(), units.end(),
                                 [&](const std::string& w) { return StartsWith(source, span.to, w); });
  if (unit == units.end()) return false;
  const size_t next = span.to + SplitChars(*unit).size();
  if (next >= source.size()) return false;
  if (starts.count(next)) return source[next] == "零";  // read digit by digit
  if (!In(kRunChars, source[next]) && source[next] != "几") return false;
  if (source[next] != "一" && source[next] != "两") return true;
  return std::none_of(counted.begin(), counted.end(),
                      [&](const std::string& w) { return StartsWith(source, next + 1, w); });
}

// A numeral left as written and a word that measures like a unit word end
// right before `span` (一小时 + 二十分). `ends` are where converted spans end.
bool AfterHalfOfAnAmount(const Chars& source, const Span& span, const std::set<size_t>& ends) {
  return std::any_of(kMeasureLikeWords.begin(), kMeasureLikeWords.end(), [&](const std::string& w) {
    const size_t length = SplitChars(w).size();
    return span.from > length && EndsWith(source, span.from, w) && In(kRunChars, source[span.from - length - 1]) &&
           !ends.count(span.from - length);
  });
}

// The fewest converted spans that explain `output` as `source` with spans
// replaced by numbers whose spell-back is the text they replaced; nothing
// when no such explanation exists.
std::optional<std::vector<Span>> Explain(const Chars& source, const Chars& output) {
  const size_t n = source.size(), m = output.size();
  constexpr int kNone = 1 << 30;
  std::vector<std::vector<int>> spans(n + 1, std::vector<int>(m + 1, kNone));
  std::vector<std::vector<std::optional<Span>>> came_by(n + 1, std::vector<std::optional<Span>>(m + 1));
  std::map<std::string, std::set<std::string>> readings;
  spans[0][0] = 0;
  for (size_t i = 0; i <= n; ++i) {
    for (size_t j = 0; j <= m; ++j) {
      if (spans[i][j] == kNone || i == n || j == m) continue;
      if (source[i] == output[j] && spans[i][j] < spans[i + 1][j + 1]) {
        spans[i + 1][j + 1] = spans[i][j];
        came_by[i + 1][j + 1] = Span{i, i + 1, j, j};  // a copy: empty written part
      }
      if (!In(kSourceChars, source[i]) || !In(kWrittenChars, output[j])) continue;
      for (size_t j2 = j + 1; j2 <= m && In(kWrittenChars, output[j2 - 1]); ++j2) {
        const std::string written = Join(output, j, j2);
        if (!readings.count(written)) readings[written] = Readings(written);
        const std::set<std::string>& spelled = readings[written];
        for (size_t i2 = i + 1; i2 <= n && In(kSourceChars, source[i2 - 1]); ++i2) {
          if (!spelled.count(NormalizedReading(Join(source, i, i2)))) continue;
          if (spans[i][j] + 1 < spans[i2][j2]) {
            spans[i2][j2] = spans[i][j] + 1;
            came_by[i2][j2] = Span{i, i2, j, j2};
          }
        }
      }
    }
  }
  if (spans[n][m] == kNone) return std::nullopt;
  std::vector<Span> found;
  for (size_t i = n, j = m; i > 0 || j > 0;) {
    const Span step = *came_by[i][j];
    if (step.written_to > step.written_from) found.push_back(step);
    i = step.from;
    j = step.written_from == step.written_to ? j - 1 : step.written_from;
  }
  std::reverse(found.begin(), found.end());
  return found;
}

// What is wrong with `output` as the rules' reading of `source`; empty when
// nothing is.
std::string Fault(const std::string& source_text, const std::string& output_text) {
  static const std::vector<std::string> numeral_units = NumeralUnitWords();
  const Chars source = SplitChars(source_text), output = SplitChars(output_text);
  const auto explained = Explain(source, output);
  if (!explained) return "a converted span is no reading of the text it replaced";
  std::set<size_t> starts;
  std::set<size_t> ends;
  for (const Span& span : *explained) starts.insert(span.from), ends.insert(span.to);
  const auto at = [&](size_t i, long offset) -> std::string {
    const long k = static_cast<long>(i) + offset;
    return k >= 0 && k < static_cast<long>(source.size()) ? source[k] : "";
  };
  for (const Span& span : *explained) {
    const std::string replaced = Join(source, span.from, span.to);
    const std::string where = " (" + replaced + " as " + Join(output, span.written_from, span.written_to) + ")";
    if (In(kTextDigits, at(span.from, -1)) || In(kTextDigits, at(span.to, 0)) ||
        (In(kPoints, at(span.from, -1)) && In(kTextDigits, at(span.from, -2))) ||
        (In(kPoints, at(span.to, 0)) && In(kTextDigits, at(span.to, 1)))) {
      return "a converted span touches a digit or decimal point" + where;
    }
    const auto numeral = [&](size_t i, long offset) { return In(kRunChars, at(i, offset)) || at(i, offset) == "几"; };
    if ((In(kDots, at(span.from, -1)) && numeral(span.from, -2)) ||
        (In(kDots, at(span.to, 0)) && numeral(span.to, 1))) {
      return "a converted span touches a point between numerals" + where;
    }
    if ((at(span.from, -1) == "点" && at(span.from, -2) == "几") || (at(span.to, 0) == "点" && at(span.to, 1) == "几")) {
      return "a converted span touches 点 beside 几" + where;
    }
    if (OpenAbbreviation(source, span.to) || CountsUp(source, span.from, span.to)) {
      return "a converted span reads two values" + where;
    }
    for (const std::string& word : kListedWords) {
      const size_t length = SplitChars(word).size();
      for (size_t start = 0; start < source.size(); ++start) {
        if (!ListedAt(source, start, word)) continue;
        for (size_t boundary : {span.from, span.to}) {
          if (boundary > start && boundary < start + length) return "a converted span splits " + word + where;
        }
      }
    }
    // The run goes on before the span, unless a listed word ends there.
    const bool word_ends_before = std::any_of(kListedWords.begin(), kListedWords.end(), [&](const std::string& w) {
      const size_t length = SplitChars(w).size();
      return span.from >= length && ListedAt(source, span.from - length, w);
    });
    if ((In(kRunChars, at(span.from, -1)) || at(span.from, -1) == "几") && !word_ends_before) {
      return "a numeral before a converted span is left as written" + where;
    }
    if (at(span.from, -1) == "点" && In(kRunChars, at(span.from, -2))) {
      return "a converted span goes on after 点 from numerals left as written" + where;
    }
    // The longest unit word there (千赫兹, not 千赫).
    auto unit_after = numeral_units.end();
    for (auto w = numeral_units.begin(); w != numeral_units.end(); ++w) {
      if (StartsWith(source, span.to, *w) && (unit_after == numeral_units.end() || w->size() > unit_after->size())) {
        unit_after = w;
      }
    }
    if ((In(kRunChars, at(span.to, 0)) && unit_after == numeral_units.end()) || at(span.to, 0) == "几") {
      return "a numeral after a converted span is left as written" + where;
    }
    if (unit_after != numeral_units.end() && UnitEndsInsideWord(source, span.to, *unit_after)) {
      return "a unit word after a converted span ends inside a longer word" + where;
    }
    if (HalfOfAnAmount(source, span, starts)) return "a converted span is half of an amount in two units" + where;
    if (AfterHalfOfAnAmount(source, span, ends)) {
      return "a converted span is the second half of an amount in two units" + where;
    }
    if (replaced.rfind("负", 0) == 0 &&
        std::any_of(kMinusWords.begin(), kMinusWords.end(),
                    [&](const std::string& w) { return EndsWith(source, span.from + 1, w); })) {
      return "a converted span takes the 负 of a word" + where;
    }
    if (EndsWith(source, span.from, "正负")) return "a converted span follows 正负" + where;
    if (std::any_of(kNumeralWords.begin(), kNumeralWords.end(),
                    [&](const std::string& w) { return StartsWith(source, span.to - 1, w); })) {
      return "a converted span ends where a word that begins with a numeral begins" + where;
    }
    const bool decimal = replaced.find("点") != std::string::npos;
    if (at(span.to, 0) == "点" && (decimal || In(kRunChars, at(span.to, 1)))) {
      return "a converted span ends at a 点 of its run" + where;
    }
    if (decimal && (at(span.to, 0) == "刻" || (at(span.to, 0) == "分" && at(span.to, 1) != "钟") ||
                    std::any_of(kTimesOfDay.begin(), kTimesOfDay.end(),
                                [&](const std::string& w) { return EndsWith(source, span.from, w); }))) {
      return "a time is written as a decimal" + where;
    }
  }
  return "";
}

// Random sentences of pieces of every kind the rule speaks of.
class SentenceMaker {
 public:
  explicit SentenceMaker(unsigned seed) : random_(seed) {}

  // Pieces joined directly or across a filler, so that numbers meet words,
  // digits and each other as often as they stand alone.
  std::string Sentence() {
    std::string sentence;
    const int pieces = 1 + Below(6);
    for (int k = 0; k < pieces; ++k) {
      sentence += Piece();
      if (Below(2)) sentence += Pick(kFillers);
    }
    return sentence;
  }

 private:
  int Below(int n) { return static_cast<int>(random_() % static_cast<unsigned>(n)); }
  template <typename T>
  const T& Pick(const std::vector<T>& items) { return items[Below(static_cast<int>(items.size()))]; }

  unsigned long long Value() {
    const int length = 1 + Below(12);
    unsigned long long n = 1 + Below(9);
    for (int i = 1; i < length; ++i) n = n * 10 + (Below(3) == 0 ? Below(10) : 0);
    return n;
  }

  // One number in one of its spoken forms.
  std::string Number() {
    static const std::vector<std::string> digits = {"零", "〇", "○", "一", "幺", "二", "三", "四", "五", "六", "七", "八", "九"};
    std::string text = Spell(Value());
    switch (Below(9)) {
      case 0: {  // cut short: 三百五, 一万二, 三亿五
        static const std::vector<std::string> magnitudes = {"百", "千", "万", "亿"};
        return Spell(1 + Below(9)) + Pick(magnitudes) + Spell(1 + Below(9));
      }
      case 1:  // 〇 for 零, 两 for a leading 二
        for (size_t at = text.find("零"); at != std::string::npos; at = text.find("零")) {
          text.replace(at, 3, Below(2) ? "〇" : "○");
        }
        if (text.rfind("二", 0) == 0 && text.size() > 3 && text.substr(3, 3) != "十") text.replace(0, 3, "两");
        return text;
      case 2: {  // read one by one
        std::string one_by_one;
        for (int i = 0, length = 2 + Below(9); i < length; ++i) one_by_one += Pick(digits);
        return one_by_one;
      }
      case 3:
        return text + "点" + Pick(digits) + (Below(2) ? Pick(digits) : "");
      case 4:
        return "负" + text;
      case 5:
        return "百分之" + text;
      case 6:
        return kWanInsideYi[Below(static_cast<int>(std::size(kWanInsideYi)))].spoken;
      default:
        return text;
    }
  }

  std::string Piece() {
    static const std::vector<std::string> digits = {"5", "12", "3.5", "０", ".", "2024", "．", ".五", "．几"};
    static const std::vector<std::string> points = {"点", "点几", "几点", "点一刻", "点半", "点钟", "九点一刻", "三点一线",
                                                    "一点一点", "一点一滴", "两点一线", "点五分"};
    static const std::vector<std::string> units = {"元", "千克", "公里", "克拉", "克", "米", "升", "个", "岁", "人",
                                                   "年", "月", "日", "号", "块", "克服", "米饭", "分", "分钟", "刻"};
    static const std::vector<std::string> rough = {"十五六", "三四百", "一两千", "二三十", "五六千", "七八",
                                                   "三五百", "几十", "几", "一二", "三万四万", "一亿亿",
                                                   "几百", "几千万", "几十", "三四五", "五六七八", "一二三",
                                                   "七八九", "三千万五", "一百万五", "十万二", "两千亿三"};
    static const std::vector<std::string> singles = {"一", "二", "三", "十", "两", "百", "千", "万", "〇"};
    // Unit words and the words that begin with their ends (千米 + 饭).
    static const std::vector<std::string> overlaps = {"千米饭", "千克隆", "千克朗", "千克服", "千瓦片", "千米兰",
                                                      "克朗", "米饭", "升华", "克拉玛依", "米粒", "瓦片",
                                                      "兆赫兹", "千赫兹", "千瓦时", "瓦特", "赫兹", "角形", "元宵",
                                                      "升到", "月饼", "日三餐", "块儿"};
    switch (Below(16)) {
      case 0: case 1: return Number();
      case 2: return Pick(kListedWords);
      case 9: return Pick(kListedWords) + Number() + Pick(units);
      case 3: return Pick(digits);
      case 4: return Pick(points);
      case 5: return Pick(units);
      case 6: return Pick(rough);
      case 7: return Below(2) ? Pick(kIdioms) : Pick(singles);
      case 10: return Pick(kBlockers) + Number() + (Below(2) ? Pick(units) : "");
      case 11: return Pick(kMinusWords) + Number();
      case 12: return Number() + Pick(kNumeralWords);
      case 13: return Pick(kTimesOfDay) + Number();
      case 14: return Below(2) ? Number() + "几" + Pick(units) : "几" + Number();
      case 15: return Number() + Pick(overlaps);
      case 8: return Amount();
      default: return Number() + Pick(units);
    }
  }

  // A price, height, weight or length in two units, the second in its
  // shorthand (一块五, 一米七五, 三十公斤五, 两块五一斤), a measure of its own
  // (三块八角) or a lone numeral that counts what the amount is for
  // (三百元一张).
  std::string Amount() {
    static const std::vector<std::string> firsts = {"块", "元",   "米", "公斤", "千克", "克", "公里", "千米",
                                                    "斤", "小时", "分", "度",   "尺",   "亩", "岁"};
    static const std::vector<std::string> seconds = {"毛", "角", "分", "厘米", "两", "", "秒", "分钟", "寸", "个月"};
    static const std::vector<std::string> afters = {"", "", "一斤", "钱", "的", "，", "高"};
    static const std::vector<std::string> numerals = {"一", "二", "两", "三", "四", "五", "六", "七", "八", "九"};
    static const std::vector<std::string> counted = GrammarWords("counted_words.tsv");
    std::string amount = Spell(1 + Below(Below(2) ? 9 : 500)) + Pick(firsts);
    switch (Below(3)) {
      case 0:
        // The second part may be read digit by digit (一块零五一斤).
        return amount + (Below(3) ? "" : "零" + Pick(numerals)) + Pick(numerals) + Pick(counted);
      case 1:
        return amount + Spell(1 + Below(99)) + Pick(seconds) + Pick(afters);
      default:
        for (int i = 0, n = 1 + Below(2); i < n; ++i) amount += Pick(numerals);
        return amount + Pick(seconds) + Pick(afters);
    }
  }

  inline static const std::vector<std::string> kBlockers = GrammarWords("word_blockers.tsv");

  inline static const std::vector<std::string> kFillers = {"的", "到场", "有", "，", "a", "iPhone", "来了"};

  std::mt19937 random_;
};

class RunPropertyTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = std::make_unique<EngineHandle>(kRuleFiles[0], kRuleFiles[1], kRuleFiles[2], kRuleFiles[3]);
    ASSERT_EQ(engine_->create_code(), TextPolishItn::kPostItnOk);
  }
  static void TearDownTestSuite() { engine_.reset(); }

  static std::string Numbers(const std::string& input) {
    const Normalized result = engine_->Process(input, true, 1);
    EXPECT_EQ(result.code, TextPolishItn::kPostItnOk) << input;
    return std::string(result.text.begin(), result.text.end());
  }

  static std::string Symbols(const std::string& input) {
    const Normalized result = engine_->Process(input, true, 0);
    EXPECT_EQ(result.code, TextPolishItn::kPostItnOk) << input;
    return std::string(result.text.begin(), result.text.end());
  }

  static std::unique_ptr<EngineHandle> engine_;
};

std::unique_ptr<EngineHandle> RunPropertyTest::engine_;

// The checker itself: it finds each kind of fault it is meant to find.
TEST_F(RunPropertyTest, CheckerFindsEachKindOfFault) {
  const struct {
    const char* source;
    const char* output;
    const char* fault;  // the start of the expected report; "" for none
  } cases[] = {
      {"统一三百元一张", "统一300元一张", ""},
      {"三百五十块钱", "350块钱", ""},
      {"三百五", "350", ""},
      {"五千克", "5千克", ""},
      {"二十几岁", "20几岁", "a numeral after a converted span"},
      {"一百几十块", "100几十块", "a numeral after a converted span"},
      {"每周五十元", "每周50元", ""},
      {"每周五十元", "每周五10元", "a numeral before a converted span"},
      {"清单一百项", "清单100项", ""},
      {"年初八十万", "年初八100000", "a numeral before a converted span"},
      {"欺负一百次", "欺负100次", ""},
      {"欺负一百次", "欺-100次", "a converted span takes the 负 of a word"},
      {"正负三十", "正负30", "a converted span follows 正负"},
      {"负百分之三十", "-30%", ""},
      {"这三点一定要注意", "这3.1定要注意", "a converted span ends where a word that begins"},
      {"三十一起", "31起", "a converted span ends where a word that begins"},
      {"三十一个", "31个", ""},
      {"下午三点零五开会", "下午3.05开会", "a time is written as a decimal"},
      {"三点一四", "3.14", ""},
      {"三千米饭", "3000米饭", ""},
      {"三千米饭", "3千米饭", "a unit word after a converted span ends inside"},
      {"两千克隆人", "2千克隆人", "a unit word after a converted span ends inside"},
      {"十万八千里", "108000里", "a converted span splits 十万八千里"},
      {"三十而立", "30而立", "a converted span splits 三十而立"},
      {"一万一千", "11000", ""},
      {"百分之三点五", "3.5%", ""},
      {"三百五", "305", "a converted span is no reading"},
      {"三十5个", "305个", "a converted span touches a digit"},
      {"5三百个", "5300个", "a converted span touches a digit"},
      {"三十.5", "30.5", "a converted span touches a digit"},
      {"3点五十", "3点50", "a converted span touches a digit"},
      {"价格是三百.", "价格是300.", ""},
      {"周一十个人到场", "周10个人到场", "a converted span splits 周一"},
      {"十五六岁", "15六岁", "a numeral after a converted span"},
      {"三四百人", "三400人", "a numeral before a converted span"},
      {"三万四万人", "34000万人", "a numeral after a converted span"},
      {"他一点一点地", "他1.1点地", "a converted span splits 一点一点"},
      {"九点一刻", "9.1刻", "a time is written as a decimal"},
      {"十二点三十分", "12点30分", "a converted span ends at a 点"},
      {"三十.五", "30.五", "a converted span touches a point between numerals"},
      {"五．三十", "五．30", "a converted span touches a point between numerals"},
      {"一百点几", "100点几", "a converted span touches 点 beside 几"},
      {"几点三十", "几点30", "a converted span touches 点 beside 几"},
      {"三千万五", "30005000", "a converted span reads two values"},
      {"三四五个人", "345个人", "a converted span reads two values"},
      {"一九九〇年", "1990年", ""},
      {"二○二四年", "2024年", ""},
      {"二十兆赫兹", "20兆赫兹", ""},
      {"二十兆赫兹", "20兆赫兹", ""},
      {"一块五", "1块五", "a converted span is half of an amount"},
      {"身高一米七五", "身高1米七五", "a converted span is half of an amount"},
      {"五千克八", "5000克八", "a converted span is half of an amount"},
      {"两块五一斤", "2块五一斤", "a converted span is half of an amount"},
      {"一块五", "一块五", ""},
      {"三百元一张", "300元一张", ""},
      {"三块八角钱", "3块8角钱", ""},
  };
  for (const auto& c : cases) {
    const std::string fault = Fault(c.source, c.output);
    const std::string expected = c.fault;
    if (expected.empty()) {
      EXPECT_EQ(fault, "") << c.source;
    } else {
      EXPECT_EQ(fault.substr(0, expected.size()), expected) << c.source << " as " << c.output << ": " << fault;
    }
  }
}

// Every unit word after a number of every spelling is replaced whole by its
// symbol: the longest unit word wins (二十兆赫兹 is 20MHz, no 20MHz兹).
TEST_F(RunPropertyTest, EveryUnitWordIsReplacedWholeBySymbol) {
  const struct {
    const char* spoken;
    const char* written;
  } numbers[] = {{"三", "3"}, {"二十", "20"}, {"一百二十五", "125"}, {"7", "7"}, {"三点五", "3.5"}};
  std::ifstream in(std::string(ITN_GRAMMAR_DIR) + "/units.tsv");
  for (std::string row; std::getline(in, row);) {
    if (row.empty() || row[0] == '#') continue;
    const std::string word = row.substr(0, row.find('\t')), symbol = row.substr(row.find('\t') + 1);
    for (const auto& number : numbers) {
      const std::string input = std::string("长") + number.spoken + word + "，";
      EXPECT_EQ(Symbols(input), std::string("长") + number.written + symbol + "，") << input;
    }
  }
}

// 第 and a number of a magnitude or more is an ordinal, whatever the number.
TEST_F(RunPropertyTest, OrdinalsOfAHundredOrMoreConvert) {
  std::mt19937 random(35);
  for (int k = 0; k < 300; ++k) {
    unsigned long long n = 1;
    for (int i = 2 + static_cast<int>(random() % 9); i > 0; --i) n = n * 10 + (random() % 3 == 0 ? random() % 10 : 0);
    const std::string input = "第" + Spell(n) + "名";
    EXPECT_EQ(Numbers(input), "第" + std::to_string(n) + "名") << input;
  }
}

// Lines of many generated sentences joined by sentence marks, blanks or
// nothing go through the engine in pieces of every size that holds each
// stretch between two joins: the result is the whole line's, byte for byte.
TEST_F(RunPropertyTest, PiecesGiveTheWholeLinesResult) {
  const std::vector<std::string> joins = {"。", "！", "?", " ", "\r", "\t", "", ""};
  SentenceMaker maker(41);
  for (int k = 0; k < 30; ++k) {
    std::string line;
    size_t stretch = 0, longest = 0;
    for (int i = 0; i < 12; ++i) {
      const std::string sentence = maker.Sentence(), join = joins[(k + 3 * i) % joins.size()];
      line += sentence + join;
      stretch += SplitChars(sentence).size() + 1;
      longest = std::max(longest, stretch);
      if (!join.empty()) stretch = 0;
    }
    for (int unit_symbol_type : {1, 0}) {
      const Normalized whole = engine_->ProcessInPieces(line, unit_symbol_type, SIZE_MAX);
      ASSERT_EQ(whole.code, TextPolishItn::kPostItnOk) << line;
      for (size_t limit : {longest, longest + 7, 4 * longest}) {
        const Normalized pieces = engine_->ProcessInPieces(line, unit_symbol_type, limit);
        ASSERT_EQ(pieces.code, TextPolishItn::kPostItnOk) << line;
        ASSERT_EQ(std::string(pieces.text.begin(), pieces.text.end()), std::string(whole.text.begin(), whole.text.end()))
            << line << " in pieces of " << limit;
      }
    }
  }
}

// A stretch longer than a piece with no character the rules leave alone
// has no safe cut: it goes through whole, as in the whole line, up to the
// hard limit; beyond that it stays as written. The text around it converts
// either way.
TEST_F(RunPropertyTest, StretchWithoutCutGrowsUpToTheHardLimit) {
  const std::string dense = "一二三四五六七八九十百千万亿零两一二三四五六七八九十";
  std::string prices, written;
  for (int k = 0; k < 5; ++k) prices += "三百元一张", written += "300元一张";
  for (int unit_symbol_type : {1, 0}) {
    const std::string five = unit_symbol_type == 0 ? "5kg" : "5千克";
    for (const auto& [stretch, converted] : {std::pair{dense, dense}, {prices, written}}) {
      const std::string line = "三百元。" + stretch + "。五千克";
      const Normalized whole = engine_->ProcessInPieces(line, unit_symbol_type, SIZE_MAX, SIZE_MAX);
      const Normalized grown = engine_->ProcessInPieces(line, unit_symbol_type, 8, 64);
      const Normalized capped = engine_->ProcessInPieces(line, unit_symbol_type, 8, 16);
      for (const Normalized* result : {&whole, &grown, &capped}) EXPECT_EQ(result->code, TextPolishItn::kPostItnOk);
      EXPECT_EQ(std::string(whole.text.begin(), whole.text.end()), "300元。" + converted + "。" + five) << line;
      EXPECT_EQ(std::string(grown.text.begin(), grown.text.end()), "300元。" + converted + "。" + five) << line;
      EXPECT_EQ(std::string(capped.text.begin(), capped.text.end()), "300元。" + stretch + "。" + five) << line;
    }
  }
}

TEST_F(RunPropertyTest, GeneratedSentencesKeepTheRule) {
  SentenceMaker maker(35);
  for (int k = 0; k < 5000; ++k) {
    const std::string sentence = maker.Sentence();
    const std::string output = Numbers(sentence);
    const std::string fault = Fault(sentence, output);
    ASSERT_EQ(fault, "") << sentence << " --> " << output;
  }
}

}  // namespace
}  // namespace itn_test
