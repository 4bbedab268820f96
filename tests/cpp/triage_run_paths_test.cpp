/*
 * Tests the checks that refuse a run whose --out_jsonl would overwrite one of its inputs or a file
 * the run writes or removes under --save_dir. The fixture makes the scp, two wavs and two
 * checkpoints in a scratch folder and fills a RunFiles record. refusal() sets out_jsonl, calls
 * refuse_result_over_list and then refuse_clashing_paths, and returns the message of the
 * ValueError either throws. Paths are compared both as text and as files, through symlinks, hard
 * links and spellings with ".", "..", "//" or relative parts.
 */
#include "triage/run_paths.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <ostream>
#include <string>
#include <vector>

#include "common/errors.h"
#include "scratch_folder.h"

namespace speech::triage {
namespace {

namespace fs = std::filesystem;

class ResultOverInputs : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    // Each file holds its own name, so every file is non-empty and differs from the others.
    for (const char* file : {"list.scp", "a.wav", "b.wav", "det.tar", "sep.pth"}) std::ofstream(at(file)) << file;
    files_.scp = at("list.scp");
    files_.save_dir = at("sep");
    files_.detector_ckpt = at("det.tar");
    files_.inference = at("sep.pth");
    set_wavs({at("a.wav"), at("b.wav")});
  }
  // Ids default to u1, u2 and so on by position; given ids must be at least as many as the wavs,
  // since ids[i] is read for each.
  void set_wavs(const std::vector<std::string>& wavs, std::vector<std::string> ids = {}) {
    files_.entries.clear();
    for (size_t i = 0; i < wavs.size(); ++i) {
      files_.entries.push_back({ids.empty() ? "u" + std::to_string(i + 1) : ids[i], wavs[i]});
    }
  }
  // The refusal's text, or "" when the run may go on.
  std::string refusal(const std::string& out_jsonl) {
    files_.out_jsonl = out_jsonl;
    try {
      // The list check runs first, so a path both checks would refuse is reported by it.
      refuse_result_over_list(out_jsonl, at("list.scp"), files_.save_dir);
      refuse_clashing_paths(files_);
    } catch (const common::ValueError& e) {
      return e.what();
    }
    return "";
  }

  RunFiles files_;
};

TEST_F(ResultOverInputs, EveryInputIsNamedUnderAnySpellingOrLink) {
  fs::create_symlink(at("list.scp"), at("soft.jsonl"));
  fs::create_hard_link(at("b.wav"), at("hard.jsonl"));
  const struct {
    std::string out_jsonl;
    std::string refusal;
  } cases[] = {
      {at("list.scp"), "--out_jsonl 与 --scp 是同一个文件，写结果会清空输入列表: " + at("list.scp") + " (scp: " +
                           at("list.scp") + ")"},
      {at("soft.jsonl"), "--out_jsonl 与 --scp 是同一个文件，写结果会清空输入列表: " + at("soft.jsonl") + " (scp: " +
                             at("list.scp") + ")"},
      {dir_.string() + "/./det.tar", "--out_jsonl 与 --detector_ckpt 是同一个文件，写结果会清空多说话人检测模型权重: " +
                                         dir_.string() + "/./det.tar (detector_ckpt: " + at("det.tar") + ")"},
      {at("sep.pth"), "--out_jsonl 与 --inference 是同一个文件，写结果会清空CSS 分离模型权重: " + at("sep.pth") +
                          " (inference: " + at("sep.pth") + ")"},
      {at("hard.jsonl"), "--out_jsonl 与 scp 第 2 条 (u2) 的 wav 是同一个文件，写结果会清空该音频: " +
                             at("hard.jsonl") + " (wav: " + at("b.wav") + ")"},
      {at("new.jsonl"), ""},
  };
  // The hard link to b.wav is caught by file identity and named as entry 2 (u2) with the wav as
  // listed; a "/./" spelling is echoed as given.
  for (const auto& c : cases) EXPECT_EQ(refusal(c.out_jsonl), c.refusal) << c.out_jsonl;
}

TEST_F(ResultOverInputs, AListedWavThatIsGoneIsStillTheResultsPlace) {
  // The run would write its results where it means to read that utterance.
  set_wavs({at("a.wav"), at("gone/b.wav")});
  EXPECT_EQ(refusal(at("gone/x/../b.wav")), "--out_jsonl 与 scp 第 2 条 (u2) 的 wav 是同一个文件，写结果会清空该音频: " +
                                               at("gone/x/../b.wav") + " (wav: " + at("gone/b.wav") + ")");
  EXPECT_EQ(refusal(at("gone/c.wav")), "");
}

TEST_F(ResultOverInputs, TheFirstListedWavIsNamed) {
  // b.wav is listed twice; the refusal names entry 2, the first to use it.
  set_wavs({at("a.wav"), at("b.wav"), at("b.wav")});
  EXPECT_NE(refusal(at("b.wav")).find("scp 第 2 条 (u2)"), std::string::npos);
}

// The utterance folders under "sep": u2's holds a log and two streams.
class ResultOverOutputs : public ResultOverInputs {
 protected:
  void SetUp() override {
    ResultOverInputs::SetUp();
    fs::create_directories(at("sep/u2"));
    for (const char* file : {"sep/u2/log.txt", "sep/u2/main_speaker_0.wav", "sep/u2/other_speaker_1.wav"})
      std::ofstream(at(file)) << file;
  }
  // The expected refusal for an output file of entry idx, whose id in this fixture is u<idx>.
  std::string refused(const std::string& out_jsonl, int idx, const std::string& output) const {
    return "--out_jsonl 是 scp 第 " + std::to_string(idx) + " 条 (u" + std::to_string(idx) +
           ") 在 --save_dir 下的输出文件，运行会覆盖或删除它，结果会丢失: " + out_jsonl + " (" + at(output) + ")";
  }
};

TEST_F(ResultOverOutputs, AFileOfAListedUtteranceFolderIsRefusedUnderAnySpellingOrLink) {
  fs::create_directory_symlink(at("sep"), at("link"));
  fs::create_symlink(at("sep/u2/log.txt"), at("soft.jsonl"));
  fs::create_hard_link(at("sep/u2/main_speaker_0.wav"), at("hard.jsonl"));
  // A folder, a link to a user's file and a FIFO, each with a stream's name, made by hand and not
  // by the run.
  fs::create_directory(at("sep/u2/main_speaker_7.wav"));
  std::ofstream(at("user.jsonl")) << "the user's";
  fs::create_symlink(at("user.jsonl"), at("sep/u2/other_speaker_8.wav"));
  ASSERT_EQ(::mkfifo(at("sep/u2/main_speaker_9.wav").c_str(), 0600), 0);
  // A spelling relative to the current folder, which must still match entry 1's log.
  const std::string relative = fs::relative(at("sep/u1/log.txt")).string();
  const struct {
    std::string out_jsonl;
    std::string refusal;
  } cases[] = {
      // By the text alone, before the folder exists.
      {at("sep/u1/log.txt"), refused(at("sep/u1/log.txt"), 1, "sep/u1/log.txt")},
      {relative, refused(relative, 1, "sep/u1/log.txt")},
      {dir_.string() + "/sep//u2/../u2/./main_speaker_0.wav",
       refused(dir_.string() + "/sep//u2/../u2/./main_speaker_0.wav", 2, "sep/u2/main_speaker_0.wav")},
      {at("sep/u1/other_speaker_12.wav"), refused(at("sep/u1/other_speaker_12.wav"), 1, "sep/u1/other_speaker_12.wav")},
      // By identity: a linked folder, a link to the file, a hard link.
      {at("link/u2/other_speaker_7.wav"), refused(at("link/u2/other_speaker_7.wav"), 2, "sep/u2/other_speaker_7.wav")},
      {at("soft.jsonl"), refused(at("soft.jsonl"), 2, "sep/u2/log.txt")},
      {at("hard.jsonl"), refused(at("hard.jsonl"), 2, "sep/u2/main_speaker_0.wav")},
      // Files the run neither writes nor removes.
      {at("sep/result.jsonl"), ""},
      {at("sep/u2/notes.txt"), ""},
      {at("sep/u2/main_speaker_0.wav.jsonl"), ""},
      {at("sep/u3/log.txt"), ""},
      {at("sep/u2/sub/log.txt"), ""},
      {at("sep/u2/main_speaker_0_denoised.wav"), ""},
      {at("sep/u2/other_speaker_07.wav"), ""},
      // A user's folder, link and pipe of a stream's name: the clean-up
      // never removes them, so what lies beneath or through them is safe.
      {at("sep/u2/main_speaker_7.wav/out.jsonl"), ""},
      {at("sep/u2/other_speaker_8.wav"), ""},
      {at("link/u2/other_speaker_8.wav"), ""},
      {at("sep/u2/main_speaker_9.wav"), ""},
      // A folder is no result file, the save folder least of all.
      {at("sep"), "--out_jsonl 是文件夹，无法写结果: " + at("sep")},
  };
  for (const auto& c : cases) EXPECT_EQ(refusal(c.out_jsonl), c.refusal) << c.out_jsonl;
}

TEST_F(ResultOverOutputs, AnIdThatLeadsOutOfTheSaveFolderHasNoFolder) {
  // The first two ids leave the save folder, so they have no folder there and nothing under it
  // clashes with them; u2 is now entry 3, and its log is refused under that number.
  set_wavs({at("a.wav"), at("b.wav"), at("b.wav")}, {"../u1", "/abs", "u2"});
  EXPECT_EQ(refusal(at("u1/log.txt")), "");
  EXPECT_EQ(refusal(at("/abs/log.txt")), "");
  EXPECT_NE(refusal(at("sep/u2/log.txt")).find("scp 第 3 条 (u2)"), std::string::npos);
}

}  // namespace
}  // namespace speech::triage
