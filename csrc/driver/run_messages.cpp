/*
 * Words every message the driver prints, mostly in Chinese: input errors, mode lines,
 * model-loading lines, per-recording warnings, the per-window report and the run's closing tally.
 * These functions only build text and print nothing.
 */
#include "driver/run_messages.h"

#include "common/number_format.h"

namespace speech::driver {

const char* const kNeitherInputError = "必须指定 --data_path 或 --data_jsonl 之一";
const char* const kBothInputsError = "--data_path 与 --data_jsonl 互斥，请只指定其中一个";

std::string not_a_directory_error(const std::string& data_path) {
  return "--data_path must be a directory, got: " + data_path;
}

std::string no_wav_files_message(const std::string& data_path) { return "No .wav files found in: " + data_path; }

std::string directory_mode_line(size_t wav_count) {
  return "输入模式: directory -> 共 " + std::to_string(wav_count) + " 个 wav 文件";
}

std::string jsonl_mode_line(const std::string& jsonl_path) { return "输入模式: jsonl -> " + jsonl_path; }

std::string empty_task_list_message(const std::string& threshold) {
  // The threshold arrives as text, so it reads exactly as the interpreter printed the real, for
  // example 0.5.
  return "没有需要处理的任务（无 multi_spks_rate>" + threshold + " 的 case），退出";
}

std::string recording_label(int64_t line_no) {
  // Task-list lines count from 1, so any value below 1 (the -1 of directory mode) names the
  // recording as one of --data_path.
  return line_no >= 1 ? "jsonl第" + std::to_string(line_no) + "行的音频" : std::string("--data_path 中的音频");
}

std::string cuda_unavailable_line() { return "CUDA不可用，使用CPU"; }
std::string loading_model_line() { return "加载分离模型..."; }
std::string loading_tracker_line() { return "加载说话人追踪器(WeSpeaker)..."; }

std::string log_will_be_saved_line(const std::string& log_path) { return "日志将保存到: " + log_path; }

std::string folder_taken_warning(const std::string& wav_path, const std::string& save_dir,
                                 const std::string& earlier_wav_path, int64_t earlier_line_no) {
  // The earlier task follows the same rule: in task-list mode it is named by line and path, in
  // directory mode by its path alone.
  const std::string earlier =
      earlier_line_no >= 1 ? "jsonl第" + std::to_string(earlier_line_no) + "行 " + earlier_wav_path : earlier_wav_path;
  return "[警告] 输出目录 " + save_dir + " 已被本次运行中前面的任务 " + earlier + " 使用，跳过: " + wav_path;
}

std::string folder_holds_save_folder_warning(const std::string& wav_path, const std::string& save_dir) {
  return "[警告] 输出目录 " + save_dir + " 是 --save_dir 本身或包含它，跳过: " + wav_path;
}

// The reader's error already names the file, so no path is added here.
std::string unreadable_recording_warning(const std::string& error) { return "[警告] 无法读取音频，跳过: " + error; }

std::string resampling_failed_text(const std::string& wav_path, int64_t file_rate, const std::string& error) {
  // This text is English and carries the path; resampling_refused_warning wraps it in the
  // unreadable-recording warning.
  return "Error resampling '" + wav_path + "' from " + std::to_string(file_rate) + " Hz: " + error;
}

std::string non_finite_recording_warning(const std::string& wav_path) {
  return "[警告] 音频含有非有限值(NaN/inf)的采样，跳过: " + wav_path;
}

std::string folder_failed_warning(const std::string& wav_path, const std::string& error) {
  return "[警告] 无法创建输出目录，跳过: " + wav_path + " (" + error + ")";
}

std::string log_failed_warning(const std::string& wav_path, const std::string& error) {
  return "[警告] 无法创建日志文件，跳过: " + wav_path + " (" + error + ")";
}

std::string output_failed_warning(const std::string& wav_path, const std::string& error) {
  return "[警告] 写入输出失败，跳过: " + wav_path + " (" + error + ")";
}

std::string resampled_warning(const std::string& wav_path, int64_t file_rate, int64_t target_rate) {
  return "[警告] " + wav_path + " 的采样率为 " + std::to_string(file_rate) + " Hz，已重采样到 " +
         std::to_string(target_rate) + " Hz";
}

std::string loaded_mix_line(const std::string& wav_path, int64_t sample_rate, int64_t samples) {
  // The duration is samples over rate, printed to two decimals; for example, 40000 samples at
  // 16000 Hz print as 2.50s.
  return "加载混合音频: " + wav_path + ", 采样率: " + std::to_string(sample_rate) + ", 时长: " +
         common::format_fixed(static_cast<double>(samples) / static_cast<double>(sample_rate), 2) + "s";
}

// The leading newline in this line and the section lines below leaves a blank line before each
// section.
std::string processing_start_line() { return "\n开始处理..."; }

std::string speaker_count_line(size_t speakers) {
  return "\n检测到 " + std::to_string(speakers) + " 个全局说话人";
}

std::string saved_mix_line(const std::string& path) { return "保存原始mix音频: " + path; }
std::string saved_main_line(const std::string& path) { return "保存主通道音频: " + path; }
std::string no_main_channel_warning() { return "[警告] 未能选出主通道，跳过主通道保存"; }
std::string report_header() { return "\n=== 说话人追踪统计 ==="; }

std::string segment_report_line(int64_t seg_idx, int64_t start_sample, int64_t end_sample, int64_t sample_rate,
                                const std::vector<int64_t>& global_ids) {
  std::string ids;
  // Ids are joined with ", ", so an empty list prints as [].
  for (const int64_t id : global_ids) {
    if (!ids.empty()) ids += ", ";
    ids += std::to_string(id);
  }
  const auto seconds = [sample_rate](int64_t sample) {
    return common::format_fixed(static_cast<double>(sample) / static_cast<double>(sample_rate), 2);
  };
  // seg_idx is zero-based and printed from 1. Sample bounds become seconds at two decimals; for
  // example, index 0 spanning samples 0 to 38400 at 16000 Hz reads 片段 1: [0.00s - 2.40s].
  return "片段 " + std::to_string(seg_idx + 1) + ": [" + seconds(start_sample) + "s - " + seconds(end_sample) +
         "s] -> 说话人: [" + ids + "]";
}

std::string finished_line(const std::string& save_dir) { return "\n处理完成！结果保存至: " + save_dir; }
std::string log_saved_line(const std::string& log_path) { return "日志已保存到: " + log_path; }

std::string run_summary_line(const RunTally& tally) {
  // The tally's fields are printed in a fixed order. total is printed as stored, not summed from
  // the other counts.
  return "\n[汇总] 任务总数=" + std::to_string(tally.total) + "，完成=" + std::to_string(tally.done) +
         "，无主通道=" + std::to_string(tally.no_main_channel) + "，无法读取=" + std::to_string(tally.unreadable) +
         "，非有限值=" + std::to_string(tally.not_finite) +
         "，输出目录重名跳过=" + std::to_string(tally.folder_taken) +
         "，输出失败=" + std::to_string(tally.output_failed);
}

}  // namespace speech::driver
