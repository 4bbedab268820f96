#include "bindings/triageflow/detector_trunk.h"

#include <torch/csrc/utils/pybind.h>

#include <initializer_list>
#include <string>

#include "bindings/triageflow/package_lookup.h"

namespace py = pybind11;

namespace speech {
namespace {

// Conv2d settings are (frequency, time) pairs: the trunk's maps are
// (batch, channels, frequency, time).
constexpr size_t kTimeAxis = 1;

// The trunk's layers in the order its frame-level map runs them.
constexpr std::initializer_list<const char*> kTrunkLayers = {"conv1", "bn1", "layer1", "layer2", "layer3", "layer4"};

// A layer that keeps the trunk from being cut; carries the reason out of
// the walk.
struct NotLocal {
  std::string why;
};

std::string kind_name(const py::handle& object) { return py::str(py::type::handle_of(object).attr("__name__")); }

// A class by where it is defined: module and qualified name.
std::string full_kind_name(const py::handle& object) {
  const py::handle kind = py::type::handle_of(object);
  return py::str(kind.attr("__module__")).cast<std::string>() + "." + py::str(kind.attr("__qualname__")).cast<std::string>();
}

// The package's residual blocks, also as a network built before a reload of
// their module holds them: known by where they are defined, since the code
// fingerprint and the one-time comparison guard what they compute.
bool is_package_block(const py::handle& layer) {
  const std::string where = full_kind_name(layer);
  return where == "multi_speaker_detector.resnet.resnet.BasicBlock" ||
         where == "multi_speaker_detector.resnet.resnet.Bottleneck";
}

bool is_exactly(const py::handle& object, const py::object& kind) {
  return py::type::handle_of(object).is(kind);
}

// The time member of one of a convolution's (frequency, time) settings.
int64_t time_setting(const py::handle& conv, const char* setting, const std::string& name) {
  const py::object pair = conv.attr(setting);
  if (!py::isinstance<py::tuple>(pair) || py::len(pair) != 2 || !py::isinstance<py::int_>(pair[py::int_(1)]))
    throw NotLocal{"卷积 " + name + " 的 " + setting + " 不是两个整数: " + py::repr(pair).cast<std::string>()};
  return py::reinterpret_borrow<py::tuple>(pair)[kTimeAxis].cast<int64_t>();
}

void require_plain_tensors(const py::handle& layer, const std::string& name, const py::object& torch) {
  for (const char* table : {"_parameters", "_buffers"}) {
    for (const py::handle item : layer.attr(table).attr("items")()) {
      const py::handle tensor = item[py::int_(1)];
      if (tensor.is_none()) continue;
      if (!is_exactly(tensor, torch.attr("Tensor")) && !is_exactly(tensor, torch.attr("nn").attr("Parameter")))
        throw NotLocal{name + "." + py::str(item[py::int_(0)]).cast<std::string>() + " 是 " + kind_name(tensor) +
                       "，不是普通张量"};
    }
  }
}

void require_plain_call(const py::handle& layer, const std::string& name) {
  if (py::bool_(layer.attr("training"))) throw NotLocal{"层 " + name + " 处于训练模式"};
}

// A hook anywhere in the network, the detector itself included, sees the
// maps the long road hands on, or calls into it.
void require_no_hooks(const py::object& model) {
  for (const py::handle item : model.attr("named_modules")()) {
    const py::handle module = item[py::int_(1)];
    for (const char* table : {"_forward_pre_hooks", "_forward_hooks"}) {
      if (!py::bool_(py::getattr(module, table, py::none()))) continue;
      const std::string name = py::str(item[py::int_(0)]);
      throw NotLocal{(name.empty() ? std::string("检测器网络本身") : "层 " + name) + " 挂有钩子"};
    }
  }
}

triage::FrameReach conv_reach(const py::handle& conv, const std::string& name) {
  const std::string mode = py::str(conv.attr("padding_mode"));
  if (mode != "zeros") throw NotLocal{"卷积 " + name + " 沿时间的填充是 " + mode + "，不是零填充"};
  return triage::FrameReach::of_conv({time_setting(conv, "kernel_size", name), time_setting(conv, "stride", name),
                                      time_setting(conv, "padding", name), time_setting(conv, "dilation", name)});
}

void require_running_statistics(const py::handle& norm, const std::string& name) {
  const bool tracked = py::bool_(norm.attr("track_running_stats"));
  if (!tracked || norm.attr("running_mean").is_none() || norm.attr("running_var").is_none())
    throw NotLocal{"批归一化 " + name + " 没有运行统计量"};
}

triage::FrameReach reach_of(const py::handle& layer, const std::string& name);

// Children in registration order, the order the package's blocks and
// sequences run them; `skip` is a child that is not on that path.
triage::FrameReach series_reach(const py::handle& module, const std::string& name, const char* skip) {
  triage::FrameReach reach;
  for (const py::handle item : module.attr("named_children")()) {
    const std::string child = py::str(item[py::int_(0)]);
    if (skip != nullptr && child == skip) continue;
    reach = reach.then(reach_of(item[py::int_(1)], name + "." + child));
  }
  return reach;
}

// A residual block: its main path summed with its shortcut.
triage::FrameReach block_reach(const py::handle& block, const std::string& name) {
  const triage::FrameReach main = series_reach(block, name, "shortcut");
  const triage::FrameReach shortcut = reach_of(block.attr("shortcut"), name + ".shortcut");
  if (main.stride() != shortcut.stride()) throw NotLocal{"残差块 " + name + " 两条路径的步长不同"};
  return main.beside(shortcut);
}

triage::FrameReach reach_of(const py::handle& layer, const std::string& name) {
  const py::object torch = triage_attr("torch");
  const py::object nn = torch.attr("nn");
  require_plain_call(layer, name);
  require_plain_tensors(layer, name, torch);
  if (is_exactly(layer, nn.attr("Conv2d"))) return conv_reach(layer, name);
  if (is_exactly(layer, nn.attr("BatchNorm2d"))) {
    require_running_statistics(layer, name);
    return triage::FrameReach();  // with its running statistics, a per-frame affine map
  }
  if (is_exactly(layer, nn.attr("Sequential"))) return series_reach(layer, name, nullptr);
  if (is_package_block(layer)) return block_reach(layer, name);
  throw NotLocal{"层 " + name + " 是 " + full_kind_name(layer) + "，不是可分段的内置层"};
}

void require_no_global_state(const py::object& torch) {
  const py::object module = py::module_::import("torch.nn.modules.module");
  for (const char* table : {"_global_forward_pre_hooks", "_global_forward_hooks"}) {
    if (py::bool_(py::getattr(module, table, py::none()))) throw NotLocal{"注册了对所有模块生效的钩子"};
  }
  const py::object c = torch.attr("_C");
  const py::object function_mode = py::getattr(c, "_is_torch_function_mode_enabled", py::none());
  const py::object dispatch_stack = py::getattr(c, "_len_torch_dispatch_stack", py::none());
  if ((!function_mode.is_none() && py::bool_(function_mode())) ||
      (!dispatch_stack.is_none() && dispatch_stack().cast<int64_t>() > 0))
    throw NotLocal{"启用了 torch 函数模式或调度模式"};
}

}  // namespace

TrunkLocality trunk_locality(const py::object& model) {
  try {
    const py::object torch = triage_attr("torch");
    require_no_global_state(torch);
    require_no_hooks(model);
    const py::object backbone = py::getattr(model, "model_backbone", py::none());
    if (backbone.is_none() || !py::hasattr(backbone, "_get_frame_level_feat"))
      throw NotLocal{"网络没有 model_backbone._get_frame_level_feat 这一步"};
    triage::FrameReach reach;
    for (const char* layer : kTrunkLayers) {
      const py::object found = py::getattr(backbone, layer, py::none());
      if (found.is_none()) throw NotLocal{"主干没有层 " + std::string(layer)};
      reach = reach.then(reach_of(found, std::string("model_backbone.") + layer));
    }
    return {reach, ""};
  } catch (const NotLocal& reason) {
    return {std::nullopt, reason.why};
  }
}

}  // namespace speech
