#pragma once
// Whether the detector's trunk, as the network object stands, is local in
// time, and how far each output frame reaches along time: the one question
// the long road asks before it cuts the trunk's frame-level map into
// stretches. Read from the layers' kinds, settings and hook tables only;
// what the layers' code computes is left to the network's own call.
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

#include "triage/frame_reach.h"

namespace speech {

struct TrunkLocality {
  std::optional<triage::FrameReach> reach;  // set when the trunk is local in time
  std::string why_not;                      // otherwise, in words for the console
};

// The trunk of `model` (its `model_backbone`'s stem and stages, in the order
// the frame-level map runs them) is local in time when: every layer is in
// evaluation mode and of the exact built-in kind (a convolution padded with
// zeros, a batch norm with running statistics, the package's residual
// blocks, known by their module and name so that a reload keeps them, and
// sequences of them), its weights and statistics are plain tensors, no hook
// is registered on any module of the network (the detector itself
// included) or for every module, and no torch function or dispatch mode is
// active.
TrunkLocality trunk_locality(const pybind11::object& model);

}  // namespace speech
