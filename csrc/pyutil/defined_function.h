#pragma once
// Whether a function, a method or a class is the one its module's source
// defines, judged by what it is and not by what a name held at some moment:
// a patch made before anything was noted (a wrapper script, a
// sitecustomize) is as visible as one made later. A function is its
// module's own when it runs that module's code for its name, as the module's
// source compiles afresh, in that module's own namespace; a wrapper, a
// lambda, a function of another module or one whose code was swapped is
// not. Source that cannot be read or compiled defines nothing, so whatever
// depends on it is judged not as defined.
#include <pybind11/pybind11.h>

#include <map>
#include <string>
#include <utility>

namespace speech::pyutil {
namespace detail {

// The qualified name a code object's function gets inside `parent_name`,
// for interpreters whose code objects do not carry one.
inline std::string nested_name(const std::string& parent_name, bool parent_is_function, const std::string& name) {
  if (parent_name.empty()) return name;
  return parent_name + (parent_is_function ? ".<locals>." : ".") + name;
}

inline void collect_codes(const pybind11::handle& code, const std::string& code_name, bool is_function,
                          const pybind11::dict& table) {
  constexpr int kOptimized = 0x1;  // CO_OPTIMIZED: a function's code, not a class body's
  for (const pybind11::handle constant : code.attr("co_consts")) {
    if (!PyCode_Check(constant.ptr())) continue;
    const std::string inner_name =
        pybind11::hasattr(constant, "co_qualname")
            ? pybind11::str(constant.attr("co_qualname")).cast<std::string>()
            : nested_name(code_name, is_function, pybind11::str(constant.attr("co_name")).cast<std::string>());
    const bool inner_is_function = (constant.attr("co_flags").cast<int>() & kOptimized) != 0;
    // Two definitions under one name (a property's getter and setter): either is the module's own.
    if (!table.contains(inner_name.c_str())) table[inner_name.c_str()] = pybind11::list();
    table[inner_name.c_str()].cast<pybind11::list>().append(constant);
    collect_codes(constant, inner_name, inner_is_function, table);
  }
}

// Qualified name -> the code objects the source of `module` compiles to,
// compiled once per module for the life of the process.
inline pybind11::dict fresh_codes(const pybind11::handle& module, const std::string& module_name) {
  static std::map<std::string, pybind11::handle> compiled;  // held for the process, like the modules
  const auto found = compiled.find(module_name);
  if (found != compiled.end()) return pybind11::reinterpret_borrow<pybind11::dict>(found->second);
  pybind11::dict table;
  try {
    const pybind11::object loader = module.attr("__spec__").attr("loader");
    const pybind11::object source = loader.attr("get_source")(module_name);
    if (!source.is_none()) {
      const pybind11::object code = pybind11::module_::import("builtins")
                                        .attr("compile")(source, module.attr("__file__"), "exec", 0, true);
      collect_codes(code, "", false, table);
    }
  } catch (const pybind11::error_already_set&) {
    table = pybind11::dict();  // unreadable source defines nothing
  }
  compiled.emplace(module_name, table.inc_ref());
  return table;
}

inline pybind11::object loaded_module(const std::string& module_name) {
  const pybind11::dict modules = pybind11::module_::import("sys").attr("modules");
  return modules.contains(module_name.c_str()) ? pybind11::reinterpret_borrow<pybind11::object>(modules[module_name.c_str()])
                                               : pybind11::none();
}

}  // namespace detail

// Whether `fn` is the plain function that the loaded module `module_name`
// defines in its source as `qualname`: that very code, in that module's
// namespace.
inline bool is_defined_function(const pybind11::handle& fn, const std::string& module_name,
                                const std::string& qualname) {
  if (!PyFunction_Check(fn.ptr())) return false;
  const pybind11::object module = detail::loaded_module(module_name);
  if (module.is_none() || !fn.attr("__globals__").is(module.attr("__dict__"))) return false;
  const pybind11::dict codes = detail::fresh_codes(module, module_name);
  if (!codes.contains(qualname.c_str())) return false;
  const pybind11::object code = fn.attr("__code__");
  for (const pybind11::handle defined : codes[qualname.c_str()])
    if (code.equal(defined)) return true;
  return false;
}

// Whether `cls` says it is the class `qualname` of the module `module_name`.
inline bool names_class(const pybind11::handle& cls, const std::string& module_name, const std::string& qualname) {
  return pybind11::str(cls.attr("__module__")).equal(pybind11::str(module_name)) &&
         pybind11::str(cls.attr("__qualname__")).equal(pybind11::str(qualname));
}

// The class along `cls`'s method resolution order whose own namespace holds
// `name`, with what it holds there, as an attribute lookup on an instance
// finds it before any descriptor runs; (None, None) when none holds it.
inline std::pair<pybind11::object, pybind11::object> defining_class(const pybind11::handle& cls, const char* name) {
  for (const pybind11::handle klass : cls.attr("__mro__")) {
    const pybind11::object own = klass.attr("__dict__");
    if (own.contains(name)) return {pybind11::reinterpret_borrow<pybind11::object>(klass), own[name]};
  }
  return {pybind11::none(), pybind11::none()};
}

// Whether an instance of `cls` reaches, as `name`, the function that the
// module `module_name` defines as `qualname`.
inline bool offers_defined_method(const pybind11::handle& cls, const char* name, const std::string& module_name,
                                  const std::string& qualname) {
  return is_defined_function(defining_class(cls, name).second, module_name, qualname);
}

}  // namespace speech::pyutil
