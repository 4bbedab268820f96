/*
 * Writes one 1-D signal as a mono 16-bit PCM wav after checking its shape, taking float32 samples
 * directly and converting everything else to float64 first.
 */
#include "bindings/driver_steps/mono_wav.h"

#include <pybind11/numpy.h>

#include "common/errors.h"
#include "common/wav_io.h"
#include "pyutil/package_namespace.h"

namespace py = pybind11;

namespace speech {

void write_mono_wav(const char* package, const std::string& path, const py::object& signal, const py::object& rate,
                    const char* what, std::optional<mode_t> replaced) {
  const py::array array = pyutil::package_attr(package, "np").attr("ascontiguousarray")(signal);
  // The shape is checked before `rate` is cast, so a wrong shape reports the signal, not the rate.
  if (array.ndim() != 1) {
    throw common::ValueError(std::string(what) + " for " + path + " must be 1-D, got " + std::to_string(array.ndim()) +
                     " dimensions");
  }
  const int sample_rate = rate.cast<int>();
  // A float32 array is used without conversion.
  if (array.dtype().is(py::dtype::of<float>())) {
    const auto samples = py::array_t<float>::ensure(array);
    common::write_wav(path, samples.data(), samples.size(), 1, sample_rate, common::WavSubtype::kPcm16, replaced);
    return;
  }
  // forcecast converts any other dtype (int16, float16, …) to float64; a null result means NumPy
  // raised, and that pending error is thrown.
  const auto samples = py::array_t<double, py::array::c_style | py::array::forcecast>::ensure(array);
  if (!samples) throw py::error_already_set();
  common::write_wav(path, samples.data(), samples.size(), 1, sample_rate, common::WavSubtype::kPcm16, replaced);
}

}  // namespace speech
