/*
 * Builds the leadvoice objects from a driver's parsed options: the separation network with its
 * checkpoint loaded, the speaker tracker and the CSS processor that uses both. Each class and
 * loader is looked up in the named package when called.
 */
#include "bindings/driver_steps/models.h"

#include "bindings/driver_steps/checkpoint_option.h"
#include "pyutil/package_namespace.h"

namespace py = pybind11;

namespace speech {

py::object load_separation_network(const char* package, const py::object& checkpoint, const py::object& device,
                                   EvalTarget eval_target) {
  py::object network = pyutil::package_attr(package, "unmixer_core").attr("TFLocoformerSEP")();
  // A checkpoint of the wrong kind is re-raised naming --inference and the path, instead of a bare
  // KeyError from deep inside the load.
  load_naming_option({"--inference", "CSS 分离模型权重"}, checkpoint, [&] {
    pyutil::package_attr(package, "load_checkpoint_for_inference")(checkpoint, network, device);
  });
  // The network is moved to the device; eval is called on either the moved object or the original,
  // as eval_target says, and the original is what is returned.
  const py::object moved = network.attr("to")(device);
  (eval_target == EvalTarget::kMovedNetwork ? moved : network).attr("eval")();
  return network;
}

py::object tracker_from_options(const char* package, const py::object& args) {
  // Every tracker setting comes from the options of the same name, except the update strategy,
  // which is always "ema_with_history".
  return pyutil::package_attr(package, "SpeakerTracker")(
      py::arg("wespeaker_model") = args.attr("wespeaker_model"),
      py::arg("similarity_threshold") = args.attr("similarity_threshold"),
      py::arg("low_similarity_threshold") = args.attr("low_similarity_threshold"),
      py::arg("max_inter_sisdr_for_update") = args.attr("max_inter_sisdr_for_update"),
      py::arg("short_speech_duration") = args.attr("short_speech_duration"),
      py::arg("short_speech_threshold_drop") = args.attr("short_speech_threshold_drop"),
      py::arg("embedding_update_strategy") = "ema_with_history");
}

py::object processor_from_options(const char* package, const py::object& args, const SeparationModels& models,
                                  const py::object& sample_rate) {
  // The sample rate is passed separately, not read from args, and segments_save_dir is always
  // None, so processors built here never write inspection dumps.
  return pyutil::package_attr(package, "CSSProcessor")(
      py::arg("separation_model") = models.network, py::arg("speaker_tracker") = models.tracker,
      py::arg("max_speakers") = args.attr("max_speakers"), py::arg("seg_duration") = args.attr("seg_duration"),
      py::arg("hop_duration") = args.attr("hop_duration"), py::arg("sample_rate") = sample_rate,
      py::arg("sisdr_threshold") = args.attr("sisdr_threshold"),
      py::arg("sisdr_threshold_prev") = args.attr("sisdr_threshold_prev"),
      py::arg("merge_threshold") = args.attr("merge_threshold"), py::arg("device") = models.device,
      py::arg("segments_save_dir") = py::none());
}

}  // namespace speech
