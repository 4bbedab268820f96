#include "bindings/driver_steps/checkpoint_option.h"

#include <string>

#include "pyutil/fs_path.h"
#include "pyutil/py_print.h"
#include "pyutil/raise_error.h"

namespace py = pybind11;

namespace speech {
namespace {

// A missing key's own text is only the key, quoted.
std::string fault_of(py::error_already_set& e) {
  const std::string text = pyutil::py_str(e.value());
  if (e.matches(PyExc_KeyError)) return "缺少 " + text + " 项";
  return text.empty() ? pyutil::py_str(e.type().attr("__name__")) : text;
}

}  // namespace

void load_naming_option(const CheckpointOption& option, const py::object& path, const std::function<void()>& load) {
  try {
    load();
  } catch (py::error_already_set& e) {
    if (!e.matches(PyExc_Exception) || e.matches(PyExc_FileNotFoundError)) throw;
    const std::string text = std::string(option.flag) + " 不是" + option.what + ": " + pyutil::fs_encode(path) +
                             " (" + fault_of(e) + ")";
    py::object renamed;
    try {
      renamed = e.type()(pyutil::utf8_text(text));
    } catch (py::error_already_set&) {
      // A type that cannot be made from one text (UnicodeDecodeError, from
      // an old pickle) is kept as it is, the text added as its note.
      e.value().attr("add_note")(pyutil::utf8_text(text));
      throw e;
    }
    renamed.attr("__cause__") = e.value();
    pyutil::raise_instance(renamed);
  }
}

}  // namespace speech
