/*
 * Tests unsafe_utt_id_reason, which returns why an utt id cannot be a subfolder of the save
 * folder, or an empty string when it can, and name_max_of, the longest name a folder allows. Ids
 * are checked against a limit of 255 bytes per component.
 */
#include "triage/utterance_folder.h"

#include <gtest/gtest.h>

#include <string>

#include "scratch_folder.h"

namespace speech::triage {
namespace {

struct IdCase {
  std::string utt_id;
  std::string reason;  // empty: safe
};

class UttIdTest : public ::testing::TestWithParam<IdCase> {};

TEST_P(UttIdTest, RefusesIdsLeadingOutOrTooLong) {
  EXPECT_EQ(unsafe_utt_id_reason(GetParam().utt_id, 255), GetParam().reason) << GetParam().utt_id;
}

// Leading dots, "..." and dots inside a name are accepted; ids made only of "." parts, the empty
// id among them, name the save folder itself; a 255-byte component passes and a 256-byte one is
// refused.
INSTANTIATE_TEST_SUITE_P(
    Ids, UttIdTest,
    ::testing::Values(IdCase{"utt1", ""}, IdCase{"spk/utt1", ""}, IdCase{"a..b", ""}, IdCase{"...", ""},
                      IdCase{"./a", ""}, IdCase{"a/.", ""}, IdCase{".a", ""}, IdCase{"说话人/甲", ""}, IdCase{std::string(255, 'x'), ""},
                      IdCase{"/etc/x", "utt_id is an absolute path"},
                      IdCase{".", "utt_id names the save folder itself"},
                      IdCase{"./", "utt_id names the save folder itself"},
                      IdCase{"././/.", "utt_id names the save folder itself"},
                      IdCase{"", "utt_id names the save folder itself"},
                      IdCase{"..", "utt_id has a '..' component"},
                      IdCase{"a/..", "utt_id has a '..' component"},
                      IdCase{"a/../b", "utt_id has a '..' component"},
                      IdCase{std::string("a\0b", 3), "utt_id contains a NUL character"},
                      IdCase{"ok/" + std::string(256, 'y'),
                             "utt_id has a component of 256 bytes, longer than the file system's 255"}));

using UtteranceFiles = ScratchFolderTest;

TEST_F(UtteranceFiles, NameMaxOfAFolderNotYetMade) {
  // A folder not yet made gets the limit of dir_, the existing folder it would be made under.
  EXPECT_EQ(name_max_of(at("not/yet/made")), name_max_of(dir_.string()));
  EXPECT_GT(name_max_of(dir_.string()), 0u);
}

}  // namespace
}  // namespace speech::triage
