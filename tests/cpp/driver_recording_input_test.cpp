/*
 * Tests the recording readers. read_recording throws common::OSError with an "Error opening" or
 * "Error reading" message. read_first_channel instead returns a RecordingRead holding either the
 * first channel and its sample rate, or a refusal outcome with a warning line. Fixtures write
 * small WAV files with common::write_wav into a scratch folder. A last test checks the warning
 * built when resampling is refused.
 */
#include "driver/recording_input.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <limits>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "common/errors.h"
#include "common/wav_io.h"
#include "scratch_folder.h"

namespace fs = std::filesystem;

namespace speech::driver {
namespace {

class RecordingInputTest : public ScratchFolderTest {
 protected:
  // The error text read_recording gives for `path`, or "" when it reads.
  static std::string failure(const fs::path& path) {
    try {
      read_recording(path.string());
    } catch (const common::OSError& e) {
      // Only OSError is caught, so any other exception escapes and fails the test.
      return e.what();
    }
    return "";
  }
};

TEST_F(RecordingInputTest, OnlyRegularFilesAreOpened) {
  fs::create_directory(dir_ / "dir.wav");
  ASSERT_EQ(::mkfifo((dir_ / "pipe.wav").c_str(), 0600), 0);  // opening it would wait for a writer
  std::ofstream(dir_ / "text.wav") << "not audio";
  // A valid header and no samples: nothing to separate or rate.
  common::write_wav((dir_ / "empty.wav").string(), static_cast<const float*>(nullptr), 0, 1, 16000);
  // The empty file opens and fails only at the reading stage, hence "Error reading" rather than
  // "Error opening".
  EXPECT_EQ(failure(dir_ / "empty.wav"),
            "Error reading '" + (dir_ / "empty.wav").string() + "': the file holds no samples");
  EXPECT_EQ(failure(dir_ / "dir.wav"), "Error opening '" + (dir_ / "dir.wav").string() + "': Is a directory");
  // A pipe is refused with its own "not a regular file" text before any open could block, while a
  // folder reports the system's "Is a directory".
  EXPECT_EQ(failure(dir_ / "pipe.wav"), "Error opening '" + (dir_ / "pipe.wav").string() + "': not a regular file");
  for (const char* name : {"text.wav", "missing.wav"}) {
    // For a non-audio file and a missing one, only the prefix is pinned, and the reason after it
    // is left unchecked.
    EXPECT_EQ(failure(dir_ / name).rfind("Error opening '" + (dir_ / name).string() + "': ", 0), 0u) << name;
  }
}

// A symbolic link is followed. Four interleaved samples written as 2 frames of 2 channels read
// back as 2 frames at 8000 Hz through either name.
TEST_F(RecordingInputTest, ReadsAFileAndALinkToIt) {
  const std::vector<float> samples{0.25f, -0.5f, 0.0f, 0.75f};
  common::write_wav((dir_ / "a.wav").string(), samples.data(), 2, 2, 8000);
  fs::create_symlink(dir_ / "a.wav", dir_ / "link.wav");
  for (const char* name : {"a.wav", "link.wav"}) {
    const common::AudioData audio = read_recording((dir_ / name).string());
    EXPECT_EQ(audio.frames, 2);
    EXPECT_EQ(audio.channels, 2);
    EXPECT_EQ(audio.sample_rate, 8000);
  }
}

TEST_F(RecordingInputTest, FirstChannelOrTheRefusalWithItsWarning) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const std::vector<double> stereo{0.25, -0.5, 0.5, 0.125};
  common::write_wav((dir_ / "stereo.wav").string(), stereo.data(), 2, 2, 8000, common::WavSubtype::kFloat);
  const std::vector<double> poisoned{0.25, nan, 0.5};
  common::write_wav((dir_ / "nan.wav").string(), poisoned.data(), 3, 1, 16000, common::WavSubtype::kFloat);
  fs::create_directory(dir_ / "dir.wav");

  const RecordingRead read = read_first_channel((dir_ / "stereo.wav").string());
  EXPECT_FALSE(read.refused);
  // The interleaved stereo 0.25, -0.5, 0.5, 0.125 keeps every other sample starting from the
  // first, giving 0.25 and 0.5.
  EXPECT_EQ(read.first_channel, (std::vector<double>{0.25, 0.5}));
  EXPECT_EQ(read.sample_rate, 8000);

  const struct {
    const char* name;
    TaskOutcome outcome;
    std::string warning;
  } refused[] = {
      {"nan.wav", TaskOutcome::kNotFinite, "[警告] 音频含有非有限值(NaN/inf)的采样，跳过: " + (dir_ / "nan.wav").string()},
      {"dir.wav", TaskOutcome::kUnreadable,
       "[警告] 无法读取音频，跳过: Error opening '" + (dir_ / "dir.wav").string() + "': Is a directory"},
  };
  // A NaN sample gives kNotFinite and an unopenable path gives kUnreadable. Either way the first
  // channel comes back empty and the warning names the path, with the OSError text appended for
  // kUnreadable.
  for (const auto& c : refused) {
    const RecordingRead failed = read_first_channel((dir_ / c.name).string());
    EXPECT_EQ(failed.refused, c.outcome) << c.name;
    EXPECT_EQ(failed.warning, c.warning);
    EXPECT_TRUE(failed.first_channel.empty());
  }
}

TEST(RecordingInput, ResamplerRefusalNamesTheFileAndItsRate) {
  // The resampler's own message is appended after the file name and its original rate, under the
  // same warning prefix as an unreadable file.
  EXPECT_EQ(resampling_refused_warning("a.wav", 8000, "Input signal length=2 is too small to resample"),
            "[警告] 无法读取音频，跳过: Error resampling 'a.wav' from 8000 Hz: Input signal length=2 is too small "
            "to resample");
}

}  // namespace
}  // namespace speech::driver
