// rms_level and rms_normalize over NumPy arrays of any shape, in the array's
// own floating-point type.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <vector>

#include "bindings/leadvoice/driver_parts.h"
#include "bindings/leadvoice/module_lookup.h"
#include "common/errors.h"
#include "driver/rms.h"
#include "pyutil/numpy_view.h"
#include "pyutil/py_print.h"
#include "pyutil/text_signature.h"

namespace py = pybind11;

namespace speech {
namespace {

// The samples in memory order as one contiguous run, which is the order in
// which NumPy reduces a contiguous array.
py::array flat_samples(const py::object& audio) {
  // Only float32 and float64 arrays are accepted; any other dtype raises a TypeError that names
  // it.
  const py::array array = pyutil::numpy_array(audio, "audio");
  const py::dtype dtype = array.dtype();
  if (!dtype.is(py::dtype::of<float>()) && !dtype.is(py::dtype::of<double>())) {
    throw common::TypeError("audio must be a float32 or float64 array, got " + pyutil::py_str(dtype));
  }
  // The "K" order flattens in memory order, which gives a view where the layout allows one.
  return array.attr("ravel")("K");
}

template <typename T>
py::object rms_of(const py::array& flat) {
  const auto samples = py::array_t<T, py::array::c_style>::ensure(flat);
  // The result is wrapped in the array's own scalar type, so float32 input gives a NumPy float32
  // and float64 input gives a NumPy float64.
  return py::dtype::of<T>().attr("type")(driver::rms_level(common::contiguous_samples(samples.data(), samples.size())));
}

py::object rms_level_py(py::object audio) {
  const py::array flat = flat_samples(audio);
  // flat_samples has already limited the dtype to these two, so anything that is not float32 is
  // float64.
  return flat.dtype().is(py::dtype::of<float>()) ? rms_of<float>(flat) : rms_of<double>(flat);
}

template <typename T>
py::array normalized(const py::array& source, const py::array& flat, double gain) {
  const auto samples = py::array_t<T, py::array::c_style>::ensure(flat);
  const std::vector<T> out =
      driver::scale_with_peak_limit(common::contiguous_samples(samples.data(), samples.size()), gain);
  // The scaled samples go into a new array, and the input is left untouched.
  py::array_t<T> result(static_cast<py::ssize_t>(out.size()), out.data());
  return result.attr("reshape")(source.attr("shape"));
}

py::object rms_normalize(py::object audio, py::object target_rms) {
  // The flattening is done before the RMS is measured, so a non-float array raises before
  // rms_level is called.
  const py::array flat = flat_samples(audio);
  const py::object cur_rms = leadvoice_attr("rms_level")(audio);
  // A silent signal is returned as the same object, unscaled, which avoids dividing by zero.
  if (py::bool_(cur_rms.equal(py::int_(0)))) return audio;
  // For example, a target of 0.1 and a current RMS of 0.05 give a gain of 2.0, which
  // scale_with_peak_limit then applies.
  const double gain = (target_rms / cur_rms).cast<double>();
  const auto source = py::reinterpret_borrow<py::array>(audio);
  return flat.dtype().is(py::dtype::of<float>()) ? normalized<float>(source, flat, gain)
                                                  : normalized<double>(source, flat, gain);
}

}  // namespace

void define_rms(py::module_& m) {
  pyutil::def_function(m, "rms_level", &rms_level_py, py::arg("audio"), "计算音频的RMS（均方根）能量");
  pyutil::def_function(m, "rms_normalize", &rms_normalize, py::arg("audio"), py::arg("target_rms") = 0.1);
}

}  // namespace speech
