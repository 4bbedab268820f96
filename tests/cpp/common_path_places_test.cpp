#include "common/path_places.h"

#include <gtest/gtest.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "scratch_folder.h"

namespace speech::common {
namespace {

namespace fs = std::filesystem;

constexpr PathUse kOpened = PathUse::kOpened;
constexpr PathUse kReplaced = PathUse::kReplaced;

// "S" is a save folder with one entry folder "a" (its log written) and no
// "b" yet; links lead to it under other names, and "T" is a folder that
// only a dangling link names.
class PathPlacesTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    fs::create_directories(at("S/a"));
    scratch_.write("S/a/log.txt", "log");
    scratch_.write("ck.pth", "weights");
    fs::create_directory_symlink("S", at("SL"));
    fs::create_directory_symlink(".", at("PL"));
    fs::create_directory_symlink("S/a", at("AL"));
    fs::create_symlink("ck.pth", at("soft"));
    fs::create_symlink("soft", at("chain"));
    fs::create_hard_link(at("ck.pth"), at("hard"));
    fs::create_symlink("../../ck.pth", at("S/a/mix.wav"));
    fs::create_directory_symlink("T", at("DL"));
    fs::create_symlink("S/b/new.txt", at("dangling"));
    fs::create_symlink("dangling", at("dangling_chain"));
  }
  bool same(const std::string& a, PathUse a_use, const std::string& b, PathUse b_use) const {
    return place_of(at(a), a_use) == place_of(at(b), b_use);
  }
};

TEST_F(PathPlacesTest, OnePlaceUnderEverySpelling) {
  const struct {
    const char* a;
    PathUse a_use;
    const char* b;
    PathUse b_use;
    bool same;
  } cases[] = {
      {"ck.pth", kOpened, "./S/../ck.pth", kOpened, true},
      {"ck.pth", kOpened, "PL//./ck.pth", kOpened, true},
      {"ck.pth", kOpened, "soft", kOpened, true},
      {"ck.pth", kOpened, "chain", kOpened, true},
      {"ck.pth", kOpened, "hard", kOpened, true},
      {"ck.pth", kOpened, "S/a/mix.wav", kOpened, true},
      {"ck.pth", kOpened, "S/a/log.txt", kOpened, false},
      {"ck.pth", kOpened, "missing.pth", kOpened, false},
      // ".." after a link leaves the folder the link leads to, as the kernel does.
      {"AL/../new.txt", kOpened, "S/new.txt", kOpened, true},
      {"AL/../new.txt", kOpened, "new.txt", kOpened, false},
      {"S/a/log.txt", kOpened, "AL/log.txt", kOpened, true},
      // Nothing there yet: the nearest existing folder and the rest.
      {"S/b/new.txt", kOpened, "SL/b/new.txt", kOpened, true},
      {"S/b/new.txt", kOpened, "PL/SL/b//./new.txt", kOpened, true},
      {"S/b/c/new.txt", kOpened, "SL/b/x/../c/new.txt", kOpened, true},
      {"S/b/new.txt", kOpened, "S/b/other.txt", kOpened, false},
      {"S/b/new.txt", kOpened, "b/new.txt", kOpened, false},
      // A link that leads to nothing yet, at the end or in the middle, alone
      // or in a chain: where it points.
      {"S/b/new.txt", kOpened, "dangling", kOpened, true},
      {"S/b/new.txt", kOpened, "dangling_chain", kOpened, true},
      {"T/a/log.txt", kOpened, "DL/a/log.txt", kOpened, true},
      {"T/a/log.txt", kReplaced, "DL/a/log.txt", kReplaced, true},
      // Renamed over or removed, a name is itself: never what a link there
      // leads to, never another hard link of its file.
      {"S/a/mix.wav", kReplaced, "ck.pth", kOpened, false},
      {"S/a/mix.wav", kReplaced, "SL/a/mix.wav", kReplaced, true},
      {"S/a/mix.wav", kReplaced, "AL/mix.wav", kReplaced, true},
      {"soft", kReplaced, "ck.pth", kReplaced, false},
      {"hard", kReplaced, "ck.pth", kReplaced, false},
      {"S/b/new.txt", kReplaced, "SL/b/new.txt", kOpened, true},
      // A name whose link leads to nothing: the link is the name.
      {"dangling", kReplaced, "S/b/new.txt", kOpened, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(same(c.a, c.a_use, c.b, c.b_use), c.same) << c.a << " ~ " << c.b;
  }
}

TEST_F(PathPlacesTest, APathPassesEveryNameOnItsWay) {
  // Through S/a/mix.wav (a link to ck.pth): replacing that name changes what
  // the path leads to, replacing ck.pth's other name does not.
  fs::create_symlink("SL/a/mix.wav", at("via_mix"));
  const PathPlaces places = places_of(at("via_mix"));
  const auto passes = [&](const std::string& name) {
    const Place place = place_of(at(name), kReplaced);
    return std::find(places.trail.begin(), places.trail.end(), place) != places.trail.end();
  };
  for (const char* name : {"via_mix", "SL", "S/a/mix.wav", "S/a", "ck.pth"}) EXPECT_TRUE(passes(name)) << name;
  for (const char* name : {"hard", "soft", "S/a/log.txt", "AL"}) EXPECT_FALSE(passes(name)) << name;
  EXPECT_EQ(places.file, place_of(at("hard"), kOpened));
  EXPECT_TRUE(places.other_links);
  EXPECT_FALSE(places_of(at("S/a/log.txt")).other_links);
}

TEST_F(PathPlacesTest, AFolderIsOneOwnersUnderAnySpelling) {
  PlaceOwners<std::string> owners;
  EXPECT_EQ(owners.owner_of(place_of(at("S/a"), kOpened)), nullptr);
  owners.claim(place_of(at("S/a"), kOpened), "first");
  owners.claim(place_of(at("AL"), kOpened), "second");
  for (const char* spelling : {"S/a", "./S/a/", "x/../S/a", "AL", "SL/a", "PL/SL/./a"}) {
    const std::string* owner = owners.owner_of(place_of(at(spelling), kOpened));
    ASSERT_NE(owner, nullptr) << spelling;
    EXPECT_EQ(*owner, "first");
  }
  EXPECT_EQ(owners.owner_of(place_of(at("S/b"), kOpened)), nullptr);
  EXPECT_EQ(owners.owner_of(place_of(at("S"), kOpened)), nullptr);
}

TEST_F(PathPlacesTest, ABindMountIsTheFolderItShows) {
  fs::create_directory(at("B"));
  if (::geteuid() != 0 || ::mount(at("S").c_str(), at("B").c_str(), nullptr, MS_BIND, nullptr) != 0) {
    GTEST_SKIP() << "binding a folder needs root";
  }
  EXPECT_TRUE(same("B/a/log.txt", kOpened, "S/a/log.txt", kOpened));
  EXPECT_TRUE(same("B/b/log.txt", kOpened, "SL/b/log.txt", kOpened));
  EXPECT_TRUE(same("B/a", kOpened, "AL", kOpened));
  EXPECT_TRUE(same("B/a/mix.wav", kReplaced, "S/a/mix.wav", kReplaced));
  ASSERT_EQ(::umount(at("B").c_str()), 0);
}

}  // namespace
}  // namespace speech::common
