// The rule files compiled from the project's grammars (their folder,
// ITN_RULES_DIR, comes from the build), and numbers that those rules must
// turn into their values.
#pragma once

#include <ostream>
#include <string>

namespace itn_test {

inline const std::string kRuleFiles[4] = {
    std::string(ITN_RULES_DIR) + "/tagger_rule1.fst", std::string(ITN_RULES_DIR) + "/verbalizer_rule1.fst",
    std::string(ITN_RULES_DIR) + "/tagger_rule2.fst", std::string(ITN_RULES_DIR) + "/verbalizer_rule2.fst"};

struct SpokenNumber {
  const char* spoken;
  const char* value;
};

// Numbers whose count of 亿 holds a 万 group: whole groups, 零 for skipped
// places, missing groups, 两.
inline constexpr SpokenNumber kWanInsideYi[] = {
    {"九千九百九十九万九千九百九十九亿九千九百九十九万九千九百九十九", "9999999999999999"},
    {"一万亿", "1000000000000"},
    {"两万亿", "2000000000000"},
    {"四十万亿", "40000000000000"},
    {"三千万亿", "3000000000000000"},
    {"两千两百万亿", "2200000000000000"},
    {"三千零五万亿", "3005000000000000"},
    {"两万三千亿", "2300000000000"},
    {"一万零一亿", "1000100000000"},
    {"七万零五亿零六十", "7000500000060"},
    {"一万亿零一", "1000000000001"},
    {"五万亿零三百万", "5000003000000"},
    {"一百万亿零一万", "100000000010000"},
    {"九万九千九百九十九亿零九", "9999900000009"},
    {"十二万三千四百五十六亿七千八百九十万", "12345678900000"},
    {"两百零八万亿零七百万零五", "208000007000005"},
};

// Sentences whose numerals are no one number, which the rules leave as
// written: rough counts of two neighbouring numerals (before a unit, a
// currency, a percent, after 第), idioms made of numerals, and runs that
// cannot be read as one number. Converting a part of such a run would write
// digits that mean another value (十五六岁 as 15六岁, 三四百 as 三400).
inline constexpr const char* kLeftAsWritten[] = {
    "他今年十五六岁了",
    "大约三四百人",
    "五六十个苹果",
    "四五十岁的人",
    "第十五六届",
    "百分之三四十",
    "他把事情一五一十地说了",
    "五亿八千零三",
    "十七八岁的少年",
    "二三十年前",
    "三四万人参加",
    "六七千万",
    "十一二岁",
    "一二百个",
    "一百五六十人",
    "三千四五百",
    "七八十块钱",
    "两三千元",
    "三五百元",
    "五六千克",
    "八九百米",
    "二三十公里",
    "增长了百分之八九十",
    "第二三名",
    "东西七七八八都收拾好了",
    "人分三六九等",
    "不管三七二十一",
    "人们三三两两地走来",
    "千千万万的人",
    "九九八十一难",
    // 几 (several) before a number.
    "几十万人",
    "几十块钱",
    "好几十亿",
    // No 零 after 亿 where the 万 group is empty, no 零 before the units.
    "八千零二十一亿八千六百零九",
    "七十亿一千",
};

// One input and what the rules write for it: with rule set 1 only
// (`numbers`) and with both rule sets (`symbols`).
struct RuleCase {
  const char* input;
  const char* numbers;
  const char* symbols;
};

inline void PrintTo(const RuleCase& c, std::ostream* out) { *out << '"' << c.input << '"'; }

// Where a run of numerals meets a word, a 〇, another 万 or 亿, a digit, a
// 点 or a longer word: the run is converted whole, as one reading, or stays
// as written; a listed word is never split.
inline constexpr RuleCase kWholeRunCases[] = {
    // Words that end in a numeral stay whole; the number after them converts.
    {"统一三百元一张", "统一300元一张", "统一300元一张"},
    {"唯一五十个名额", "唯一50个名额", "唯一50个名额"},
    {"初一十二个人来拜年", "初一12个人来拜年", "初一12个人来拜年"},
    {"唯一十八岁的选手", "唯一18岁的选手", "唯一18岁的选手"},
    {"星期一三百人", "星期一300人", "星期一300人"},
    {"万一三百块钱丢了", "万一300块钱丢了", "万一300块钱丢了"},
    {"原因之一二十多年", "原因之一二十多年", "原因之一二十多年"},
    {"第一三十五名", "第一35名", "第一35名"},
    {"礼拜五二十公里", "礼拜五20公里", "礼拜五20km"},
    {"初三二十个人", "初三20个人", "初三20个人"},
    {"统一一百元", "统一100元", "统一100元"},
    // 十 alone after a word is a numeral of one character, which stays.
    {"周一十个人到场", "周一十个人到场", "周一十个人到场"},
    // Open readings stay as written: a rough count with the word's numeral
    // (一两千, 三四百), a magnitude that the word's 一 would lead (第一百).
    {"周一两千元", "周一两千元", "周一两千元"},
    {"统一二十元", "统一二十元", "统一二十元"},
    {"星期三四百人", "星期三四百人", "星期三四百人"},
    {"周五六千克", "周五六千克", "周五六千克"},
    {"第一二名", "第一二名", "第一二名"},
    {"第一百名", "第一百名", "第一百名"},
    {"初七七八八九二", "初七七八八九二", "初七七八八九二"},
    {"唯一百岁老人", "唯一百岁老人", "唯一百岁老人"},
    // The same characters inside a number, or a longer token, are no word.
    {"一万一千", "11000", "11000"},
    {"三万一", "31000", "31000"},
    {"百分之一", "1%", "1%"},
    {"每周两千元", "每周2000元", "每周2000元"},
    // 〇 is 零.
    {"一九九〇年", "1990年", "1990年"},
    {"三百〇五", "305", "305"},
    {"二〇二四年三月五日", "2024年3月5日", "2024年3月5日"},
    {"一千〇二十", "1020", "1020"},
    {"三点〇五米", "3.05米", "3.05m"},
    // Repeated 万 or 亿: no one number.
    {"三万四万人", "三万四万人", "三万四万人"},
    {"三亿四亿", "三亿四亿", "三亿四亿"},
    {"一万万", "一万万", "一万万"},
    {"五千万五千万", "五千万五千万", "五千万五千万"},
    // Digits and decimal points of the text.
    {"三十5个", "三十5个", "三十5个"},
    {"5三百个", "5三百个", "5三百个"},
    {"三百.5", "三百.5", "三百.5"},
    {"2.三十", "2.三十", "2.三十"},
    {"3点五十", "3点五十", "3点五十"},
    {"三十０个", "三十０个", "三十０个"},
    {"三百元和5个", "300元和5个", "300元和5个"},
    {"价格是三百.", "价格是300.", "价格是300."},
    // 点 in idioms and times; a decimal stays a decimal.
    {"他一点一点地进步", "他一点一点地进步", "他一点一点地进步"},
    {"一点一滴", "一点一滴", "一点一滴"},
    {"三点一线", "三点一线", "三点一线"},
    {"两点一线", "两点一线", "两点一线"},
    {"九点一刻", "九点一刻", "九点一刻"},
    {"十二点三刻", "十二点三刻", "十二点三刻"},
    {"十二点三十分", "十二点三十分", "十二点三十分"},
    {"九点零五分", "九点零五分", "九点零五分"},
    {"三点十五", "三点十五", "三点十五"},
    {"三点一四", "3.14", "3.14"},
    {"三点五分钟", "3.5分钟", "3.5分钟"},
    {"十一点半", "11点半", "11点半"},
    // A unit symbol replaces a whole unit word.
    {"一克拉", "1克拉", "1ct"},
    {"三百克拉钻石", "300克拉钻石", "300ct钻石"},
    {"一克服", "一克服", "一克服"},
    {"五十米饭", "50米饭", "50米饭"},
    {"3米饭", "3米饭", "3米饭"},
    {"跑了十米高", "跑了10米高", "跑了10m高"},
    // A listed word found inside a longer word is no word: the character
    // before it forms a word with its first (每周, 年初, 清单, 传统).
    {"每周五十元", "每周50元", "每周50元"},
    {"每周五十五元", "每周55元", "每周55元"},
    {"每周五十万元", "每周500000元", "每周500000元"},
    {"一个星期五十元", "一个星期50元", "一个星期50元"},
    {"年初八十万", "年初800000", "年初800000"},
    {"月初五十元", "月初50元", "月初50元"},
    {"最初一百天", "最初100天", "最初100天"},
    {"月初一号", "月初1号", "月初1号"},
    {"两个星期一百元", "两个星期100元", "两个星期100元"},
    {"做礼拜一百人", "做礼拜100人", "做礼拜100人"},
    {"清单一百项", "清单100项", "清单100项"},
    {"久而久之一百次", "久而久之100次", "久而久之100次"},
    {"传统一百年", "传统100年", "传统100年"},
    {"综合一百分", "综合100分", "综合100分"},
    {"尤其一百元", "尤其100元", "尤其100元"},
    {"孤独一千年", "孤独1000年", "孤独1000年"},
    {"次第一百", "次第100", "次第100"},
    // Words that end in 零.
    {"凋零一百年", "凋零100年", "凋零100年"},
    {"归零一百次", "归零100次", "归零100次"},
    // 负 at the end of a word is no minus sign; after 正负 the text stays.
    {"欺负一百次", "欺负100次", "欺负100次"},
    {"背负三百万债务", "背负3000000债务", "背负3000000债务"},
    {"不分胜负三百回合", "不分胜负300回合", "不分胜负300回合"},
    {"正负三十", "正负三十", "正负三十"},
    {"负百分之三十", "-30%", "-30%"},
    // A run whose last numeral begins a word that starts with a numeral
    // has two readings.
    {"这三点一定要注意", "这三点一定要注意", "这三点一定要注意"},
    {"有两点一直没变", "有两点一直没变", "有两点一直没变"},
    {"十点一起出发", "十点一起出发", "十点一起出发"},
    {"这三点二者兼顾", "这三点二者兼顾", "这三点二者兼顾"},
    {"三十一起", "三十一起", "三十一起"},
    {"三十一个", "31个", "31个"},
    {"三百一起", "三百一起", "三百一起"},
    {"一百起案件", "100起案件", "100起案件"},
    // 点 after a time of day is a clock time.
    {"下午三点零五开会", "下午三点零五开会", "下午三点零五开会"},
    {"晚上十点一五", "晚上十点一五", "晚上十点一五"},
    {"早上九点零零", "早上九点零零", "早上九点零零"},
    // 几 is a numeral of the run, wherever it stands.
    {"一百几十块", "一百几十块", "一百几十块"},
    {"三亿几千万", "三亿几千万", "三亿几千万"},
    {"三十几个", "三十几个", "三十几个"},
    {"两百几", "两百几", "两百几"},
    // A unit word never ends inside a lookalike word, also where only its
    // end begins one (千米 + 饭: 米饭).
    {"三千米饭", "3000米饭", "3000米饭"},
    {"一千米兰球迷", "1000米兰球迷", "1000米兰球迷"},
    {"两千克隆人", "2000克隆人", "2000克隆人"},
    {"五千克服", "5000克服", "5000克服"},
    {"花了两千克朗", "花了2000克朗", "花了2000克朗"},
    {"三千瓦片", "3000瓦片", "3000瓦片"},
    {"3千米饭", "3千米饭", "3千米饭"},
    {"花了三百克朗", "花了300克朗", "花了300克朗"},
    {"两百克拉玛依", "200克拉玛依", "200克拉玛依"},
    {"三百升华", "300升华", "300升华"},
    {"五千克", "5千克", "5kg"},
    // Idioms and set phrases made with numerals.
    {"十万八千里", "十万八千里", "十万八千里"},
    {"十万火急", "十万火急", "十万火急"},
    {"五十步笑百步", "五十步笑百步", "五十步笑百步"},
    {"三十而立", "三十而立", "三十而立"},
    {"一日千里", "一日千里", "一日千里"},
    {"有朝一日", "有朝一日", "有朝一日"},
    {"三日不见当刮目相看", "三日不见当刮目相看", "三日不见当刮目相看"},
    {"十八般武艺", "十八般武艺", "十八般武艺"},
    {"三十六计", "三十六计", "三十六计"},
    {"七十二变", "七十二变", "七十二变"},
};

}  // namespace itn_test
