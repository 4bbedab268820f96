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
#include <initializer_list>
#include <limits>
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
// Their logits, relative to the largest of them (at least 1): where the
// rate saturates it no longer shows a difference, the logits still do.
constexpr double kLogitsAgreement = 1e-4;
// The pooling's forward and its pieces' composition, relative to the pooled
// values: float rounding is about 1e-7; a dropped correction is 1/(2N).
constexpr double kPoolingAgreement = 1e-5;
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

// The network calls of this thread, innermost last, each by the serial of
// the long road it belongs to (0 for a whole forward). A stand-in serves its
// own call only: a predict nested in another's call (from a hook, a step of
// the user's) reaches what the stand-in replaced.
std::vector<uint64_t>& serving_calls() {
  thread_local std::vector<uint64_t> calls;
  return calls;
}

bool serves(uint64_t serial) { return !serving_calls().empty() && serving_calls().back() == serial; }

uint64_t next_serial() {
  static uint64_t serial = 0;
  return ++serial;
}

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
// it; both for the network call of `serial` only.
class StretchedSteps {
 public:
  StretchedSteps(const py::object& backbone, const triage::FrameReach& reach, int64_t stretch_frames)
      : serial_(next_serial()) {
    const uint64_t serial = serial_;
    const py::object own = backbone.attr(kStepName);
    const triage::MapStep step = [own](const at::Tensor& piece) { return own(piece).cast<at::Tensor>(); };
    const py::object pool = py::getattr(backbone, "pool", py::none());
    if (pool.is_none() || !PooledPieces::offered_by(pool)) {
      // Features are (batch, time, bins).
      step_.emplace(backbone, kStepName,
                    py::cpp_function([serial, own, step, reach, stretch_frames](const py::object& features) {
                      if (!serves(serial)) return own(features);
                      return py::cast(triage::map_in_stretches(features.cast<at::Tensor>(), 1, reach,
                                                               stretch_frames, step));
                    }));
      return;
    }
    auto pieces = std::make_shared<PooledPieces>();
    pieces->pool = pool;
    step_.emplace(backbone, kStepName,
                  py::cpp_function([serial, own, pieces, step, reach, stretch_frames](const py::object& features) {
                    if (!serves(serial)) return own(features);
                    pieces->statistics = py::object();
                    triage::visit_stretches(features.cast<at::Tensor>(), 1, reach, stretch_frames, step,
                                            [&](const at::Tensor& kept, int64_t, int64_t) { pieces->take(kept); });
                    return pieces->stand_in;
                  }));
    const py::object replaced = pool.attr("forward");
    pool_.emplace(pool, "forward", py::cpp_function([serial, replaced, pieces](const py::object& map) {
                    return serves(serial) ? pieces->pooled(map) : replaced(map);
                  }));
  }

  uint64_t serial() const { return serial_; }

 private:
  uint64_t serial_;
  std::optional<InstanceAttribute> step_;
  std::optional<InstanceAttribute> pool_;
};

at::Tensor long_road_call(const py::object& model, const py::object& audio, const py::object& device,
                          const triage::FrameReach& reach, int64_t stretch_frames) {
  const StretchedSteps steps(model.attr("model_backbone"), reach, stretch_frames);
  return network_logits(model, audio, device, steps.serial());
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

// The methods the two roads call, wherever a module holds them.
constexpr std::initializer_list<const char*> kRoadMethods = {"forward", kStepName, "statistics", "merged", "pooled"};

// What the roads' code is, as the network stands: for every module its exact
// class, and for each method the roads call, the function its instance or
// its class gives, with that function's code and defaults. Cheap enough for
// every call; held strongly, so that identity stands for sameness.
std::vector<py::object> code_fingerprint(const py::object& model) {
  std::vector<py::object> parts;
  const auto add = [&parts](py::object function) {
    if (py::hasattr(function, "__func__")) {  // a bound method: its function and whom it is bound to
      parts.push_back(function.attr("__self__"));
      function = function.attr("__func__");
    }
    parts.push_back(function);
    parts.push_back(py::getattr(function, "__code__", py::none()));
    parts.push_back(py::getattr(function, "__defaults__", py::none()));
  };
  for (const py::handle module : model.attr("modules")()) {
    const py::object kind = py::reinterpret_borrow<py::object>(py::type::handle_of(module));
    parts.push_back(kind);
    const py::dict own = module.attr("__dict__");
    for (const char* method : kRoadMethods) {
      const py::object found = own.contains(method) ? py::object(own[method]) : py::getattr(kind, method, py::none());
      add(found);
    }
  }
  return parts;
}

bool same_objects(const py::tuple& kept, const std::vector<py::object>& now) {
  if (kept.size() != now.size()) return false;
  for (size_t i = 0; i < now.size(); ++i)
    if (!now[i].is(kept[i])) return false;
  return true;
}

// The verdicts of the long road against the whole forward, per network
// (weakly) and stretch length, each with the code fingerprint it was
// reached on: empty when they agree, the reason otherwise.
py::object verdicts_of(const py::object& model) {
  static const py::handle verdicts = py::module_::import("weakref").attr("WeakKeyDictionary")().release();
  return verdicts.attr("setdefault")(model, py::dict());
}

std::optional<std::string> kept_verdict(const py::object& model, int64_t stretch_frames,
                                        const std::vector<py::object>& fingerprint) {
  const py::object per_network = verdicts_of(model);
  const py::int_ setting(stretch_frames);
  if (!per_network.contains(setting)) return std::nullopt;
  const py::tuple kept = per_network[setting];
  if (!same_objects(kept[0], fingerprint)) return std::nullopt;
  return kept[1].cast<std::string>();
}

// How far apart two tensors are, relative to the second's values: the
// largest |a - b| / (|b| + a millionth of the largest |b|); infinite where
// their shapes differ.
double relative_apart(const at::Tensor& a, const at::Tensor& b) {
  if (a.sizes() != b.sizes()) return std::numeric_limits<double>::infinity();
  const at::Tensor first = a.detach().to(at::kDouble).cpu();
  const at::Tensor second = b.detach().to(at::kDouble).cpu();
  const at::Tensor size = second.abs();
  const double floor = size.numel() > 0 ? size.max().item<double>() * 1e-6 : 0.0;
  if (size.numel() == 0) return 0.0;
  return ((first - second).abs() / (size + floor + std::numeric_limits<double>::min())).max().item<double>();
}

// The largest |a - b| over the largest |b|, taken as at least 1; infinite
// where their shapes differ.
double scaled_apart(const at::Tensor& a, const at::Tensor& b) {
  if (a.sizes() != b.sizes()) return std::numeric_limits<double>::infinity();
  if (b.numel() == 0) return 0.0;
  const at::Tensor second = b.detach().to(at::kDouble).cpu();
  const double size = std::max(1.0, second.abs().max().item<double>());
  return (a.detach().to(at::kDouble).cpu() - second).abs().max().item<double>() / size;
}

// The map the pooling's own forward took in a whole forward, and what it gave.
struct PoolingSeen {
  py::object map;
  py::object pooled;
};

at::Tensor whole_logits_seeing_the_pooling(const py::object& model, const py::object& audio,
                                           const py::object& device, const py::object& pool, PoolingSeen& seen) {
  const py::object own = pool.attr("forward");
  const InstanceAttribute watch(pool, "forward", py::cpp_function([own, &seen](const py::object& map) {
                                  seen.map = map;
                                  seen.pooled = own(map);
                                  return seen.pooled;
                                }));
  return network_logits(model, audio, device);
}

// The pooling's own forward against the composition of its pieces on the
// same map: the long road pools through the pieces, never the forward, so
// an edit of the forward alone (a variance without the correction, a 1/N
// effect) must show here, whatever the head's weights make of it.
std::string pooling_verdict(const py::object& pool, const PoolingSeen& seen) {
  if (!seen.map) return triage::stretch_failure_reason("整段前向没有调用池化层的 forward");
  const py::object composed = pool.attr("pooled")(pool.attr("statistics")(seen.map));
  const double apart = relative_apart(seen.pooled.cast<at::Tensor>(), composed.cast<at::Tensor>());
  return apart <= kPoolingAgreement ? "" : triage::comparison_failed_reason("池化层的 forward 与其分段统计的组合", apart);
}

// Once per network, stretch length and code fingerprint: the long road
// against the whole forward on the telling input, by their logits and rate,
// and the pooling's forward against its pieces. One that raises is no
// verdict: nothing is kept and the next long utterance compares again.
std::string comparison_verdict(const py::object& model, const py::object& device, const triage::FrameReach& reach,
                               int64_t stretch_frames, const std::vector<py::object>& fingerprint) {
  if (const std::optional<std::string> kept = kept_verdict(model, stretch_frames, fingerprint)) return *kept;
  const py::array_t<float> audio = telling_input(model, reach, stretch_frames);
  const at::Tensor stretched = long_road_call(model, audio, device, reach, stretch_frames);
  const py::object pool = py::getattr(model.attr("model_backbone"), "pool", py::none());
  const bool in_pieces = !pool.is_none() && PooledPieces::offered_by(pool);
  PoolingSeen seen;
  const at::Tensor whole = in_pieces ? whole_logits_seeing_the_pooling(model, audio, device, pool, seen)
                                     : network_logits(model, audio, device);
  std::string verdict = in_pieces ? pooling_verdict(pool, seen) : "";
  const double rate_apart = std::abs(detector_rate(stretched) - detector_rate(whole));
  const double logits_apart = scaled_apart(stretched, whole);
  if (verdict.empty() && rate_apart > kRateAgreement)
    verdict = triage::comparison_failed_reason("多说话人概率", rate_apart);
  if (verdict.empty() && logits_apart > kLogitsAgreement)
    verdict = triage::comparison_failed_reason("logits 相对其最大值", logits_apart);
  verdicts_of(model)[py::int_(stretch_frames)] =
      py::make_tuple(py::tuple(py::cast(fingerprint)), py::str(verdict));
  return verdict;
}

// One long road at a time per network: its stand-ins are attributes of the
// network shared by every thread, so a second thread's would be put back out
// of order and could outlive both calls. A re-entrant lock, so a nested call
// on the same thread goes on; another thread waits its turn.
class NetworkRoadLock {
 public:
  explicit NetworkRoadLock(const py::object& model) {
    static const py::handle locks = py::module_::import("weakref").attr("WeakKeyDictionary")().release();
    lock_ = locks.attr("setdefault")(model, py::module_::import("threading").attr("RLock")());
    lock_.attr("acquire")();
  }
  ~NetworkRoadLock() {
    try {
      lock_.attr("release")();
    } catch (py::error_already_set& e) {
      e.discard_as_unraisable(__func__);
    }
  }
  NetworkRoadLock(const NetworkRoadLock&) = delete;
  NetworkRoadLock& operator=(const NetworkRoadLock&) = delete;

 private:
  py::object lock_;
};

void say_whole_forward(double seconds, const std::string& why) {
  pyutil::py_print(triage::whole_forward_line(seconds, seconds / 60.0 * kWholeForwardGigabytesPerMinute, why));
}

}  // namespace

ServingCall::ServingCall(uint64_t serial) { serving_calls().push_back(serial); }
ServingCall::~ServingCall() { serving_calls().pop_back(); }

std::optional<at::Tensor> long_road_logits(const py::object& model, const py::object& audio_16k,
                                           const py::object& device) {
  // Anything but a 1-D array takes the whole forward, to fail where it fails.
  if (!py::isinstance(audio_16k, triage_attr("np").attr("ndarray")) || audio_16k.attr("ndim").cast<int>() != 1)
    return std::nullopt;
  const double seconds = static_cast<double>(py::len(audio_16k)) / kSampleRate;
  if (seconds <= triage_attr("_DETECTOR_LONG_SECONDS").cast<double>()) return std::nullopt;
  const NetworkRoadLock one_road_at_a_time(model);
  const TrunkLocality locality = trunk_locality(model);
  if (!locality.reach) {
    say_whole_forward(seconds, locality.why_not);
    return std::nullopt;
  }
  const int64_t stretch_frames = triage_attr("_DETECTOR_STRETCH_FRAMES").cast<int64_t>();
  const std::vector<py::object> fingerprint = code_fingerprint(model);
  const std::optional<std::string> known = kept_verdict(model, stretch_frames, fingerprint);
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
    verdict = comparison_verdict(model, device, *locality.reach, stretch_frames, fingerprint);
  });
  if (failure) verdict = triage::stretch_failure_reason(failure->reason());
  if (!verdict.empty()) {
    say_whole_forward(seconds, verdict);
    return std::nullopt;
  }
  return logits;
}

}  // namespace speech
