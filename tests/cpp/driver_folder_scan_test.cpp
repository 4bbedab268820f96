#include "driver/folder_scan.h"
#include "driver/paths.h"
#include "driver/stream_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/errors.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace speech::driver {
namespace {

class FolderScanTest : public ScratchFolderTest {
 protected:
  void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }
};

// Code points of the names as the interpreter decodes them: an undecodable
// byte 0xff stands for U+DCFF, before U+E000 whose first byte is smaller.
TEST_F(FolderScanTest, WavNamesInCodePointOrder) {
  for (const char* name : {"b.wav", "A.WAV", "1.Wav", "a.txt", "é.wav", "c.wave", "\xee\x80\x80.wav", "\xff.wav"}) {
    touch(name);
  }
  fs::create_directory(dir_ / "sub.wav");
  EXPECT_EQ(list_wav_names(dir_.string()), (std::vector<std::string>{"1.Wav", "A.WAV", "b.wav", "sub.wav", "é.wav",
                                                                     "\xff.wav", "\xee\x80\x80.wav"}));
  try {
    list_wav_names(at("missing"));
    ADD_FAILURE() << "a missing folder was listed";
  } catch (const common::OSError& e) {
    EXPECT_EQ(std::string(e.what()), "cannot list '" + at("missing") + "': No such file or directory");
  }
}

TEST_F(FolderScanTest, RemovesOnlyRegularStreamFiles) {
  for (const char* name : {"main_speaker_0.wav", "main_speaker_12.wav", "other_speaker_3.wav", "mix.wav",
                           "main_speaker_1.txt", "other_speaker_2.WAV", "log.txt", "xmain_speaker_0.wav",
                           "other_speakers.wav", "main_speaker_0_denoised.wav", "other_speaker_03.wav"}) {
    touch(name);
  }
  fs::create_directory(dir_ / "main_speaker_9.wav");
  ASSERT_EQ(::mkfifo((dir_ / "other_speaker_8.wav").c_str(), 0600), 0);
  // A link of a stream's name is the user's, whatever it leads to.
  fs::create_directory(dir_ / "keep");
  std::ofstream(dir_ / "keep" / "target.wav") << "x";
  fs::create_symlink(dir_ / "keep" / "target.wav", dir_ / "other_speaker_1.wav");
  fs::create_symlink(dir_ / "nowhere", dir_ / "main_speaker_5.wav");
  ASSERT_EQ(::chmod((dir_ / "main_speaker_0.wav").c_str(), 0640), 0);
  ASSERT_EQ(::chmod((dir_ / "other_speaker_3.wav").c_str(), 0604), 0);
  const RemovedStreams removed = remove_stream_files(dir_.string());
  EXPECT_EQ(removed.names,
            (std::vector<std::string>{"main_speaker_0.wav", "main_speaker_12.wav", "other_speaker_3.wav"}));
  // What a rerun's stream of the same name keeps: a file's own permissions,
  // never those of what a link leads to.
  EXPECT_EQ(removed.permissions_of("main_speaker_0.wav"), std::optional<mode_t>(0640));
  EXPECT_EQ(removed.permissions_of("other_speaker_3.wav"), std::optional<mode_t>(0604));
  EXPECT_EQ(removed.permissions_of("mix.wav"), std::nullopt);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{"keep", "log.txt", "main_speaker_0_denoised.wav", "main_speaker_1.txt",
                                            "main_speaker_5.wav", "main_speaker_9.wav", "mix.wav", "other_speaker_03.wav",
                                            "other_speaker_1.wav", "other_speaker_2.WAV", "other_speaker_8.wav",
                                            "other_speakers.wav", "xmain_speaker_0.wav"}));
  EXPECT_TRUE(fs::exists(dir_ / "keep" / "target.wav"));
  EXPECT_THROW(remove_stream_files((dir_ / "missing").string()), common::OSError);
}

// A killed run may have been writing a stream that no later run writes
// again: the clean-up takes its temporary, and leaves other results'.
TEST_F(FolderScanTest, RemovesTheTemporariesThatKilledRunsLeftOfStreams) {
  for (const char* name : {".main_speaker_3.wav.~writing~Ab3dEf", ".other_speaker_1.wav.~writing~Zz0000",
                           ".mix.wav.~writing~Ab3dEf", ".main_speaker_3.wav.~writing~Ab3dE",
                           ".log.txt.~writing~Ab3dEf", "main_speaker_3.wav.~writing~Ab3dEf",
                           // A user's own, whatever their tails look like.
                           ".main_speaker_0.wav.edited", ".other_speaker_1.wav.Zz0000", ".mix.wav.backup"}) {
    touch(name);
  }
  EXPECT_EQ(remove_stream_files(dir_.string()).names, std::vector<std::string>{});
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(dir_)) left.push_back(entry.path().filename().string());
  std::sort(left.begin(), left.end());
  EXPECT_EQ(left, (std::vector<std::string>{".log.txt.~writing~Ab3dEf", ".main_speaker_0.wav.edited",
                                            ".main_speaker_3.wav.~writing~Ab3dE", ".mix.wav.backup",
                                            ".mix.wav.~writing~Ab3dEf", ".other_speaker_1.wav.Zz0000",
                                            "main_speaker_3.wav.~writing~Ab3dEf"}));
}

// Every role crossed with every spelling of its id: only the names the
// drivers write count as streams, for the clean-up and for the start-time
// rule alike (a stream's hidden temporary with it); a name that shares a
// stream's prefix, suffix or stem is a user's file.
TEST(StreamFileNames, OnlyTheNamesTheDriversWrite) {
  const struct {
    std::string id;
    bool stream;
  } ids[] = {
      {"0", true}, {"7", true}, {"12", true}, {"9223372036854775807", true}, {"999999999999999999", true},
      {"1000000000000000000", true},
      // Beyond the tracker's 64-bit ids: no run writes them.
      {"9223372036854775808", false}, {"9999999999999999999", false}, {"10000000000000000000", false},
      {"99999999999999999999999", false},
      // Spellings that str() never gives a non-negative integer.
      {"", false}, {"00", false}, {"01", false}, {"-1", false}, {"+1", false}, {" 1", false}, {"1 ", false},
      {"1.0", false}, {"1e3", false}, {"0x1", false}, {"\xef\xbc\x91", false}, {"1\n", false},
      // A user's copies beside the streams.
      {"0_denoised", false}, {"0 (copy)", false}, {"0.wav", false}, {"0.WAV", false}, {"x", false},
  };
  for (const StreamRole role : {StreamRole::kMain, StreamRole::kOther}) {
    for (const auto& c : ids) {
      const std::string name = stream_file_name(role, c.id);
      EXPECT_EQ(is_stream_file_name(name), c.stream) << name;
      // Crossed with what stands under the name: only a regular file, or
      // nothing yet, is a stream; a user's folder, link or pipe is not.
      for (const auto& [kind, can_be_stream] : {std::pair{common::NameKind::kMissing, true},
                                                std::pair{common::NameKind::kRegularFile, true},
                                                std::pair{common::NameKind::kFolder, false},
                                                std::pair{common::NameKind::kLink, false},
                                                std::pair{common::NameKind::kOther, false}}) {
        EXPECT_EQ(is_stream_file(name, kind), c.stream && can_be_stream) << name;
        EXPECT_EQ(is_replaced_in_folder(name, kind, false), c.stream && can_be_stream) << name;
        EXPECT_EQ(is_replaced_in_folder("." + name + ".~writing~Ab3dEf", kind, false), c.stream) << name;
      }
    }
  }
  // Every count a tracker gives, and the names around the streams.
  for (int id = 0; id < 2000; ++id) {
    EXPECT_TRUE(is_stream_file_name(stream_file_name(StreamRole::kOther, std::to_string(id)))) << id;
  }
  for (const char* name : {"main_speaker_0.wav.bak", "Main_speaker_0.wav", "main_speaker_0.WAV", "other_speaker.wav",
                           "main_speaker.wav", "xmain_speaker_0.wav", ".main_speaker_0.wav", "main_speakers_0.wav",
                           "main_speaker_0", "speaker_0.wav"}) {
    EXPECT_FALSE(is_stream_file_name(name)) << name;
  }
}

TEST_F(FolderScanTest, IsDirectoryOfAnEmptyPath) {
  EXPECT_FALSE(common::is_directory(""));
  EXPECT_TRUE(common::is_directory(dir_.string()));
}

}  // namespace
}  // namespace speech::driver
