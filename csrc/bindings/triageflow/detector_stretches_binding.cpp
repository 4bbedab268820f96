// The detector network's forward, cut into stretches along time. The trunk's
// reach along time is finite, so its output frames can be made stretch by
// stretch from overlapping pieces of the spectrogram (features included, so
// the whole spectrogram is never held either); the temporal statistics that
// the pooling takes are gathered piece by piece, and the head runs once on
// them. The trunk's reach is read from its layers, not assumed.
#include <ATen/ATen.h>
#include <pybind11/pybind11.h>
#include <torch/csrc/utils/pybind.h>

#include <algorithm>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/triageflow/detector_layers.h"
#include "bindings/triageflow/detector_parts.h"
#include "bindings/triageflow/package_lookup.h"
#include "pyutil/ordinary_errors.h"
#include "pyutil/py_print.h"
#include "triage/frame_reach.h"
#include "triage/messages.h"
#include "triage/row_statistics.h"
#include "triage/stretch_plan.h"

namespace py = pybind11;

namespace speech {
namespace {

// Conv2d settings are (frequency, time) pairs: the trunk's maps are
// (batch, channels, frequency, time).
constexpr size_t kTimeAxis = 1;
constexpr double kMagnitudeFloor = 1e-12;

std::optional<int64_t> time_setting(const py::handle& conv, const char* name) {
  const py::object pair = conv.attr(name);
  if (!py::isinstance<py::tuple>(pair) || py::len(pair) != 2) return std::nullopt;  // e.g. padding "same"
  return py::reinterpret_borrow<py::tuple>(pair)[kTimeAxis].cast<int64_t>();
}

std::optional<triage::FrameReach> conv_reach(const py::handle& conv) {
  const auto kernel = time_setting(conv, "kernel_size");
  const auto stride = time_setting(conv, "stride");
  const auto padding = time_setting(conv, "padding");
  const auto dilation = time_setting(conv, "dilation");
  if (!kernel || !stride || !padding || !dilation) return std::nullopt;
  return triage::FrameReach::of_conv(triage::ConvAxis{*kernel, *stride, *padding, *dilation});
}

std::optional<triage::FrameReach> reach_of(pyutil::FunctionJudge& judge, const py::handle& module);

// Children in registration order, which is the order the trunk's blocks and
// stages run them; `skip` names a child that is not on that path.
std::optional<triage::FrameReach> series_reach(pyutil::FunctionJudge& judge, const py::handle& module,
                                              const char* skip) {
  triage::FrameReach reach;
  for (const py::handle item : module.attr("named_children")()) {
    const py::tuple named = py::reinterpret_borrow<py::tuple>(item);
    if (skip != nullptr && named[0].cast<std::string>() == skip) continue;
    const std::optional<triage::FrameReach> child = reach_of(judge, named[1]);
    if (!child) return std::nullopt;
    reach = reach.then(*child);
  }
  return reach;
}

// A residual block: its main path summed with its shortcut before the last
// relu, which acts per frame.
std::optional<triage::FrameReach> block_reach(pyutil::FunctionJudge& judge, const py::handle& block) {
  const std::optional<triage::FrameReach> main = series_reach(judge, block, "shortcut");
  const std::optional<triage::FrameReach> shortcut = reach_of(judge, block.attr("shortcut"));
  if (!main || !shortcut || main->stride() != shortcut->stride()) return std::nullopt;
  return main->beside(*shortcut);
}

std::optional<triage::FrameReach> reach_of(pyutil::FunctionJudge& judge, const py::handle& module) {
  const std::optional<DetectorLayer> kind = layer_as_defined(judge, module);
  if (!kind) return std::nullopt;
  switch (*kind) {
    case DetectorLayer::kConv:
      return conv_reach(module);
    case DetectorLayer::kNorm:
      return triage::FrameReach();  // with its running statistics, a per-frame affine map
    case DetectorLayer::kSequential:
      return series_reach(judge, module, nullptr);
    case DetectorLayer::kBasicBlock:
    case DetectorLayer::kBottleneck:
      return block_reach(judge, module);
    default:
      return std::nullopt;
  }
}

// The layers that the trunk's frame-level features run through, in its order.
std::optional<triage::FrameReach> trunk_reach(pyutil::FunctionJudge& judge, const py::object& backbone) {
  triage::FrameReach reach;
  for (const char* name : {"conv1", "bn1", "layer1", "layer2", "layer3", "layer4"}) {
    const std::optional<triage::FrameReach> layer = reach_of(judge, backbone.attr(name));
    if (!layer) return std::nullopt;
    reach = reach.then(*layer);
  }
  return reach;
}

// Whether the detector's own call gives what the stretches give: the
// network as its modules define it, the package's own trunk with the
// temporal statistics pooling, and a one-layer head.
bool is_as_built(pyutil::FunctionJudge& judge, const py::object& model) {
  if (!network_as_defined(judge, model)) return false;
  const py::object backbone = model.attr("model_backbone");
  return layer_as_defined(judge, backbone) == DetectorLayer::kTrunk &&
         layer_as_defined(judge, backbone.attr("pool")) == DetectorLayer::kStatisticsPool &&
         !py::bool_(backbone.attr("two_emb_layer"));
}

// The spectrogram settings the network's own forward uses.
struct Spectrum {
  int64_t n_fft = 0;
  int64_t hop = 0;
  int64_t pad = 0;  // the transform's centring pad on each side
  at::Tensor window;

  // Frames of a centred transform of `samples` samples.
  int64_t frames(int64_t samples) const { return 1 + (samples + 2 * pad - n_fft) / hop; }
};

Spectrum spectrum_of(const py::object& model) {
  Spectrum spectrum;
  spectrum.n_fft = model.attr("n_fft").cast<int64_t>();
  spectrum.hop = model.attr("stride").cast<int64_t>();
  spectrum.pad = spectrum.n_fft / 2;
  return spectrum;
}

// The network's window, made as its forward makes it for float32 input.
at::Tensor window_of(const py::object& model, int64_t n_fft, const py::object& device) {
  const py::object torch = triage_attr("torch");
  const std::string name = py::str(model.attr("window")).cast<std::string>() + "_window";
  return torch.attr(name.c_str())(n_fft, py::arg("dtype") = torch.attr("float32"), py::arg("device") = device)
      .cast<at::Tensor>();
}

// The float32 samples behind one stretch's frames, on the device, with the
// mirrored edges a centred transform of the whole utterance would add where
// the stretch meets the utterance's ends: [1, samples].
at::Tensor stretch_samples(const py::object& audio, int64_t total, const triage::Stretch& stretch,
                           const Spectrum& spectrum, const at::Device& device) {
  const int64_t first = stretch.first_frame * spectrum.hop - spectrum.pad;
  const int64_t end = (stretch.end_frame - 1) * spectrum.hop + spectrum.n_fft - spectrum.pad;
  const int64_t read_first = std::max<int64_t>(first, 0);
  const int64_t read_end = std::min(end, total);
  // Only this stretch is converted, a copy, so the caller's array is never touched.
  const py::object piece = audio[py::slice(read_first, read_end, 1)].attr("astype")(triage_attr("np").attr("float32"));
  at::Tensor samples = triage_attr("torch").attr("from_numpy")(piece).cast<at::Tensor>().to(device).view({1, 1, -1});
  if (read_first > first || read_end < end)
    samples = at::reflection_pad1d(samples, {read_first - first, end - read_end});
  return samples.view({1, -1});
}

// The network's features for one stretch: log magnitudes less the top bin,
// [1, frames, bins].
at::Tensor stretch_features(const at::Tensor& samples, const Spectrum& spectrum) {
  const at::Tensor transform = at::stft(samples, spectrum.n_fft, spectrum.hop, spectrum.n_fft, spectrum.window,
                                   /*normalized=*/false, /*onesided=*/true, /*return_complex=*/true);
  const at::Tensor kept = transform.narrow(1, 0, transform.size(1) - 1).transpose(1, 2);
  return at::log(at::abs(kept) + kMagnitudeFloor);
}

// The kept output frames of one stretch, as the pooling sees its map:
// [channels x frequency rows, frames].
at::Tensor kept_frames(const at::Tensor& trunk_map, const triage::Stretch& stretch) {
  if (trunk_map.dim() != 4 || trunk_map.size(3) < stretch.keep_end)
    throw std::logic_error("the trunk gave a stretch fewer output frames than its reach promises");
  return trunk_map.narrow(3, stretch.keep_first, stretch.kept()).reshape({-1, stretch.kept()});
}

// The pooled vector from the gathered statistics, as the statistics pooling
// makes it from the whole map: the mean, then the root of the floored
// variance, in the map's precision.
at::Tensor pooled(const triage::RowStatistics& statistics, const py::object& pool) {
  const double floor = pool.attr("VAR_FLOOR").cast<double>();
  const at::Tensor mean = statistics.mean().to(at::kFloat);
  const at::Tensor spread = at::sqrt(statistics.sample_variance().to(at::kFloat) + floor);
  return at::cat({mean, spread}).unsqueeze(0);
}

// The trunk run stretch by stretch over `audio` (a 1-D array of `total`
// samples), the pooling's statistics gathered across the stretches, and
// the head once on them: the network's [1, 2] logits.
at::Tensor logits_in_stretches(const py::object& model, const py::object& audio, int64_t total,
                               const Spectrum& spectrum, const triage::FrameReach& reach, int64_t stretch_frames,
                               const at::Device& where) {
  const py::object backbone = model.attr("model_backbone");
  triage::RowStatistics statistics;
  for (const triage::Stretch& stretch : triage::plan_stretches(spectrum.frames(total), reach, stretch_frames)) {
    const at::Tensor features = stretch_features(stretch_samples(audio, total, stretch, spectrum, where), spectrum);
    const at::Tensor trunk_map = backbone.attr("_get_frame_level_feat")(features).cast<at::Tensor>();
    statistics.add(kept_frames(trunk_map, stretch));
  }
  return backbone.attr("seg_1")(pooled(statistics, backbone.attr("pool"))).cast<at::Tensor>();
}

// Stretches that agree with the whole forward to within float rounding over
// a stretch's join: a tenth of a thousandth of each logit's own size.
constexpr double kAgreement = 1e-4;

// A safeguard beside the judgement of the network's layers: once per
// network and stretch setting, the stretches and the whole forward both run
// on noise just past one stretch, where their joins and pooling show. A
// network whose two roads part there, for whatever reason the judgement
// missed, keeps the whole forward; the verdict is kept with the network
// (weakly), so the untouched network pays this once per run.
bool stretches_confirmed(const py::object& model, const Spectrum& spectrum, const triage::FrameReach& reach,
                         int64_t stretch_frames, const py::object& device, const at::Device& where) {
  static const py::handle verdicts = py::module_::import("weakref").attr("WeakKeyDictionary")().release();
  const py::object per_network = verdicts.attr("setdefault")(model, py::dict());
  const py::tuple setting = py::make_tuple(stretch_frames, spectrum.n_fft, spectrum.hop, model.attr("window"));
  if (per_network.contains(setting)) return per_network[setting].cast<bool>();
  per_network[setting] = false;  // a proof that raises is said once, and not tried again
  const int64_t samples = stretch_frames * spectrum.hop + spectrum.n_fft;
  const py::object noise = triage_attr("np").attr("random").attr("default_rng")(0).attr("standard_normal")(
      samples, py::arg("dtype") = triage_attr("np").attr("float32"));
  const py::object audio = noise.attr("__mul__")(py::float_(0.1));
  const at::Tensor stretched = logits_in_stretches(model, audio, samples, spectrum, reach, stretch_frames, where);
  const at::Tensor whole = network_logits(model, audio, device);
  // Each logit against its own size: a class pinned far out must not widen
  // what counts as agreement for the other.
  const at::Tensor apart = (stretched - whole).abs();
  if (!at::le(apart, (whole.abs() + 1.0) * kAgreement).all().item<bool>()) {
    throw std::runtime_error("stretches of " + std::to_string(stretch_frames) + " frames give logits " +
                             std::to_string(apart.max().item<double>()) + " away from the whole forward's");
  }
  per_network[setting] = true;
  return true;
}

// The stretched forward of the package's own network, or none where the
// whole forward is what runs.
std::optional<at::Tensor> own_network_stretches(const py::object& model, const py::object& audio_16k,
                                                const py::object& device) {
  Spectrum spectrum = spectrum_of(model);
  // The transform gives its own error.
  if (spectrum.n_fft < 1 || spectrum.hop < 1) return std::nullopt;
  const int64_t total = py::len(audio_16k);
  const int64_t stretch_frames = triage_attr("_DETECTOR_STRETCH_FRAMES").cast<int64_t>();
  if (spectrum.frames(total) <= stretch_frames) return std::nullopt;
  // Judged at every call: anything may have changed since the last one.
  pyutil::FunctionJudge judge;
  if (!is_as_built(judge, model)) return std::nullopt;
  const std::optional<triage::FrameReach> reach = trunk_reach(judge, model.attr("model_backbone"));
  if (!reach) return std::nullopt;

  spectrum.window = window_of(model, spectrum.n_fft, device);
  const at::Device where = triage_attr("torch").attr("device")(device).cast<at::Device>();
  // The proof comes after the utterance's own stretches: a whole forward
  // run before them leaves the allocator's heap laid out for its larger
  // maps, and a long utterance's stretches after it would hold more.
  at::Tensor logits = logits_in_stretches(model, audio_16k, total, spectrum, *reach, stretch_frames, where);
  if (!stretches_confirmed(model, spectrum, *reach, stretch_frames, device, where)) return std::nullopt;
  return logits;
}

// A fault on the stretches' way would otherwise show only as memory that
// grows with the input: said on the console, once per network, not for
// every utterance it meets.
void note_stretch_failure(const py::object& model, const std::string& error) {
  static PyObject* said_for = nullptr;  // a weak reference to the network, held for the process
  if (said_for != nullptr && PyWeakref_GetObject(said_for) == model.ptr()) return;
  pyutil::py_print(triage::stretch_failure_line(error));
  PyObject* noted = PyWeakref_NewRef(model.ptr(), nullptr);
  if (noted == nullptr) {
    PyErr_Clear();  // a network without weak references is simply said for again
    return;
  }
  Py_XDECREF(said_for);
  said_for = noted;
}

}  // namespace

std::optional<at::Tensor> stretched_logits(const py::object& model, const py::object& audio_16k,
                                           const py::object& device) {
  // The cheap tests first, none of which reads the network's layers: most
  // utterances are short, and any network but the package's own, called as
  // built, gets the whole forward.
  if (!py::isinstance(audio_16k, triage_attr("np").attr("ndarray")) || audio_16k.attr("ndim").cast<int>() != 1)
    return std::nullopt;
  if (!names_detector_class(model)) return std::nullopt;
  // The stretches are only a faster road to the whole forward's logits:
  // whatever they meet on the way (settings they cannot take, an error of a
  // layer) leaves the whole forward to run, and to fail where it fails.
  std::optional<at::Tensor> logits;
  const std::optional<pyutil::OrdinaryError> failure =
      pyutil::run_guarded([&] { logits = own_network_stretches(model, audio_16k, device); });
  if (failure) {
    note_stretch_failure(model, failure->reason());
    return std::nullopt;
  }
  return logits;
}

}  // namespace speech
