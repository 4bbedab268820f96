#pragma once
// The detector's logits of one long utterance in bounded memory: the
// package's own detector network runs its trunk stretch by stretch, so what a
// call holds at once is one stretch's work whatever the utterance's length.
#include <ATen/ATen.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <optional>

namespace speech {

// Stretches of this many spectrogram frames (about 16 s of audio at the
// detector's defaults): long enough that the trunk's overlap costs little,
// short enough that one stretch's activations stay a few hundred megabytes.
constexpr int64_t kDetectorStretchFrames = 1024;

// The [1, 2] logits of one whole forward of `model` on the 1-D array
// `audio_16k`, as a float32 copy on `device`: the network's own call.
at::Tensor network_logits(const pybind11::object& model, const pybind11::object& audio_16k,
                          const pybind11::object& device);

// The [1, 2] logits of `model` on the 1-D array `audio_16k`, stretch by
// stretch, equal to one whole forward up to float rounding. None where the
// whole forward is what runs: input that is not a 1-D array; a network that
// is not called as its modules define it (another class, a subclass, a
// method that is not its module's own wherever and whenever it was put
// there, a hook, a layer in training mode or with settings whose reach
// along time is unknown, a torch function the network's forward reaches
// that is not torch's own); input that fits in one stretch of
// triageflow._DETECTOR_STRETCH_FRAMES frames; a network whose stretches,
// tried once against its whole forward, part from it; or any error on the
// stretches' way, which is said once on the console.
std::optional<at::Tensor> stretched_logits(const pybind11::object& model, const pybind11::object& audio_16k,
                                           const pybind11::object& device);

}  // namespace speech
