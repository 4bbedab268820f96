#pragma once
// The window, tracker and threshold options that both drivers offer, in
// their order and with their defaults: one table, so the two command lines
// cannot drift apart.
#include <vector>

#include "common/command_line_options.h"

namespace speech::driver {

// From --seg_duration to --merge_threshold. `with_help`: leadvoice's help
// texts; triageflow's parser has always shown none but --max_speakers's.
std::vector<common::CommandLineOption> separation_options(bool with_help);

}  // namespace speech::driver
