/*
 * Defines the fixed console lines and error codes, and the functions that build the rest by
 * joining fixed text with paths, ids, counts and numbers. Console lines are in Chinese. Record
 * error texts begin with an ASCII code such as load_failed or unsafe_utt_id, then a colon and the
 * detail, so the same failure text appears in both forms. Floats are rendered here by format_fixed
 * or format_exp, or arrive already rendered; integers go through std::to_string.
 */
#include "triage/messages.h"

#include "common/number_format.h"

namespace speech::triage {

const char* const kCudaFallbackLine = "[警告] CUDA 不可用，回退到 CPU";
const char* const kEmptyScpLine = "scp 为空，退出";
// The leading newline leaves a blank line before each stage heading, and the same holds for the
// next two.
const char* const kStage1Line = "\n[阶段1] 加载多说话人检测模型...";
const char* const kStage2Line = "\n[阶段2] 加载 CSS 分离模型...";
const char* const kStage3Line = "\n[阶段3] 加载 WeSpeaker 说话人追踪器...";
const char* const kSingleSpeakerLine = "-> 判定为单人，跳过分离";
const char* const kNoMainChannelWarning = "[警告] 未能选出主通道";
// This is the whole record error on its own, with no colon or detail, unlike every other error
// text here.
const char* const kWavNotFoundError = "wav_not_found";

std::string scp_missing_error(const std::string& scp_path) { return "scp 文件不存在: " + scp_path; }

std::string scp_malformed_warning(long line_no, const std::string& stripped) {
  return "[警告] scp 第" + std::to_string(line_no) + "行格式错误，跳过: " + stripped;
}

std::string scp_count_line(size_t entries, const std::string& scp_path) {
  return "[scp] 共加载 " + std::to_string(entries) + " 条音频: " + scp_path;
}

std::string scp_entry_label(size_t idx, const std::string& utt_id) {
  return "scp 第 " + std::to_string(idx) + " 条 (" + utt_id + ")";
}

std::string result_file_locked_error(const std::string& out_jsonl) {
  return "--out_jsonl 正被另一个运行写入（文件已加锁），本次运行不改动它并退出: " + out_jsonl;
}

std::string detector_ckpt_missing_error(const std::string& ckpt_path) {
  return "多说话人检测模型权重不存在: " + ckpt_path;
}

std::string detector_loaded_line(const std::string& ckpt_path) {
  return "[检测器] NoisyDetectorV2 加载成功: " + ckpt_path;
}

// format_fixed gets 1 place for the seconds and 2 for the gigabytes, and `why` is appended last,
// after a colon.
std::string whole_forward_line(double seconds, double gigabytes, const std::string& why) {
  return "[检测器] " + common::format_fixed(seconds, 1) + " 秒的长音频改用整段前向，约需 " + common::format_fixed(gigabytes, 2) +
         " GB 内存（内存随音频长度增长）: " + why;
}

std::string stretch_failure_reason(const std::string& error) { return "分段计算出错: " + error; }

// `what` names the compared quantity. It is spliced in directly before the difference with no
// separator, and the difference is rendered by format_exp with 2.
std::string comparison_failed_reason(const std::string& what, double apart) {
  return "分段与整段前向的一次性比对不一致，" + what + "相差 " + common::format_exp(apart, 2);
}

std::string non_finite_rate_text(const std::string& rate) { return "multi_spks_rate 不是有限值: " + rate; }

// The id is framed by a leading newline and ten equals signs on each side: idx 2, total 10 and id
// b give "[2/10] b" inside the frame.
std::string utterance_header(size_t idx, size_t total, const std::string& utt_id) {
  return "\n========== [" + std::to_string(idx) + "/" + std::to_string(total) + "] " + utt_id + " ==========";
}

std::string wav_missing_line(const std::string& wav_path) { return "[错误] wav 不存在: " + wav_path; }
std::string load_failed_line(const std::string& text) { return "[错误] 读取音频失败: " + text; }
std::string detector_failed_line(const std::string& text) { return "[错误] 多说话人检测失败: " + text; }
std::string separation_failed_line(const std::string& text) { return "[错误] 分离失败: " + text; }
std::string unsafe_id_line(const std::string& reason) { return "[错误] utt_id 不能用作输出子目录: " + reason; }

// first_idx is the earlier entry that claimed the folder, as UtteranceFolders::admit passes it
// from its claims.
std::string folder_taken_line(size_t first_idx, const std::string& folder) {
  return "[错误] 输出目录已被本次第 " + std::to_string(first_idx) + " 条使用，跳过分离: " + folder;
}

std::string folder_failed_line(const std::string& text) { return "[错误] 创建输出目录失败: " + text; }
std::string log_failed_line(const std::string& text) { return "[错误] 创建日志文件失败: " + text; }

// threshold is already text, so the line shows the option as the interpreter printed it, while the
// rate goes through format_fixed with 4 places.
std::string rate_line(double rate, const std::string& threshold) {
  return "multi_spks_rate = " + common::format_fixed(rate, 4) + " (阈值 " + threshold + ")";
}

// The duration is rendered here and the hop arrives rendered, so this line and too_short_error
// show the same hop text.
std::string too_short_line(double duration, const std::string& hop) {
  return "-> 音频过短 (" + common::format_fixed(duration, 2) + "s <= hop_duration " + hop + "s)，跳过分离";
}

std::string log_file_line(const std::string& log_path) { return "日志文件: " + log_path; }

std::string audio_line(const std::string& wav_path, double duration, long sample_rate) {
  return "音频: " + wav_path + ", 时长 " + common::format_fixed(duration, 2) + "s, 采样率 " + std::to_string(sample_rate);
}

std::string load_failed_error(const std::string& text) { return "load_failed: " + text; }
std::string detector_failed_error(const std::string& text) { return "detector_failed: " + text; }
std::string separation_failed_error(const std::string& text) { return "separation_failed: " + text; }

std::string too_short_error(double duration, const std::string& hop) {
  return "audio_too_short_for_css: duration=" + common::format_fixed(duration, 2) + "s <= hop_duration=" + hop + "s";
}

std::string unsafe_id_error(const std::string& reason) { return "unsafe_utt_id: " + reason; }

// This is the English counterpart of folder_taken_line for the record's error field, with the same
// index and folder in both.
std::string folder_taken_error(size_t first_idx, const std::string& folder) {
  return "duplicate_utt_id: output folder already used by entry " + std::to_string(first_idx) + " of this run: " +
         folder;
}

std::string folder_failed_error(const std::string& text) { return "utt_dir_failed: " + text; }
std::string log_failed_error(const std::string& text) { return "log_file_failed: " + text; }
// These two texts stand where an exception's text would, and are passed to the separation_failed
// and unsafe_id builders respectively.
const char* const kNoStreamKeptText = "no speaker stream was kept";
const char* const kHoldsSaveFolderText = "utt_id's folder is the save folder or holds it";

std::string separation_start_line(const std::string& utt_id, const std::string& wav_path, double duration) {
  return "\n开始分离: " + utt_id + "  (" + wav_path + ", " + common::format_fixed(duration, 2) + "s)";
}

std::string separation_done_line(size_t speakers) {
  return "分离完成，检测到 " + std::to_string(speakers) + " 个全局说话人";
}

std::string saved_main_line(const std::string& path) { return "保存主通道: " + path; }
// number is spliced into the key as written: 2 gives other_spk2_wav_path.
std::string other_speaker_key(size_t number) { return "other_spk" + std::to_string(number) + "_wav_path"; }

// Seven strings fill the struct in a fixed order; the outer braces initialise the struct and the
// inner ones its array. The labels carry trailing padding spaces before their values.
SummaryLines summary_lines(const RunCounts& counts, const std::string& out_jsonl, const std::string& save_dir) {
  return {{
      "\n========== 处理完成 ==========",
      "总条数:        " + std::to_string(counts.total),
      "  单人(跳过):  " + std::to_string(counts.single),
      "  多人(分离):  " + std::to_string(counts.multi),
      "  失败:        " + std::to_string(counts.failed),
      "输出 jsonl:   " + out_jsonl,
      "分离结果目录: " + save_dir,
  }};
}

}  // namespace speech::triage
