/*
 * Builds the driver's command line once: its own input, device, save-folder, log and checkpoint
 * options, then the shared separation options with their help texts, then --rms_normalize last.
 * The table is built on first use and kept for the rest of the process.
 */
#include "driver/command_line.h"
#include "driver/separation_options.h"

namespace speech::driver {

const char* const kDefaultSaveDir = "/data/leadvoice/sep_wav";
const char* const kDefaultCheckpoint = "/data/leadvoice/checkpoints/checkpoint_best.pth";

namespace {

constexpr common::OptionType kUntyped = common::OptionType::kUntyped;

common::CommandLine build() {
  common::CommandLine command_line{
      "Tessera with Speaker Tracking",
      {
          common::unset_option("--data_path", kUntyped, "待处理音频所在目录（与 --data_jsonl 二选一）"),
          common::unset_option("--data_jsonl", kUntyped,
                       "jsonl 文件路径，每行包含 prompt_wav 字段（必填）；仅当 multi_spks_rate 字段存在且 > 阈值时处理"),
          common::real_option("--multi_spks_rate_threshold", 0.5,
                      "jsonl 模式下多人说话比例阈值（仅当 multi_spks_rate > 此值才处理，默认0.5）"),
          common::text_option("--device", kUntyped, "cuda"),
          common::text_option("--save_dir", kUntyped, kDefaultSaveDir),
          common::unset_option("--log_file", kUntyped,
                               "日志文件路径（整次运行共用一个日志），默认每条音频保存到<save_dir>/<name>/log.txt（name 为 wav 文件名去掉扩展名）"),
          common::text_option("--inference", kUntyped, kDefaultCheckpoint),
      },
  };
  // Passing true gives the shared options their help texts. They are appended after the seven
  // options above, so --rms_normalize, pushed next, follows --merge_threshold.
  add_separation_options(command_line, true);
  command_line.options.push_back(
      common::flag_option("--rms_normalize", "是否对输出的全局说话人音频进行RMS归一化（默认关闭）"));
  return command_line;
}

}  // namespace

const common::CommandLine& driver_command_line() {
  // A function-local static is initialized once, even under concurrent first calls, and every
  // caller gets this same table.
  static const common::CommandLine command_line = build();
  return command_line;
}

}  // namespace speech::driver
