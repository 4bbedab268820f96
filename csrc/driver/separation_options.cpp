/*
 * Appends the twelve window, tracker and threshold options shared by both drivers to a command
 * line, in table order, after whatever options it already holds.
 */
#include "driver/separation_options.h"

#include <iterator>

#include "driver/option_checks.h"

namespace speech::driver {

void add_separation_options(common::CommandLine& command_line, bool with_help) {
  // Without help, every text here is empty; --max_speakers takes its help with the range in either
  // case.
  const auto help = [with_help](const char* text) { return with_help ? text : ""; };
  const common::CommandLineOption shared[] = {
      common::real_option("--seg_duration", 2.4, help("每段时长(秒)")),
      common::real_option("--hop_duration", 1.2, help("滑动步长(秒)")),
      common::integer_option("--max_speakers", 4, max_speakers_help().c_str()),
      common::text_option("--wespeaker_model", common::OptionType::kText, "chinese", help("WeSpeaker模型名称")),
      common::real_option("--similarity_threshold", 0.24, help("说话人匹配相似度阈值（相似度≥此值直接匹配）")),
      common::real_option("--low_similarity_threshold", 0.22, help("低质量信号的宽松匹配阈值")),
      common::real_option("--short_speech_duration", 0.8, help("短语音阈值（秒），低于此值降低相似度阈值")),
      common::real_option("--short_speech_threshold_drop", 0.05, help("短语音时相似度阈值降低量")),
      common::real_option("--max_inter_sisdr_for_update", -10.0,
                          help("分离质量阈值，inter-sisdr > 此值视为分离不干净，不更新embedding")),
      common::real_option("--sisdr_threshold", 20.0, help("判断有效说话人的SI-SDR阈值（与混合信号比较）")),
      common::real_option("--sisdr_threshold_prev", -10.0, help("判断有效说话人的SI-SDR阈值（与此前分离信号比较）")),
      common::real_option("--merge_threshold", 0.50, help("信号合并的embedding相似度阈值，高于此值则合并")),
  };
  // The table is copied onto the end, so options the caller added earlier come first and any added
  // later follow.
  command_line.options.insert(command_line.options.end(), std::begin(shared), std::end(shared));
}

}  // namespace speech::driver
