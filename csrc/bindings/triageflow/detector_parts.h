#pragma once
// The detector's two roads to the logits of one utterance: the network's
// own call on the whole utterance, and the long road, the same call with the
// trunk's frame-level map made in stretches, which keeps a long utterance's
// memory near that of a minute.
#include <ATen/ATen.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace speech {

// Stretches of this many spectrogram frames (about 16 s of audio at the
// detector's defaults): long enough that the overlap of their margins costs
// little time, short enough that one stretch's activations (about 0.3 GB)
// leave an hour's utterance, whose front end the forward holds whole, under
// 2 GB. Twice as long measured 1.6 GB at 30 minutes.
constexpr int64_t kDetectorStretchFrames = 1024;
// Utterances longer than this take the long road: below it the whole
// forward's memory is small and it is the quicker of the two.
constexpr double kDetectorLongSeconds = 60.0;

// For its life, the network calls of this thread belong to the long road
// of `serial` (0: a whole forward); the long road's stand-ins serve only
// their own call and hand any other to what they replaced.
class ServingCall {
 public:
  explicit ServingCall(uint64_t serial);
  ~ServingCall();
  ServingCall(const ServingCall&) = delete;
  ServingCall& operator=(const ServingCall&) = delete;
};

// The [1, 2] logits of one whole forward of `model` on the 1-D array
// `audio_16k`, as a float32 copy on `device`: the network's own call.
at::Tensor network_logits(const pybind11::object& model, const pybind11::object& audio_16k,
                          const pybind11::object& device, uint64_t serial = 0);

// The multi-speaker rate of [1, 2] logits: class 1's share of the two
// classes' sigmoids.
double detector_rate(const at::Tensor& logits);

// The long road's [1, 2] logits of `model` on `audio_16k`, equal to the
// network's own call up to float rounding; none where the whole forward is
// what runs: input that is not a 1-D array or is no longer than
// triageflow._DETECTOR_LONG_SECONDS, a trunk that is not local in time as
// built, a network whose long road parted from its whole forward in the
// one-time comparison, or an error on the long road. For a long utterance
// the reason is said on the console, with the memory the whole forward
// will need.
std::optional<at::Tensor> long_road_logits(const pybind11::object& model, const pybind11::object& audio_16k,
                                           const pybind11::object& device);

}  // namespace speech
