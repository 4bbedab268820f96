#pragma once
// A checkpoint that a driver's option names. A file of another role (a
// separation checkpoint given as the detector's, a wav given as a
// checkpoint) fails deep inside the tensor library with a text that names
// neither the option nor the file ("KeyError: 'model'"); the error is
// raised again as its own type with a message that names all three.
#include <pybind11/pybind11.h>

#include <functional>

namespace speech {

struct CheckpointOption {
  const char* flag;  // "--detector_ckpt"
  const char* what;  // what the file must hold: "多说话人检测模型权重"
};

// Runs `load`, the reading of `path` and the taking of its weights. An
// Exception it raises comes out as the same type, its text
// "<flag> 不是<what>: <path> (<what was missing or wrong>)" and the
// original as its cause; one whose type cannot be made from one text
// (UnicodeDecodeError) comes out itself, that text added as its note
// (BaseException.add_note); a file that is not there (FileNotFoundError, whose
// own text names it) and every non-Exception (an interrupt) go on as they
// were.
void load_naming_option(const CheckpointOption& option, const pybind11::object& path,
                        const std::function<void()>& load);

}  // namespace speech
