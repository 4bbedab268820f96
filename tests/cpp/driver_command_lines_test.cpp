// The numeric options of the drivers are those whose values the start-up
// checks judge.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "common/command_line_options.h"
#include "driver/command_line.h"
#include "triage/options.h"

namespace speech::driver {
namespace {

// Pins how many options each command line declares, and which triage options count as numeric,
// listed in declaration order.
TEST(DriverCommandLines, CountsAndNumericOptions) {
  EXPECT_EQ(driver_command_line().options.size(), 20u);
  EXPECT_EQ(triage::triage_command_line().options.size(), 19u);
  std::vector<std::string> triage_numeric;
  for (const common::CommandLineOption& option : triage::triage_command_line().options) {
    // dest() is collected rather than the flag, so the expected list holds names like hop_duration
    // instead of --hop_duration.
    if (option.is_numeric()) triage_numeric.push_back(option.dest());
  }
  EXPECT_EQ(triage_numeric,
            (std::vector<std::string>{"multi_spks_threshold", "seg_duration", "hop_duration", "max_speakers",
                                      "similarity_threshold", "low_similarity_threshold", "short_speech_duration",
                                      "short_speech_threshold_drop", "max_inter_sisdr_for_update",
                                      "sisdr_threshold", "sisdr_threshold_prev", "merge_threshold"}));
}

// Like argparse, dest() drops the leading dashes and turns inner dashes into underscores, so
// --dry-run gives dry_run and the short -v gives v.
TEST(CommandLineOption, DestAsArgparseDerivesIt) {
  EXPECT_EQ(common::real_option("--hop_duration", 1.0).dest(), "hop_duration");
  EXPECT_EQ(common::flag_option("--dry-run", "").dest(), "dry_run");
  EXPECT_EQ(common::flag_option("-v", "").dest(), "v");
}

}  // namespace
}  // namespace speech::driver
