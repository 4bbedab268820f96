#include "common/path_roles.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "common/errors.h"
#include "scratch_folder.h"

namespace speech::common {
namespace {

namespace fs = std::filesystem;

// A run with two inputs, one written file and the folders "S/a" and "S/b",
// where it replaces "mix.wav" and writes through "log.txt".
class PathRolesTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    fs::create_directories(at("S/a"));
    fs::create_directories(at("S/b"));
    fs::create_directory(at("in"));
    for (const char* name : {"in/a.wav", "in/b.wav", "elsewhere.log", "S/a/log.txt"}) scratch_.write(name, name);
  }

  // The refusal's text, or "" when the run may go on.
  std::string refusal(const std::vector<std::string>& inputs, const std::optional<std::string>& written,
                      const std::vector<std::string>& folders = {"S/a", "S/b"}) const {
    FolderFiles files;
    files.replaced = [](std::string_view name, NameKind) { return name == "mix.wav"; };
    files.log_name = "log.txt";
    PathRoles roles(files);
    for (const std::string& input : inputs) roles.add_input({at(input), "<" + input + ">", "它", "in: " + input});
    if (written) roles.set_written({at(*written), "--log", "日志"});
    for (const std::string& folder : folders) roles.add_folder({at(folder), "[" + folder + "]"});
    try {
      roles.refuse_clashes();
    } catch (const ValueError& e) {
      return e.what();
    }
    return "";
  }
  std::string is_folder_file(const std::string& name, const std::string& path, const std::string& folder,
                             const std::string& file, bool written = false) const {
    return name + " 是 [" + folder + "] 在 --save_dir 下的输出文件，运行会覆盖或删除它" +
           (written ? "，日志会丢失" : "") + ": " + at(path) + " (" + at(file) + ")";
  }
};

TEST_F(PathRolesTest, AnInputIsNoFileThatARunReplacesOrWritesThrough) {
  const std::vector<std::string> ab = {"in/a.wav", "in/b.wav"};
  // The name itself, through a linked folder, or a link to it.
  EXPECT_EQ(refusal({"in/a.wav", "S/a/mix.wav"}, std::nullopt),
            is_folder_file("<S/a/mix.wav>", "S/a/mix.wav", "S/a", "S/a/mix.wav"));
  fs::create_directory_symlink("S", at("SL"));
  fs::create_symlink("../SL/b/mix.wav", at("in/c.wav"));
  EXPECT_EQ(refusal({"in/c.wav"}, std::nullopt), is_folder_file("<in/c.wav>", "in/c.wav", "S/b", "S/b/mix.wav"));
  // A mix that is a link to an input: the link is replaced, the input stays;
  // but the mix named as an input is refused, whatever it leads to.
  fs::create_symlink("../../in/b.wav", at("S/a/mix.wav"));
  EXPECT_EQ(refusal(ab, std::nullopt), "");
  EXPECT_EQ(refusal({"S/a/mix.wav"}, std::nullopt),
            is_folder_file("<S/a/mix.wav>", "S/a/mix.wav", "S/a", "S/a/mix.wav"));
  // A hard link survives the replacement of its other name; a log opened
  // for writing truncates every name of its file.
  fs::create_hard_link(at("in/a.wav"), at("S/b/mix.wav"));
  EXPECT_EQ(refusal(ab, std::nullopt), "");
  fs::create_hard_link(at("in/b.wav"), at("S/b/log.txt"));
  EXPECT_EQ(refusal(ab, std::nullopt), is_folder_file("<in/b.wav>", "in/b.wav", "S/b", "S/b/log.txt"));
  EXPECT_EQ(refusal({"S/a/log.txt"}, std::nullopt),
            is_folder_file("<S/a/log.txt>", "S/a/log.txt", "S/a", "S/a/log.txt"));
}

TEST_F(PathRolesTest, TheWrittenFileIsNoInputAndNoOtherOutput) {
  fs::create_hard_link(at("in/b.wav"), at("hard.log"));
  EXPECT_EQ(refusal({"in/a.wav", "in/b.wav"}, "hard.log"),
            "--log 与 <in/b.wav> 是同一个文件，写日志会清空它: " + at("hard.log") + " (in: in/b.wav)");
  // Another folder's log, before that folder is made.
  EXPECT_EQ(refusal({}, "S/c/../c/log.txt", {"S/a", "S/c"}),
            is_folder_file("--log", "S/c/../c/log.txt", "S/c", "S/c/log.txt", true));
  // Through a name the run replaces: the log would go on into a file no
  // name leads to, and the next opening of it would empty the new mix.
  fs::create_symlink("../../elsewhere.log", at("S/a/mix.wav"));
  EXPECT_EQ(refusal({}, "S/a/mix.wav"), is_folder_file("--log", "S/a/mix.wav", "S/a", "S/a/mix.wav", true));
  EXPECT_EQ(refusal({}, "elsewhere.log"), "");
  // Another name of a file the run replaces: writing would change it there.
  fs::remove(at("S/a/mix.wav"));
  fs::create_hard_link(at("elsewhere.log"), at("S/b/mix.wav"));
  EXPECT_EQ(refusal({}, "elsewhere.log"), is_folder_file("--log", "elsewhere.log", "S/b", "S/b/mix.wav", true));
}

TEST_F(PathRolesTest, AFoldersLogIsNoOtherFolderFile) {
  // b's log through a's mix, or the same file as a's log.
  fs::create_symlink("../a/mix.wav", at("S/b/log.txt"));
  EXPECT_EQ(refusal({}, std::nullopt), is_folder_file("[S/b] 的日志", "S/b/log.txt", "S/a", "S/a/mix.wav", true));
  fs::remove(at("S/b/log.txt"));
  fs::create_hard_link(at("S/a/log.txt"), at("S/b/log.txt"));
  EXPECT_EQ(refusal({}, std::nullopt), is_folder_file("[S/b] 的日志", "S/b/log.txt", "S/a", "S/a/log.txt", true));
  // One folder named twice is the drivers' own business: only the first
  // entry writes there.
  fs::create_directory_symlink("S/a", at("AL"));
  EXPECT_EQ(refusal({}, std::nullopt, {"S/a", "AL", "S/a"}), "");
  // A folder's log through its own mix.
  fs::create_symlink("mix.wav", at("S/a/log2.txt"));
  fs::rename(at("S/a/log2.txt"), at("S/a/log.txt"));
  EXPECT_EQ(refusal({}, std::nullopt, {"S/a"}), is_folder_file("[S/a] 的日志", "S/a/log.txt", "S/a", "S/a/mix.wav", true));
}

// Outputs of the wrong kind, each spelled plainly, through a link and below
// a file: the save folder must be (or become) a folder, the written file a
// file whose folder can be made.
TEST_F(PathRolesTest, OutputsOfTheWrongKind) {
  scratch_.write("afile", "x");
  fs::create_symlink("afile", at("file_link"));
  fs::create_directory_symlink("S", at("folder_link"));
  // Links to nothing: mkdir never follows one; opening makes what it leads
  // to where that place's folder exists or the run makes it first.
  fs::create_symlink("nowhere/x", at("dangling"));
  fs::create_symlink("T/run.log", at("into_save"));
  fs::create_symlink("S/new.log", at("to_new_file"));
  const struct {
    std::optional<std::string> save, written;
    std::string refusal;  // "" for a run that may go on; "@" stands for the scratch folder
  } cases[] = {
      {"S", "elsewhere.log", ""},
      {"not/yet/made", "new/folder/run.log", ""},
      {"folder_link/c", "folder_link/run.log", ""},
      {"afile", std::nullopt, "--save_dir 是文件，不是文件夹: @/afile"},
      {"file_link", std::nullopt, "--save_dir 是文件，不是文件夹: @/file_link"},
      {"afile/sub/deeper", std::nullopt, "--save_dir 的上级 @/afile 不是文件夹: @/afile/sub/deeper"},
      {"in/a.wav/x", std::nullopt, "--save_dir 的上级 @/in/a.wav 不是文件夹: @/in/a.wav/x"},
      {std::nullopt, "S", "--log 是文件夹，无法写日志: @/S"},
      {std::nullopt, "folder_link", "--log 是文件夹，无法写日志: @/folder_link"},
      {std::nullopt, "afile/run.log", "--log 的上级 @/afile 不是文件夹: @/afile/run.log"},
      {std::nullopt, "file_link/sub/run.log", "--log 的上级 @/file_link 不是文件夹: @/file_link/sub/run.log"},
      {"dangling", std::nullopt, "--save_dir 是指向不存在位置的链接，无法建成文件夹: @/dangling"},
      {"dangling/sub", std::nullopt, "--save_dir 的上级 @/dangling 是指向不存在位置的链接: @/dangling/sub"},
      {std::nullopt, "newdir/", "--log 以 / 结尾，是文件夹，无法写日志: @/newdir/"},
      {std::nullopt, "S/", "--log 以 / 结尾，是文件夹，无法写日志: @/S/"},
      {std::nullopt, "dangling", "--log 是指向不存在位置的链接，其所指位置的上级文件夹不存在，无法写日志: @/dangling"},
      {"S", "into_save", "--log 是指向不存在位置的链接，其所指位置的上级文件夹不存在，无法写日志: @/into_save"},
      {"T", "into_save", ""},
      {"T/deeper", "into_save", ""},
      {std::nullopt, "to_new_file", ""},
      // The save folder is asked first.
      {"afile", "S", "--save_dir 是文件，不是文件夹: @/afile"},
  };
  for (const auto& c : cases) {
    FolderFiles files;
    files.replaced = [](std::string_view, NameKind) { return false; };
    PathRoles roles(files);
    if (c.save) roles.set_save_folder(at(*c.save));
    if (c.written) roles.set_written({at(*c.written), "--log", "日志"});
    std::string expected = c.refusal;
    for (size_t at_sign; (at_sign = expected.find('@')) != std::string::npos;) expected.replace(at_sign, 1, dir_.string());
    std::string got;
    try {
      roles.refuse_clashes();
    } catch (const ValueError& e) {
      got = e.what();
    }
    EXPECT_EQ(got, expected) << c.save.value_or("-") << " " << c.written.value_or("-");
  }
}

}  // namespace
}  // namespace speech::common
