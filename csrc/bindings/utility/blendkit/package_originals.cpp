/*
 * Keeps the function objects the package's audio readers, resampler and convolution step start
 * with, and later tells whether the names in use are still bound to those same objects. The
 * remember functions fill one shared record and must run before the matching check.
 */
#include "bindings/utility/blendkit/package_originals.h"

#include "bindings/utility/blendkit/package_lookup.h"
#include "pyutil/kept_original.h"

namespace py = pybind11;

namespace speech::mixture {
namespace {

struct Originals {
  pyutil::KeptOriginal load_audio;
  pyutil::KeptOriginal safe_sf_read;
  pyutil::KeptOriginal resample;
  pyutil::KeptOriginal truncate_method;
  pyutil::KeptOriginal fft_convolve;
};

// A function-local static, so every call shares one record, built on first use.
Originals& originals() {
  static Originals kept;
  return kept;
}

}  // namespace

void remember_original_readers(const py::module_& package) {
  Originals& o = originals();
  o.load_audio.keep(package.attr("_load_audio"));
  o.safe_sf_read.keep(package.attr("_safe_sf_read"));
  // The project's own resampler, the very function object its extension
  // made; anything else bound as librosa.resample, also before blendkit was
  // made (a sitecustomize), is called as bound.
  o.resample.keep(py::module_::import("speech_resample").attr("_own_resample"));
}

void remember_original_convolution(const py::object& dataset_class, const py::module_& package) {
  Originals& o = originals();
  o.truncate_method.keep(dataset_class.attr("_fft_convolve_truncate"));
  o.fft_convolve.keep(package.attr("_fft_convolve"));
}

bool readers_are_original() {
  const Originals& o = originals();
  // A librosa without resample compares None against the kept resampler.
  return o.load_audio.is(blendkit_attr("_load_audio")) && o.safe_sf_read.is(blendkit_attr("_safe_sf_read")) &&
         o.resample.is(py::getattr(blendkit_attr("librosa"), "resample", py::none()));
}

bool convolution_is_original(const py::object& dataset) {
  const Originals& o = originals();
  const py::object method = dataset.attr("_fft_convolve_truncate");
  // The attribute must be a bound method of this very dataset wrapping the kept function, so a
  // replacement on the instance or class, or a method bound to another object, fails.
  return PyMethod_Check(method.ptr()) && o.truncate_method.is(PyMethod_GET_FUNCTION(method.ptr())) &&
         PyMethod_GET_SELF(method.ptr()) == dataset.ptr() && o.fft_convolve.is(blendkit_attr("_fft_convolve"));
}

}  // namespace speech::mixture
