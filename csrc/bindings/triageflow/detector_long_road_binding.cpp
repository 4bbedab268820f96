// The detector's long road: the network's own forward, with the trunk's
// frame-level map computed in overlapping stretches for the length of one
// call. Everything else (the detector's forward, its spectral front end, the
// pooling, the head) runs as written, so an edit anywhere in them reaches
// both roads alike. The road exists for memory, not for speed: the whole
// forward holds every stage's map of the whole utterance at once.
#include <ATen/ATen.h>
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <torch/csrc/utils/pybind.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

#include "bindings/triageflow/detector_parts.h"
#include "bindings/triageflow/detector_trunk.h"
#include "bindings/triageflow/package_lookup.h"
#include "pyutil/ordinary_errors.h"
#include "pyutil/py_print.h"
#include "pyutil/scope_guards.h"
#include "triage/messages.h"
#include "triage/stretch_plan.h"
#include "triage/stretched_map.h"

namespace py = pybind11;

namespace speech {
namespace {

constexpr const char* kStepName = "_get_frame_level_feat";
constexpr double kSampleRate = 16000.0;
// The whole forward's memory: about 0.6 GB per minute of audio, measured.
constexpr double kWholeForwardGigabytesPerMinute = 0.6;
// Rates of the two roads that differ by float rounding only.
constexpr double kRateAgreement = 1e-5;
// The hop the comparison's input is laid out with when the network names none.
constexpr int64_t kDefaultHop = 256;

// One attribute of an object's own, set for the holder's life; afterwards
// the object is exactly as it was (the attribute it had, or none), also
// when the call in between raised.
class InstanceAttribute {
 public:
  InstanceAttribute(const py::handle& owner, const char* name, const py::object& value)
      : instance_(owner.attr("__dict__")), name_(name), had_(instance_.contains(name)) {
    if (had_) previous_ = instance_[name];
    instance_[name] = value;
  }

 private:
  py::dict instance_;
  const char* name_;
  bool had_;
  py::object previous_;
  pyutil::ScopeExit restore_{[this] {
    if (had_)
      instance_[name_] = previous_;
    else
      instance_.attr("pop")(name_, py::none());
  }};
};

// Where the pooling takes a map in pieces (its statistics of a piece, their
// merge and the pooled vector of merged statistics), the stretches' kept
// frames go straight to it and no joined map is ever held. The trunk's step
// then hands on a stand-in that only the pooling may take: a map changed on
// its way there stops the long road, where the whole forward takes over.
struct PooledPieces {
  py::object pool;
  py::object statistics;  // merged so far
  py::object stand_in;

  static bool offered_by(const py::object& pool) {
    for (const char* method : {"statistics", "merged", "pooled"})
      if (!py::hasattr(pool, method)) return false;
    return true;
  }

  void take(const at::Tensor& kept) {
    const py::object piece = pool.attr("statistics")(kept);
    statistics = statistics ? pool.attr("merged")(statistics, piece) : piece;
    if (!stand_in) stand_in = py::cast(at::empty({0}, kept.options()));
  }

  py::object pooled(const py::object& map) const {
    if (!stand_in || !map.is(stand_in))
      throw std::runtime_error("the trunk's map was changed on its way to the pooling");
    return pool.attr("pooled")(statistics);
  }
};

// For its life, the trunk's frame-level map is made stretch by stretch by
// the trunk's own step, and pooled piece by piece where the pooling offers
// it.
class StretchedSteps {
 public:
  StretchedSteps(const py::object& backbone, const triage::FrameReach& reach, int64_t stretch_frames) {
    const py::object own = backbone.attr(kStepName);
    const triage::MapStep step = [own](const at::Tensor& piece) { return own(piece).cast<at::Tensor>(); };
    const py::object pool = py::getattr(backbone, "pool", py::none());
    if (pool.is_none() || !PooledPieces::offered_by(pool)) {
      // Features are (batch, time, bins).
      step_.emplace(backbone, kStepName, py::cpp_function([step, reach, stretch_frames](const at::Tensor& features) {
                      return triage::map_in_stretches(features, 1, reach, stretch_frames, step);
                    }));
      return;
    }
    auto pieces = std::make_shared<PooledPieces>();
    pieces->pool = pool;
    step_.emplace(backbone, kStepName,
                  py::cpp_function([pieces, step, reach, stretch_frames](const at::Tensor& features) {
                    triage::visit_stretches(features, 1, reach, stretch_frames, step,
                                            [&](const at::Tensor& kept, int64_t, int64_t) { pieces->take(kept); });
                    return pieces->stand_in;
                  }));
    pool_.emplace(pool, "forward", py::cpp_function([pieces](const py::object& map) { return pieces->pooled(map); }));
  }

 private:
  std::optional<InstanceAttribute> step_;
  std::optional<InstanceAttribute> pool_;
};

at::Tensor long_road_call(const py::object& model, const py::object& audio, const py::object& device,
                          const triage::FrameReach& reach, int64_t stretch_frames) {
  const StretchedSteps steps(model.attr("model_backbone"), reach, stretch_frames);
  return network_logits(model, audio, device);
}

// The comparison's input: noise whose level steps up halfway, with digital
// silence across the first join of the stretches, where a floor of the front
// end or the trunk's zero padding would show.
py::array_t<float> telling_input(const py::object& model, const triage::FrameReach& reach, int64_t stretch_frames) {
  const py::object named_hop = py::getattr(model, "stride", py::none());
  const int64_t hop = py::isinstance<py::int_>(named_hop) ? named_hop.cast<int64_t>() : kDefaultHop;
  const int64_t frames = stretch_frames + stretch_frames / 2;
  const std::vector<triage::Stretch> plan = triage::plan_stretches(frames, reach, stretch_frames);
  const int64_t join = (plan.size() > 1 ? plan[1].joined_first : frames / 2) * reach.stride();
  const int64_t silent_first = std::max<int64_t>(join - reach.before(), 0) * hop;
  const int64_t silent_end = (join + reach.after()) * hop;
  const int64_t samples = (frames - 1) * hop;
  py::array_t<float> audio(samples);
  float* out = audio.mutable_data();
  std::mt19937 generator(0);
  std::normal_distribution<float> noise(0.0F, 1.0F);
  for (int64_t i = 0; i < samples; ++i) {
    const float level = i < samples / 2 ? 0.05F : 0.4F;
    out[i] = (i >= silent_first && i < silent_end) ? 0.0F : level * noise(generator);
  }
  return audio;
}

// The verdicts of the long road against the whole forward, per network
// (weakly) and stretch length: empty when they agree, the reason otherwise.
py::object verdicts_of(const py::object& model) {
  static const py::handle verdicts = py::module_::import("weakref").attr("WeakKeyDictionary")().release();
  return verdicts.attr("setdefault")(model, py::dict());
}

std::optional<std::string> kept_verdict(const py::object& model, int64_t stretch_frames) {
  const py::object per_network = verdicts_of(model);
  const py::int_ setting(stretch_frames);
  if (!per_network.contains(setting)) return std::nullopt;
  return per_network[setting].cast<std::string>();
}

// Once per network and stretch length: the long road against the whole
// forward on the telling input.
std::string comparison_verdict(const py::object& model, const py::object& device, const triage::FrameReach& reach,
                               int64_t stretch_frames) {
  if (const std::optional<std::string> kept = kept_verdict(model, stretch_frames)) return *kept;
  const py::object per_network = verdicts_of(model);
  const py::int_ setting(stretch_frames);
  // One that raises is not tried again: its error is said with this utterance.
  per_network[setting] = triage::stretch_failure_reason("比对未能完成");
  const py::array_t<float> audio = telling_input(model, reach, stretch_frames);
  const double stretched = detector_rate(long_road_call(model, audio, device, reach, stretch_frames));
  const double whole = detector_rate(network_logits(model, audio, device));
  const double apart = std::abs(stretched - whole);
  const std::string verdict = apart <= kRateAgreement ? "" : triage::comparison_failed_reason(apart);
  per_network[setting] = verdict;
  return verdict;
}

void say_whole_forward(double seconds, const std::string& why) {
  pyutil::py_print(triage::whole_forward_line(seconds, seconds / 60.0 * kWholeForwardGigabytesPerMinute, why));
}

}  // namespace

std::optional<at::Tensor> long_road_logits(const py::object& model, const py::object& audio_16k,
                                           const py::object& device) {
  // Anything but a 1-D array takes the whole forward, to fail where it fails.
  if (!py::isinstance(audio_16k, triage_attr("np").attr("ndarray")) || audio_16k.attr("ndim").cast<int>() != 1)
    return std::nullopt;
  const double seconds = static_cast<double>(py::len(audio_16k)) / kSampleRate;
  if (seconds <= triage_attr("_DETECTOR_LONG_SECONDS").cast<double>()) return std::nullopt;
  const TrunkLocality locality = trunk_locality(model);
  if (!locality.reach) {
    say_whole_forward(seconds, locality.why_not);
    return std::nullopt;
  }
  const int64_t stretch_frames = triage_attr("_DETECTOR_STRETCH_FRAMES").cast<int64_t>();
  const std::optional<std::string> known = kept_verdict(model, stretch_frames);
  if (known && !known->empty()) {
    say_whole_forward(seconds, *known);
    return std::nullopt;
  }
  std::optional<at::Tensor> logits;
  std::string verdict;
  // The utterance's own stretches come before a first comparison: a whole
  // forward run before them would leave the allocator's heap laid out for
  // its larger maps.
  const std::optional<pyutil::OrdinaryError> failure = pyutil::run_guarded([&] {
    logits = long_road_call(model, audio_16k, device, *locality.reach, stretch_frames);
    verdict = comparison_verdict(model, device, *locality.reach, stretch_frames);
  });
  if (failure) verdict = triage::stretch_failure_reason(failure->reason());
  if (!verdict.empty()) {
    say_whole_forward(seconds, verdict);
    return std::nullopt;
  }
  return logits;
}

}  // namespace speech
