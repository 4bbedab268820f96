#pragma once
// A time-local map (a stack of convolutions and per-frame layers) run over a
// long input in overlapping stretches, the margins cropped and the kept
// output frames joined: the same frames one call on the whole input gives,
// while the working memory is one stretch's whatever the input's length.
#include <ATen/ATen.h>

#include <cstdint>
#include <functional>

#include "triage/frame_reach.h"

namespace speech::triage {

using MapStep = std::function<at::Tensor(const at::Tensor&)>;

// `input`'s time runs along `input_axis`; the map's output time runs along
// its last axis. `step` is the map itself, called once per stretch on a
// narrowed view of `input`; `take` gets each stretch's kept output frames in
// order, with where the first of them goes among the whole run's output
// frames and how many those are. std::invalid_argument when a stretch of
// `stretch_frames` keeps no frame; std::logic_error when `step` gives a
// stretch fewer output frames than `reach` promises.
void visit_stretches(const at::Tensor& input, int64_t input_axis, const FrameReach& reach, int64_t stretch_frames,
                     const MapStep& step,
                     const std::function<void(const at::Tensor& kept, int64_t joined_first, int64_t outputs)>& take);

// The kept frames joined: the whole run's map. std::logic_error also for
// pieces that do not join (a map that is not the stack `reach` describes).
at::Tensor map_in_stretches(const at::Tensor& input, int64_t input_axis, const FrameReach& reach,
                            int64_t stretch_frames, const MapStep& step);

}  // namespace speech::triage
