// The detector network judged by definition: each layer's class and every
// method its call runs against the source of the module that defines it,
// torch's functions against torch's own built-in functions.
#include "bindings/triageflow/detector_layers.h"

#include <pybind11/pybind11.h>
#include <torch/csrc/autograd/python_variable.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "pyutil/defined_function.h"
#include "pyutil/module_hooks.h"

namespace py = pybind11;

namespace speech {
namespace {

constexpr const char* kDetectorModule = "multi_speaker_detector.resnet.resnet";
constexpr const char* kPoolingModule = "multi_speaker_detector.resnet.pooling_layers";
constexpr const char* kModuleModule = "torch.nn.modules.module";
constexpr const char* kConvModule = "torch.nn.modules.conv";
constexpr const char* kNormModule = "torch.nn.modules.batchnorm";
constexpr const char* kContainerModule = "torch.nn.modules.container";
constexpr const char* kLinearModule = "torch.nn.modules.linear";
constexpr const char* kFunctionalModule = "torch.nn.functional";

// A method an instance reaches by `name`, as the module defines it.
struct Method {
  const char* name;
  const char* module;
  const char* qualname;
};

// What a layer's forward, or the stretches standing in for it, read of the
// layer: each of exactly one builtin kind, so that it behaves as that kind
// does (a derived str or tensor may compute anything when used).
enum class Kind {
  kTensor,          // a torch.Tensor or nn.Parameter, nothing derived
  kTensorOrNone,
  kInt,
  kFloat,
  kFloatOrNone,
  kBool,
  kStr,
  kIntTuple,
};

struct Setting {
  const char* name;
  Kind kind;
};

struct LayerClass {
  DetectorLayer kind;
  const char* module;
  const char* name;
  std::vector<Method> methods;  // what its forward runs, beside what every module's call runs
  std::vector<Setting> settings;
};

const std::vector<LayerClass>& layer_classes() {
  static const std::vector<LayerClass> classes = {
      {DetectorLayer::kDetector, kDetectorModule, "NoisyDetectorV2",
       {{"forward", kDetectorModule, "NoisyDetectorV2.forward"}},
       {{"n_fft", Kind::kInt}, {"stride", Kind::kInt}, {"window", Kind::kStr}}},
      {DetectorLayer::kTrunk, kDetectorModule, "ResNet",
       {{"forward", kDetectorModule, "ResNet.forward"},
        {"_get_frame_level_feat", kDetectorModule, "ResNet._get_frame_level_feat"}},
       {{"two_emb_layer", Kind::kBool}}},
      {DetectorLayer::kBasicBlock, kDetectorModule, "BasicBlock",
       {{"forward", kDetectorModule, "BasicBlock.forward"}}, {}},
      {DetectorLayer::kBottleneck, kDetectorModule, "Bottleneck",
       {{"forward", kDetectorModule, "Bottleneck.forward"}}, {}},
      {DetectorLayer::kStatisticsPool, kPoolingModule, "TSTP",
       {{"forward", kPoolingModule, "TSTP.forward"}}, {{"VAR_FLOOR", Kind::kFloat}}},
      {DetectorLayer::kConv, kConvModule, "Conv2d",
       {{"forward", kConvModule, "Conv2d.forward"}, {"_conv_forward", kConvModule, "Conv2d._conv_forward"}},
       {{"weight", Kind::kTensor}, {"bias", Kind::kTensorOrNone}, {"kernel_size", Kind::kIntTuple},
        {"stride", Kind::kIntTuple}, {"padding", Kind::kIntTuple}, {"dilation", Kind::kIntTuple},
        {"groups", Kind::kInt}, {"padding_mode", Kind::kStr}}},
      {DetectorLayer::kNorm, kNormModule, "BatchNorm2d",
       {{"forward", kNormModule, "_BatchNorm.forward"},
        {"_check_input_dim", kNormModule, "BatchNorm2d._check_input_dim"}},
       {{"weight", Kind::kTensorOrNone}, {"bias", Kind::kTensorOrNone}, {"running_mean", Kind::kTensor},
        {"running_var", Kind::kTensor}, {"eps", Kind::kFloat}, {"momentum", Kind::kFloatOrNone},
        {"track_running_stats", Kind::kBool}}},
      {DetectorLayer::kSequential, kContainerModule, "Sequential",
       {{"forward", kContainerModule, "Sequential.forward"}, {"__iter__", kContainerModule, "Sequential.__iter__"}},
       {}},
      {DetectorLayer::kLinear, kLinearModule, "Linear", {{"forward", kLinearModule, "Linear.forward"}},
       {{"weight", Kind::kTensor}, {"bias", Kind::kTensorOrNone}}},
      {DetectorLayer::kIdentity, kLinearModule, "Identity", {{"forward", kLinearModule, "Identity.forward"}}, {}},
  };
  return classes;
}

// What calling any module runs before its forward.
constexpr Method kModuleCall[] = {{"_call_impl", kModuleModule, "Module._call_impl"},
                                  {"__getattr__", kModuleModule, "Module.__getattr__"}};

bool offers(pyutil::FunctionJudge& judge, const py::handle& cls, const Method& method) {
  return pyutil::offers_defined_method(judge, cls, method.name, method.module, method.qualname);
}

// `__call__` is the call's own implementation, or the wrapper around it
// that newer torch versions put first.
bool call_as_defined(pyutil::FunctionJudge& judge, const py::handle& cls) {
  for (const Method& method : kModuleCall)
    if (!offers(judge, cls, method)) return false;
  return offers(judge, cls, {"__call__", kModuleModule, "Module._call_impl"}) ||
         offers(judge, cls, {"__call__", kModuleModule, "Module._wrapped_call_impl"});
}

// An attribute of the layer's own under a method's name is what a call
// would reach instead.
bool hides_a_method(const py::handle& layer, const LayerClass& defined) {
  const py::object own = py::getattr(layer, "__dict__", py::none());
  if (!py::isinstance<py::dict>(own)) return false;
  for (const Method& method : defined.methods)
    if (own.contains(method.name)) return true;
  for (const Method& method : kModuleCall)
    if (own.contains(method.name)) return true;
  return own.contains("__call__");
}

bool is_plain_tensor(const py::handle& value) { return THPVariable_CheckExact(value.ptr()); }

bool is_exactly(const py::handle& value, PyTypeObject* type) { return Py_TYPE(value.ptr()) == type; }

bool of_kind(const py::handle& value, Kind kind) {
  switch (kind) {
    case Kind::kTensor:
      return is_plain_tensor(value);
    case Kind::kTensorOrNone:
      return value.is_none() || is_plain_tensor(value);
    case Kind::kInt:
      return is_exactly(value, &PyLong_Type);
    case Kind::kFloat:
      return is_exactly(value, &PyFloat_Type);
    case Kind::kFloatOrNone:
      return value.is_none() || is_exactly(value, &PyFloat_Type);
    case Kind::kBool:
      return is_exactly(value, &PyBool_Type);
    case Kind::kStr:
      return is_exactly(value, &PyUnicode_Type);
    case Kind::kIntTuple:
      if (!is_exactly(value, &PyTuple_Type)) return false;
      for (const py::handle item : py::reinterpret_borrow<py::tuple>(value))
        if (!is_exactly(item, &PyLong_Type)) return false;
      return true;
  }
  return false;
}

// Settings whose reach along time the stretches know, each of its exact
// builtin kind: a convolution that pads with zeros (others wrap or mirror
// along time), a batch normalisation that normalises by its running
// statistics (without them it normalises over the whole utterance, even in
// evaluation mode).
bool settings_known(const LayerClass& defined, const py::handle& layer) {
  if (!is_exactly(layer.attr("training"), &PyBool_Type) || py::bool_(layer.attr("training"))) return false;
  for (const Setting& setting : defined.settings)
    if (!of_kind(py::getattr(layer, setting.name, py::none()), setting.kind)) return false;
  if (defined.kind == DetectorLayer::kConv) return py::str(layer.attr("padding_mode")).equal(py::str("zeros"));
  return true;
}

// Every table a module's call and its children's walk read, plain: hooks
// as torch's call tests them, children, parameters and buffers in an
// ordinary dict whose items are what they say.
bool tables_plain(const py::handle& layer) {
  for (const char* name : {"_modules", "_parameters", "_buffers"})
    if (!pyutil::is_plain_dict(py::getattr(layer, name, py::none()))) return false;
  return !pyutil::has_own_hooks(layer);
}

// The module-level names through which the network's code and torch's own
// functions reach other modules.
struct ModuleName {
  const char* module;
  const char* name;
  const char* target;
};

constexpr ModuleName kModuleNames[] = {
    {kDetectorModule, "torch", "torch"},
    {kDetectorModule, "F", kFunctionalModule},
    {kDetectorModule, "pooling_layers", kPoolingModule},
    {kPoolingModule, "torch", "torch"},
    {"torch.functional", "F", kFunctionalModule},
    {"torch.functional", "_VF", "torch._VF"},
    {kFunctionalModule, "torch", "torch"},
    {kConvModule, "F", kFunctionalModule},
    {kNormModule, "F", kFunctionalModule},
    {kLinearModule, "F", kFunctionalModule},
};

bool module_names_own() {
  const py::dict modules = py::module_::import("sys").attr("modules");
  for (const ModuleName& entry : kModuleNames) {
    if (!modules.contains(entry.module) || !modules.contains(entry.target)) return false;
    const py::object held = py::getattr(modules[entry.module], entry.name, py::none());
    if (!held.is(modules[entry.target])) return false;
  }
  return true;
}

// torch's built-in functions as torch's C core offers them.
bool builtins_own(const py::handle& owner, std::initializer_list<const char*> names, const py::handle& home) {
  for (const char* name : names) {
    const py::object held = py::getattr(owner, name, py::none());
    if (held.is_none() || !held.is(py::getattr(home, name, py::none()))) return false;
  }
  return true;
}

// What the network's forward and the stretches' own arithmetic reach
// through torch's names: the spectrogram (window, transform, magnitude,
// log), the layers' functional forms and the pooling's statistics.
bool torch_functions_own(pyutil::FunctionJudge& judge, const py::object& model) {
  const py::module_ torch = py::module_::import("torch");
  const py::object functional = py::module_::import(kFunctionalModule);
  const py::object variable_functions = py::module_::import("torch._C").attr("_VariableFunctions");
  const py::object window = model.attr("window");
  if (!py::isinstance<py::str>(window)) return false;
  const std::string window_function = window.cast<std::string>() + "_window";
  return builtins_own(torch,
                      {window_function.c_str(), "abs", "log", "var", "sqrt", "cat", "tensor", "relu", "relu_",
                       "batch_norm", "conv2d"},
                      variable_functions) &&
         builtins_own(torch.attr("_VF"), {"stft"}, variable_functions) &&
         builtins_own(functional, {"conv2d"}, variable_functions) &&
         builtins_own(functional, {"linear", "pad"}, py::module_::import("torch._C").attr("_nn")) &&
         judge.defined(torch.attr("stft"), "torch.functional", "stft") &&
         judge.defined(functional.attr("relu"), kFunctionalModule, "relu") &&
         judge.defined(functional.attr("batch_norm"), kFunctionalModule, "batch_norm");
}

// The tensor methods the network's code calls, as torch's C core defines
// them: one put on torch.Tensor itself would be reached first.
bool tensor_methods_own() {
  const py::module_ c_core = py::module_::import("torch._C");
  const py::object base = py::hasattr(c_core, "_TensorBase") ? c_core.attr("_TensorBase") : c_core.attr("TensorBase");
  const py::object tensor = py::module_::import("torch").attr("Tensor");
  for (const char* name : {"__getitem__", "__add__", "__iadd__", "transpose", "dim", "size", "view", "permute",
                           "unsqueeze_", "reshape", "mean", "shape", "dtype", "device"}) {
    if (!pyutil::defining_class(tensor, name).first.is(base)) return false;
  }
  return true;
}

// No mode of torch's that sees every call, and no class of a parameter that
// hands its calls on: a torch function mode or a dispatch mode (entered
// for the process or around this call) may change any function the
// network's forward calls, and the stretches call some of them natively.
bool no_mode_active() {
  const py::module_ c_core = py::module_::import("torch._C");
  for (const char* stack : {"_len_torch_function_stack", "_len_torch_dispatch_stack"}) {
    const py::object length = py::getattr(c_core, stack, py::none());
    if (!length.is_none() && length().cast<int64_t>() != 0) return false;
  }
  const py::object mode_enabled = py::getattr(c_core, "_is_torch_function_mode_enabled", py::none());
  if (!mode_enabled.is_none() && py::bool_(mode_enabled())) return false;
  const py::object parameter = py::module_::import("torch.nn.parameter").attr("Parameter");
  return pyutil::defining_class(parameter, "__torch_function__")
      .second.is(py::getattr(c_core, "_disabled_torch_function_impl", py::none()));
}

}  // namespace

bool names_detector_class(const py::handle& model) {
  return pyutil::names_class(py::type::handle_of(model), kDetectorModule, "NoisyDetectorV2");
}

std::optional<DetectorLayer> layer_as_defined(pyutil::FunctionJudge& judge, const py::handle& layer) {
  const py::handle cls = py::type::handle_of(layer);
  for (const LayerClass& defined : layer_classes()) {
    if (!pyutil::names_class(cls, defined.module, defined.name)) continue;
    for (const Method& method : defined.methods)
      if (!offers(judge, cls, method)) return std::nullopt;
    if (!call_as_defined(judge, cls) || hides_a_method(layer, defined)) return std::nullopt;
    if (!tables_plain(layer) || !settings_known(defined, layer)) return std::nullopt;
    return defined.kind;
  }
  return std::nullopt;
}

bool network_as_defined(pyutil::FunctionJudge& judge, const py::object& model) {
  if (layer_as_defined(judge, model) != DetectorLayer::kDetector || pyutil::has_global_module_hooks()) return false;
  if (!no_mode_active() || !module_names_own() || !tensor_methods_own() || !torch_functions_own(judge, model))
    return false;
  for (const py::handle layer : model.attr("modules")())
    if (!layer_as_defined(judge, layer)) return false;
  return true;
}

}  // namespace speech
