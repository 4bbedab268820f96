/*
 * Builds the triage command line on first use, with its seven own options followed by the shared
 * separation options, and returns that one static instance from then on.
 */
#include "triage/options.h"

#include "driver/separation_options.h"

namespace speech::triage {
namespace {

constexpr common::OptionType kText = common::OptionType::kText;

common::CommandLine build() {
  common::CommandLine command_line{
      "Tessera 统一推理链路：多说话人检测 + 主说话人分离",
      {
          common::required_option("--scp", kText, "输入 scp 文件，每行格式: <utt_id> <wav_path>"),
          common::required_option("--out_jsonl", kText, "输出 jsonl 文件路径"),
          common::required_option("--save_dir", kText, "分离结果保存根目录（每条音频一个子目录）"),
          common::text_option("--detector_ckpt", kText, "./model_speakers.tar", "多说话人检测模型权重路径"),
          common::real_option("--multi_spks_threshold", 0.3, "multi_spks_rate 阈值；< 阈值则视为单人，跳过分离（默认 0.3）"),
          common::text_option("--inference", kText, "./checkpoint_best.pth", "CSS 分离模型权重路径"),
          common::text_option("--device", kText, "cuda"),
      },
  };
  // The shared options are appended after the seven listed above.
  driver::add_separation_options(command_line, false);
  return command_line;
}

}  // namespace

const common::CommandLine& triage_command_line() {
  // A function-local static is built once on the first call, with thread-safe initialisation under
  // C++11, and lives until the process exits, so every caller gets the same reference.
  static const common::CommandLine command_line = build();
  return command_line;
}

}  // namespace speech::triage
