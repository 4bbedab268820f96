// The textpolish engine with the rule files compiled from our grammars.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdint>
#include <iterator>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "engine_bridge.h"
#include "itn_engine.h"
#include "itn_labels.h"
#include "shipped_rules.h"
#include "spoken_numbers.h"
#include "test_support.h"
#include "textpolish_itn_status.h"

namespace itn_test {
namespace {

using namespace TextPolishItn;

std::string Text(const Normalized& normalized) {
  return std::string(normalized.text.begin(), normalized.text.end());
}

class EngineTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    engine_ = std::make_unique<EngineHandle>(kRuleFiles[0], kRuleFiles[1], kRuleFiles[2], kRuleFiles[3]);
    ASSERT_EQ(engine_->create_code(), kPostItnOk);
  }
  static void TearDownTestSuite() { engine_.reset(); }

  // Normalises with rule set 1 only (units stay words) or both rule sets.
  static std::string Normalize(const std::string& input, bool unit_symbols) {
    const Normalized result = engine_->Process(input, true, unit_symbols ? 0 : 1);
    EXPECT_EQ(result.code, kPostItnOk) << input;
    return Text(result);
  }

  static std::unique_ptr<EngineHandle> engine_;
};

std::unique_ptr<EngineHandle> EngineTest::engine_;

using Sentence = RuleCase;

class SentenceTest : public EngineTest, public ::testing::WithParamInterface<Sentence> {};

TEST_P(SentenceTest, Normalizes) {
  const Sentence& s = GetParam();
  EXPECT_EQ(Normalize(s.input, false), s.numbers);
  EXPECT_EQ(Normalize(s.input, true), s.symbols);
}

TEST_P(SentenceTest, ConvertNumberOffLeavesTextUnchanged) {
  for (int unit_symbol_type : {0, 1}) {
    const Normalized result = engine_->Process(GetParam().input, false, unit_symbol_type);
    EXPECT_EQ(result.code, kPostItnOk);
    EXPECT_EQ(Text(result), GetParam().input);
  }
}

INSTANTIATE_TEST_SUITE_P(Numbers, SentenceTest, ::testing::Values(
    Sentence{"一百二十三", "123", "123"},
    Sentence{"三百零五人", "305人", "305人"},
    Sentence{"一千零二十", "1020", "1020"},
    Sentence{"两万三千四百五十六", "23456", "23456"},
    Sentence{"三万零五百", "30500", "30500"},
    Sentence{"一万零五十", "10050", "10050"},
    Sentence{"十万", "100000", "100000"},
    Sentence{"一亿两千万", "120000000", "120000000"},
    Sentence{"一亿零五百万", "105000000", "105000000"},
    Sentence{"九千九百九十九亿九千九百九十九万九千九百九十九", "999999999999", "999999999999"},
    // Spoken abbreviations.
    Sentence{"三万五", "35000", "35000"},
    Sentence{"两百五", "250", "250"},
    Sentence{"一千二", "1200", "1200"},
    Sentence{"三点一四一五九", "3.14159", "3.14159"},
    Sentence{"零点五", "0.5", "0.5"},
    Sentence{"负三点五", "-3.5", "-3.5"},
    Sentence{"负五", "-5", "-5"},
    Sentence{"我用了二十个", "我用了20个", "我用了20个"},
    // A lone numeral is part of a word.
    Sentence{"我有三个苹果", "我有三个苹果", "我有三个苹果"}));

std::vector<Sentence> WanInsideYiSentences() {
  std::vector<Sentence> sentences;
  for (const SpokenNumber& number : kWanInsideYi) {
    sentences.push_back(Sentence{number.spoken, number.value, number.value});
  }
  sentences.push_back(Sentence{"国家投入了三万亿元", "国家投入了3000000000000元", "国家投入了3000000000000元"});
  sentences.push_back(Sentence{"负两万亿", "-2000000000000", "-2000000000000"});
  sentences.push_back(Sentence{"一万亿点五", "1000000000000.5", "1000000000000.5"});
  // A count of 亿 with a 亿 of its own is no one number: it stays as written.
  sentences.push_back(Sentence{"一亿亿", "一亿亿", "一亿亿"});
  return sentences;
}

INSTANTIATE_TEST_SUITE_P(WanInsideYi, SentenceTest, ::testing::ValuesIn(WanInsideYiSentences()));

std::vector<Sentence> LeftAsWrittenSentences() {
  std::vector<Sentence> sentences;
  for (const char* input : kLeftAsWritten) sentences.push_back(Sentence{input, input, input});
  return sentences;
}

// Rough counts, idioms and runs that are no one number stay as written;
// the numbers around them still convert.
INSTANTIATE_TEST_SUITE_P(RoughCountsAndIdioms, SentenceTest, ::testing::ValuesIn(LeftAsWrittenSentences()));

INSTANTIATE_TEST_SUITE_P(RoughCountsBesideNumbers, SentenceTest, ::testing::Values(
    Sentence{"他十五六岁，身高一百七十厘米", "他十五六岁，身高170厘米", "他十五六岁，身高170cm"},
    Sentence{"三四百人花了两千元", "三四百人花了2000元", "三四百人花了2000元"},
    Sentence{"五六千克和三千克", "五六千克和3千克", "五六千克和3kg"},
    Sentence{"百分之三四十到百分之五十", "百分之三四十到50%", "百分之三四十到50%"},
    // One number stays one number, however long its run.
    Sentence{"一百五十六人", "156人", "156人"},
    Sentence{"三千四百五十", "3450", "3450"},
    Sentence{"五亿零八千零三", "500008003", "500008003"},
    Sentence{"八千零二十一亿零八千六百零九", "802100008609", "802100008609"},
    // Digits read one by one are one run too.
    Sentence{"电话一三八七七八八九九九九", "电话13877889999", "电话13877889999"},
    Sentence{"十七八", "十七八", "十七八"},
    // 几 is a numeral of the run wherever it stands.
    Sentence{"二十几岁", "二十几岁", "二十几岁"}));

INSTANTIATE_TEST_SUITE_P(WholeRuns, SentenceTest, ::testing::ValuesIn(kWholeRunCases));

INSTANTIATE_TEST_SUITE_P(DatesMoneyPhones, SentenceTest, ::testing::Values(
    Sentence{"今年二零二四年三月五日", "今年2024年3月5日", "今年2024年3月5日"},
    Sentence{"二零二四年十二月三十一号", "2024年12月31号", "2024年12月31号"},
    Sentence{"十一月十一日", "11月11日", "11月11日"},
    Sentence{"一九九八年", "1998年", "1998年"},
    Sentence{"这件衣服三百五十块钱", "这件衣服350块钱", "这件衣服350块钱"},
    Sentence{"五块钱", "5块钱", "5块钱"},
    Sentence{"两千五百美元", "2500美元", "2500美元"},
    Sentence{"价格是 三百 元", "价格是 300 元", "价格是 300 元"},
    Sentence{"我的电话是一三八零零一三八零零零", "我的电话是13800138000", "我的电话是13800138000"},
    Sentence{"请拨打幺幺零", "请拨打110", "请拨打110"}));

INSTANTIATE_TEST_SUITE_P(PercentsAndUnits, SentenceTest, ::testing::Values(
    Sentence{"增长了百分之十五", "增长了15%", "增长了15%"},
    Sentence{"百分之三点五", "3.5%", "3.5%"},
    Sentence{"百分之百", "100%", "100%"},
    Sentence{"五千克", "5千克", "5kg"},
    Sentence{"三点五公里", "3.5公里", "3.5km"},
    Sentence{"两公里", "2公里", "2km"},
    Sentence{"一百毫升水", "100毫升水", "100mL水"},
    Sentence{"气温负五摄氏度", "气温-5摄氏度", "气温-5℃"},
    Sentence{"二十五摄氏度", "25摄氏度", "25℃"},
    // Arabic numbers already in the text get their unit symbols too.
    Sentence{"跑了10公里", "跑了10公里", "跑了10km"},
    // A unit word without a number stays a word.
    Sentence{"公里数不准", "公里数不准", "公里数不准"}));

INSTANTIATE_TEST_SUITE_P(PlainAndMixedText, SentenceTest, ::testing::Values(
    Sentence{"今天天气很好", "今天天气很好", "今天天气很好"},
    Sentence{"这件事十分重要", "这件事十分重要", "这件事十分重要"},
    Sentence{"万一下雨怎么办", "万一下雨怎么办", "万一下雨怎么办"},
    Sentence{"千万不要迟到", "千万不要迟到", "千万不要迟到"},
    Sentence{"统一思想，一样努力", "统一思想，一样努力", "统一思想，一样努力"},
    Sentence{"", "", ""},
    Sentence{"我用iPhone十五拍了二十张照片", "我用iPhone15拍了20张照片", "我用iPhone15拍了20张照片"},
    Sentence{"Python三点一二发布了", "Python3.12发布了", "Python3.12发布了"},
    Sentence{"版本v二点零 is out", "版本v2.0 is out", "版本v2.0 is out"},
    // Characters no rule mentions, and bytes that are not UTF-8, come back
    // where they were.
    Sentence{"\xF0\x9F\x98\x80二十个\xF0\x9F\x98\x80", "\xF0\x9F\x98\x80" "20个\xF0\x9F\x98\x80",
             "\xF0\x9F\x98\x80" "20个\xF0\x9F\x98\x80"},
    Sentence{"\xff坏字节三百\r", "\xff坏字节300\r", "\xff坏字节300\r"},
    Sentence{"三百\xe4\xb8公里", "300\xe4\xb8公里", "300\xe4\xb8公里"}));

TEST(SpellTest, StandardSpellings) {
  EXPECT_EQ(Spell(15), "十五");
  EXPECT_EQ(Spell(110), "一百一十");
  EXPECT_EQ(Spell(10050), "一万零五十");
  EXPECT_EQ(Spell(150000), "十五万");
  EXPECT_EQ(Spell(100000001), "一亿零一");
  EXPECT_EQ(Spell(105000000), "一亿零五百万");
  EXPECT_EQ(Spell(954005095), "九亿五千四百万五千零九十五");
  EXPECT_EQ(Spell(802100008609), "八千零二十一亿零八千六百零九");
  EXPECT_EQ(Spell(999999999999), "九千九百九十九亿九千九百九十九万九千九百九十九");
  for (const SpokenNumber& number : kWanInsideYi) {
    EXPECT_EQ(Spell(std::stoull(number.value)), NormalizedReading(number.spoken));
  }
}

// The spell-back that the property test of the rules leans on.
TEST(SpellTest, ReadingsOfWrittenNumbers) {
  const struct {
    const char* written;
    std::vector<std::string> readings;  // some of them, in their compared form
  } cases[] = {
      {"350", {"三百五十", "三百五", "三五零"}},
      {"12000", {"一万二千", "一万二"}},
      {"350000000", {"三亿五千万", "三亿五"}},
      {"98009000", {"九千八百万九千", "九千八万九"}},
      {"1250", {"一千二百五十", "一千二百五"}},
      {"12", {"十二", "一二"}},
      {"110", {"一百十", "一一零"}},
      {"1990", {"一千九百九十", "一九九零"}},
      {"-3.5", {"负三点五"}},
      {"3.14", {"三点一四"}},
      {"15%", {"百分之十五"}},
      {"100%", {"百分之百", "百分之一百"}},
      {"0.5", {"零点五"}},
  };
  for (const auto& c : cases) {
    const std::set<std::string> readings = Readings(c.written);
    for (const std::string& reading : c.readings) {
      EXPECT_EQ(readings.count(reading), 1u) << c.written << " as " << reading;
    }
  }
  // Not cut short: the last digit is not in the place right after a
  // written magnitude.
  EXPECT_EQ(Readings("35000000").count("三千万五"), 0u);
  EXPECT_EQ(Readings("305").count("三百五"), 0u);
  EXPECT_EQ(NormalizedReading("两千〇一十"), "二千零十");
  EXPECT_TRUE(Readings("12a").empty());
}

// 20,000 random numbers below 10^12, of every length and with runs of
// zeros, in their standard spelling: each becomes its value (a numeral of
// one character alone stays a word).
TEST_F(EngineTest, RandomNumbersBecomeTheirValues) {
  std::mt19937_64 random(28);
  const auto below = [&random](int n) { return static_cast<int>(random() % n); };
  for (int k = 0; k < 20000; ++k) {
    const int length = 1 + below(12);
    unsigned long long n = 1 + below(9);
    for (int i = 1; i < length; ++i) n = n * 10 + (below(3) == 0 ? 1 + below(9) : below(3) == 0 ? below(10) : 0);
    const std::string spoken = Spell(n);
    const std::string expected = n < 10 || n == 10 ? spoken : std::to_string(n);
    ASSERT_EQ(Normalize(spoken, true), expected) << n;
    ASSERT_EQ(Normalize("共有" + spoken + "人", false), "共有" + expected + "人") << n;
  }
}

TEST_F(EngineTest, LongLine) {
  std::string input, expected;
  for (int i = 0; i < 300; ++i) {
    input += "共有三百五十块钱和";
    expected += "共有350块钱和";
  }
  EXPECT_EQ(Normalize(input, true), expected);
}

// The rows of a table of the grammar folder: first column, comments and
// blank rows left out.
std::vector<std::string> TableWords(const std::string& name) {
  std::vector<std::string> words;
  for (const std::string& row : SplitLines(ReadFile(std::string(ITN_GRAMMAR_DIR) + "/" + name))) {
    if (!row.empty() && row[0] != '#') words.push_back(row.substr(0, row.find('\t')));
  }
  return words;
}

std::set<std::string> TwoUnitNumerals() {
  return {"零", "一", "二", "两", "三", "四", "五", "六", "七", "八", "九", "十", "百", "千", "万", "亿", "几"};
}

// A unit symbol replaces a whole unit word: every unit word of units.tsv
// after a number becomes its symbol, and no word of unit_lookalikes.tsv
// that begins with one does, after a number in digits or in words.
TEST_F(EngineTest, UnitSymbolsReplaceWholeUnitWordsOnly) {
  const std::vector<std::string> units = TableWords("units.tsv");
  ASSERT_FALSE(units.empty());
  for (const std::string& unit : units) {
    for (const char* number : {"三十", "30"}) {
      const std::string converted = Normalize(number + unit + "的", true);
      EXPECT_EQ(converted.find(unit), std::string::npos) << number << unit << " --> " << converted;
      EXPECT_EQ(converted.rfind("30", 0), 0u) << number << unit << " --> " << converted;
    }
  }
  const std::vector<std::string> lookalikes = TableWords("unit_lookalikes.tsv");
  ASSERT_FALSE(lookalikes.empty());
  for (const std::string& word : lookalikes) {
    EXPECT_EQ(Normalize("30" + word, true), "30" + word);
    // A numeral after the unit word other than 一 or 两 (三十元二次) may be
    // the second part of an amount, so the whole stays as written.
    const std::string second = word.substr(3, 3);
    const bool goes_on = second != "一" && second != "两" && TwoUnitNumerals().count(second) != 0;
    EXPECT_EQ(Normalize("三十" + word, true), (goes_on ? "三十" : "30") + word);
    // 三元组, 三角函数: a lone numeral before no unit stays.
    for (const char* numeral : {"一", "二", "两", "三", "四", "五", "六", "七", "八", "九"}) {
      EXPECT_EQ(Normalize(numeral + word, true), numeral + word);
    }
  }
}

// The words of measureless_words.tsv (一块使用, 大一号, 十月怀胎) hold a
// numeral and a unit word but measure nothing, alone or in a sentence.
TEST_F(EngineTest, MeasurelessWordsStayAsWritten) {
  const std::vector<std::string> words = TableWords("measureless_words.tsv");
  ASSERT_FALSE(words.empty());
  for (const std::string& word : words) {
    for (const std::string& text : {word, "他们" + word + "，", "这" + word + "了"}) {
      EXPECT_EQ(Normalize(text, false), text);
      EXPECT_EQ(Normalize(text, true), text);
    }
  }
}

// Well-formed FSTs with one arc whose input or output label lies beyond
// code points, kOtherLabel and the markers: the largest label there is, one
// that would make a table of 250 MB, and the first one past the markers.
std::vector<std::string> HugeLabelRuleFiles(ScratchFolder& dir) {
  std::vector<std::string> files;
  const long long past_markers = static_cast<long long>(kLastMarkerLabel) + 1;
  for (const long long label : {2147483647LL, 2000000000LL, past_markers}) {
    for (const bool input_side : {true, false}) {
      const std::string name = "label_" + std::to_string(label) + (input_side ? "_in" : "_out");
      const std::string arc = input_side ? std::to_string(label) + " 97" : "97 " + std::to_string(label);
      const std::string text = dir.write(name + ".txt", "0 1 " + arc + "\n1\n");
      files.push_back(dir.at(name + ".fst"));
      EXPECT_EQ(RunProgram({ITN_FSTCOMPILE, text, files.back()}).status, 0) << name;
    }
  }
  return files;
}

// A one-arc rule file with one header or arc field overwritten: a start
// state or a next state out of range (once followed into a crash), and a
// type name whose claimed length once made OpenFst allocate gigabytes.
std::vector<std::string> CorruptFieldRuleFiles(ScratchFolder& dir) {
  const std::string source = dir.write("one_arc.txt", "0 1 97 97\n1\n");
  const std::string compiled = dir.at("one_arc.fst");
  EXPECT_EQ(RunProgram({ITN_FSTCOMPILE, source, compiled}).status, 0);
  const std::string good = ReadFile(compiled);
  // Offsets in the file of a "vector" FST over "standard" arcs.
  constexpr size_t kTypeNameLength = 4, kStart = 42, kFirstNextState = 90;
  struct Patch {
    const char* name;
    size_t offset;
    std::int64_t value;
    size_t width;
  };
  const Patch patches[] = {
      {"start_minus_7", kStart, -7, 8},
      {"start_past_states", kStart, 2, 8},
      {"next_minus_9", kFirstNextState, -9, 4},
      {"next_2000000000", kFirstNextState, 2000000000, 4},
      {"type_name_0x7fffffff", kTypeNameLength, 0x7fffffff, 4},
      {"type_name_minus_1", kTypeNameLength, -1, 4},
  };
  std::vector<std::string> files;
  for (const Patch& patch : patches) {
    std::string bytes = good;
    bytes.replace(patch.offset, patch.width, reinterpret_cast<const char*>(&patch.value), patch.width);
    files.push_back(dir.write(std::string(patch.name) + ".fst", bytes));
  }
  // A FIFO no one writes to: opening it would block for good.
  files.push_back(dir.at("fifo.fst"));
  EXPECT_EQ(::mkfifo(files.back().c_str(), 0600), 0);
  return files;
}

// A rule file that cannot be read, or that is no rule FST, fails creation
// with the code of its place; the null handle left behind is safe to use.
TEST(EngineCreationTest, BadRuleFileIsReportedAndItsHandleIsSafe) {
  ScratchFolder dir;
  const std::string real = ReadFile(kRuleFiles[0]);
  // A well-formed FST whose negative weight no rule file may carry.
  const std::string negative_text = dir.write("negative.txt", "0 1 97 97 -1\n1\n");
  const std::string negative = dir.at("negative.fst");
  ASSERT_EQ(RunProgram({ITN_FSTCOMPILE, negative_text, negative}).status, 0);
  const std::vector<std::string> huge_labels = HugeLabelRuleFiles(dir);
  const std::string unusable[] = {
      negative,
      dir.at("missing.fst"),
      dir.write("text.fst", "this is not an FST\n"),
      dir.write("empty.fst", ""),
      dir.write("truncated.fst", real.substr(0, real.size() / 2)),
      dir.write("header_only.fst", real.substr(0, 24)),
  };
  std::vector<std::string> bad_files(std::begin(unusable), std::end(unusable));
  for (const std::string& corrupt : CorruptFieldRuleFiles(dir)) bad_files.push_back(corrupt);
  const int codes[4] = {kPostItnBadTaggerRule1, kPostItnBadVerbalizerRule1,
                        kPostItnBadTaggerRule2, kPostItnBadVerbalizerRule2};
  for (int place = 0; place < 4; ++place) {
    for (const std::string& bad : bad_files) {
      std::string files[4] = {kRuleFiles[0], kRuleFiles[1], kRuleFiles[2], kRuleFiles[3]};
      files[place] = bad;
      EngineHandle engine(files[0], files[1], files[2], files[3]);
      EXPECT_EQ(engine.create_code(), codes[place]) << bad << " in place " << place + 1;
      EXPECT_TRUE(engine.is_null());
      const Normalized result = engine.Process("三百元", true, 0);
      EXPECT_EQ(result.code, kPostItnNoEngine);
      EXPECT_EQ(Text(result), "三百元");
    }
  }
  // The same check reads every file, so labels are tried in the first
  // place only (the runner's test tries the largest in every place).
  for (const std::string& bad : huge_labels) {
    EngineHandle engine(bad, kRuleFiles[1], kRuleFiles[2], kRuleFiles[3]);
    EXPECT_EQ(engine.create_code(), kPostItnBadTaggerRule1) << bad;
    EXPECT_TRUE(engine.is_null());
  }
}

TEST(EngineCreationTest, TextTheRulesCannotReadComesBackUnchanged) {
  ScratchFolder dir;
  // A tagger that reads the one text "a" and nothing else.
  const std::string source = dir.write("only_a.txt", "0 1 97 97\n1\n");
  const std::string only_a = dir.at("only_a.fst");
  ASSERT_EQ(RunProgram({ITN_FSTCOMPILE, source, only_a}).status, 0);
  EngineHandle engine(only_a, kRuleFiles[1], kRuleFiles[2], kRuleFiles[3]);
  ASSERT_EQ(engine.create_code(), kPostItnOk);
  const Normalized read = engine.Process("a", true, 0);
  EXPECT_EQ(read.code, kPostItnOk);
  EXPECT_EQ(Text(read), "a");
  const Normalized unread = engine.Process("三百元", true, 0);
  EXPECT_EQ(unread.code, kPostItnUnparsed);
  EXPECT_EQ(Text(unread), "三百元");
}

TEST(EngineRunnerTest, RunnerPrintsNormalizedLines) {
  ScratchFolder dir;
  const std::string input = dir.write("input.txt", "三百五十块钱\n\n五千克\n");
  for (const auto& [unit_switch, second] :
       {std::pair<std::string, std::string>{"1", "五千克 --> 5千克"}, {"0", "五千克 --> 5kg"}}) {
    const RunResult result =
        RunProgram({ITN_RUNNER, kRuleFiles[0], kRuleFiles[1], kRuleFiles[2], kRuleFiles[3], input, "1", unit_switch});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::vector<std::string> lines = SplitLines(result.out);
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[1], "模型加载完成。ret=0");
    EXPECT_EQ(lines[2].rfind("三百五十块钱 --> 350块钱, time_cost=", 0), 0u) << lines[2];
    EXPECT_EQ(lines[3].rfind(second + ", time_cost=", 0), 0u) << lines[3];
  }
}

// A file with carriage returns only is one line for the runner (it splits
// at the newline only). Longer than the engine's pieces, it goes through in
// pieces, cut at the carriage returns, and gives what each sentence gives
// alone, with both unit switches.
TEST(EngineRunnerTest, CarriageReturnOnlyFileGivesEachSentencesResult) {
  ScratchFolder dir;
  std::string line, numbers, symbols;
  // Three pieces' worth of characters (most take three bytes) at least.
  while (line.size() < 3 * 3 * TextPolishItn::ItnEngine::kPieceLimit) {
    for (const RuleCase& c : kWholeRunCases) {
      line += std::string(c.input) + "\r";
      numbers += std::string(c.numbers) + "\r";
      symbols += std::string(c.symbols) + "\r";
    }
  }
  const std::string input = dir.write("cr_only.txt", line);
  for (const auto& [unit_switch, expected] : {std::pair<std::string, std::string>{"1", numbers}, {"0", symbols}}) {
    const RunResult result =
        RunProgram({ITN_RUNNER, kRuleFiles[0], kRuleFiles[1], kRuleFiles[2], kRuleFiles[3], input, "1", unit_switch});
    ASSERT_EQ(result.status, 0) << result.err;
    const std::string prefix = "正在加载FST模型...\n模型加载完成。ret=0\n" + line + " --> " + expected + ", time_cost=";
    EXPECT_EQ(result.out.substr(0, prefix.size()), prefix) << "unit switch " << unit_switch;
  }
}

// Garbage, labels beyond the alphabet's range (which once aborted the
// runner with status 134), states out of range (once a crash), type names
// of gigabytes and a FIFO (once a run that never ended), in every place and
// with both unit switches, refused quickly within 200 MB.
TEST(EngineRunnerTest, RunnerStopsWhenARuleFileIsInvalid) {
  ScratchFolder dir;
  // The largest label as input and as output; the engine test above tries
  // every label file.
  std::vector<std::string> bad_files = HugeLabelRuleFiles(dir);
  bad_files.resize(2);
  bad_files.push_back(dir.write("bad.fst", "garbage"));
  for (const std::string& corrupt : CorruptFieldRuleFiles(dir)) bad_files.push_back(corrupt);
  const std::string input = dir.write("input.txt", "三百\n");
  for (const std::string& bad : bad_files) {
    for (int place = 0; place < 4; ++place) {
      for (const char* unit_switch : {"1", "0"}) {
        std::vector<std::string> args = {"/bin/sh",     "-c",          "ulimit -v 200000 && exec \"$0\" \"$@\"",
                                         ITN_RUNNER,    kRuleFiles[0], kRuleFiles[1],
                                         kRuleFiles[2], kRuleFiles[3], input,
                                         "1",           unit_switch};
        args[4 + place] = bad;
        const RunResult result = RunProgram(args);
        EXPECT_EQ(result.status, 1) << bad << " in place " << place + 1;
        EXPECT_EQ(result.out, "正在加载FST模型...\n模型加载完成。ret=" + std::to_string(-1 - place) + "\n");
        EXPECT_EQ(result.err, "错误: 无法加载FST模型 " + bad + "\n");
      }
    }
  }
}

}  // namespace
}  // namespace itn_test
