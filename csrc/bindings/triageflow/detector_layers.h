#pragma once
// Whether the detector network, and each of its layers, is called as its
// modules define it, judged by what each method and function is now (the
// one its own module's source defines, torch's own for torch's layers and
// functions), never by what happened to be bound when triageflow was made.
// Only such a network's output can be reached by another road.
#include <pybind11/pybind11.h>

#include <optional>

#include "pyutil/defined_function.h"

namespace speech {

enum class DetectorLayer {
  kDetector,
  kTrunk,
  kBasicBlock,
  kBottleneck,
  kStatisticsPool,
  kConv,
  kNorm,
  kSequential,
  kLinear,
  kIdentity,
};

// Whether `model`'s class names itself the detector module's NoisyDetectorV2:
// the cheap first test, before anything of the network is read.
bool names_detector_class(const pybind11::handle& model);

// What `layer` is when it is one of the detector module's or torch's own
// layers called as defined: of exactly that class, every method its call
// runs the one its module defines (none hidden by an attribute of the
// layer's own), no hook of its own (its tables plain), in evaluation mode,
// every tensor and setting it reads of its exact builtin kind, and with
// settings whose reach along time is known (a convolution padded with
// zeros, a batch normalisation with its running statistics). None for
// anything else. `judge` holds the verdicts of one judgement.
std::optional<DetectorLayer> layer_as_defined(pyutil::FunctionJudge& judge, const pybind11::handle& layer);

// Whether calling `model` runs the network as its modules define it: every
// layer as above, no hook registered for every module, no torch function
// or dispatch mode active, and the functions its forward reaches (the
// spectrogram's transform, magnitude and log, the pooling's statistics, the
// layers' functional forms, the tensor methods they use) torch's own,
// reached through the modules' own imports. Judged anew at every call.
bool network_as_defined(pyutil::FunctionJudge& judge, const pybind11::object& model);

}  // namespace speech
