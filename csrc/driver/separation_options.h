#pragma once
// The window, tracker and threshold options that both drivers offer, in
// their order and with their defaults: one table, so the two command lines
// cannot drift apart.
#include "common/command_line_options.h"

namespace speech::driver {

// Adds them, from --seg_duration to --merge_threshold, to `command_line`.
// `with_help`: leadvoice's help texts; triageflow's parser has always shown
// none but --max_speakers's.
void add_separation_options(common::CommandLine& command_line, bool with_help);

}  // namespace speech::driver
