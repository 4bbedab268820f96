#pragma once
// The interpreter's class of a run refused at start (common::RunRefused),
// "RunRefused", a ValueError subclass in the driver package's namespace:
// the package's launcher prints it as one line, and a caller that catches
// ValueError still catches it.
#include <pybind11/pybind11.h>

#include <string>

#include "common/errors.h"
#include "pyutil/errors.h"

namespace speech::pyutil {

inline void register_run_refused(const pybind11::module_& package) {
  namespace py = pybind11;
  // One class per extension module, its translator local to it.
  static PyObject* run_refused = nullptr;
  const std::string name = py::str(package.attr("__name__")).cast<std::string>() + ".RunRefused";
  run_refused = PyErr_NewException(name.c_str(), PyExc_ValueError, nullptr);
  if (run_refused == nullptr) throw py::error_already_set();
  package.attr("RunRefused") = py::reinterpret_borrow<py::object>(run_refused);
  py::register_local_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const common::RunRefused& e) {
      set_error(run_refused, e.what());
    }
  });
}

}  // namespace speech::pyutil
