// A held scratch file and what a killed holder leaves: both its names while
// it lives, locked; nothing once it is done; and, after a kill, two names
// that a later sweep of the folder takes together, leaving every file that
// is not provably such a leftover.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "common/abandoned_temporaries.h"
#include "common/errors.h"
#include "common/held_file.h"
#include "common/temporary_name.h"
#include "common/wav_io.h"
#include "scratch_folder.h"
#include "tracker/embedding_file.h"

namespace speech::common {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

ino_t inode_of(const fs::path& path) {
  struct stat st {};
  EXPECT_EQ(::lstat(path.c_str(), &st), 0) << path;
  return st.st_ino;
}

bool lockable(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  const bool got = fd >= 0 && ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  if (fd >= 0) ::close(fd);
  return got;
}

// The marked names in the folder, the only names of the temporaries' form.
std::vector<std::string> marked_in(const fs::path& folder) {
  std::vector<std::string> names = names_in(folder);
  names.erase(std::remove_if(names.begin(), names.end(),
                             [](const std::string& n) { return !temporary_result_name(n); }),
              names.end());
  return names;
}

// A second process holding a new empty file at `path`, as the temporary-file
// facility makes one, with a wav written into it, until it is killed.
pid_t held_elsewhere(const std::string& path) {
  const int made = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
  if (made < 0) return -1;
  ::close(made);
  int ready[2];
  if (::pipe(ready) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    try {
      const HeldFile held(path);
      const float samples[64] = {0.25f};
      write_wav_into(held.fd(), path, samples, 64, 1, 16000);
      if (::write(ready[1], "x", 1) != 1) ::_exit(1);
      for (;;) ::pause();
    } catch (...) {
      ::_exit(1);
    }
  }
  ::close(ready[1]);
  char byte = 0;
  const bool held = ::read(ready[0], &byte, 1) == 1;
  ::close(ready[0]);
  return held ? pid : -1;
}

void kill_and_wait(pid_t pid) {
  ::kill(pid, SIGKILL);
  ::waitpid(pid, nullptr, 0);
}

class HeldFileTest : public ScratchFolderTest {};

TEST_F(HeldFileTest, IsLockedUnderASecondMarkedNameAndGoesWholeWhenDone) {
  const std::string path = scratch_.write("spk_emb_a1b2c3.wav", "");
  {
    const HeldFile held(path);
    const std::vector<std::string> marked = marked_in(dir_);
    ASSERT_EQ(marked.size(), 1u);
    EXPECT_EQ(temporary_result_name(marked[0]), "spk_emb_a1b2c3.wav");
    EXPECT_EQ(inode_of(dir_ / marked[0]), inode_of(path));
    EXPECT_FALSE(lockable(path));
    const float samples[160] = {0.5f};
    write_wav_into(held.fd(), path, samples, 160, 1, 16000);
    EXPECT_EQ(read_audio(path).frames, 160);
  }
  EXPECT_EQ(names_in(dir_), std::vector<std::string>{});
}

TEST_F(HeldFileTest, RefusesWhatIsNoPlainFileAndMakesNothing) {
  scratch_.write("target.wav", "someone's");
  fs::create_symlink(dir_ / "target.wav", dir_ / "spk_emb_link.wav");
  fs::create_directory(dir_ / "spk_emb_dir.wav");
  for (const char* name : {"spk_emb_link.wav", "spk_emb_dir.wav", "spk_emb_missing.wav"}) {
    EXPECT_THROW(HeldFile{at(name)}, SystemCallError) << name;
  }
  EXPECT_EQ(names_in(dir_), (std::vector<std::string>{"spk_emb_dir.wav", "spk_emb_link.wav", "target.wav"}));
}

// What a kill leaves is found by its marked name and its lock alone. Every
// other file stays: another program's files of the same look, a live
// holder's, a user's hidden files, and a result that is not the file its
// marked name leads to.
TEST_F(HeldFileTest, AKilledHoldersFilesGoAtTheNextSweepAndNothingElse) {
  const pid_t killed = held_elsewhere(at("spk_emb_dead01.wav"));
  ASSERT_GT(killed, 0);
  kill_and_wait(killed);
  const pid_t live = held_elsewhere(at("spk_emb_live01.wav"));
  ASSERT_GT(live, 0);
  scratch_.write("spk_emb_other.wav", "another program's");
  scratch_.write(".spk_emb_other.wav.backup", "a user's");
  scratch_.write("spk_emb_moved.wav", "made again after its marked name was left");
  scratch_.write(".spk_emb_moved.wav.~writing~Ab3dEf", "a killed write's temporary");
  scratch_.write(".notes.txt.~writing~Ab3dEf", "a temporary of no embedding");
  std::vector<std::string> marked = marked_in(dir_);
  ASSERT_EQ(marked.size(), 4u);
  const auto live_marked = std::find_if(marked.begin(), marked.end(), [](const std::string& n) {
    return temporary_result_name(n) == std::optional<std::string>("spk_emb_live01.wav");
  });
  ASSERT_NE(live_marked, marked.end());

  remove_abandoned_temporaries(dir_.string(), tracker::is_embedding_file_name);
  std::vector<std::string> kept = {".notes.txt.~writing~Ab3dEf", ".spk_emb_other.wav.backup", *live_marked,
                                   "spk_emb_live01.wav", "spk_emb_moved.wav", "spk_emb_other.wav"};
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(names_in(dir_), kept);
  EXPECT_EQ(read_audio(at("spk_emb_live01.wav")).frames, 64);
  kill_and_wait(live);
}

}  // namespace
}  // namespace speech::common
