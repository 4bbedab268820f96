#pragma once
// Whether a function, a method or a class is the one its module's source
// defines, judged by what it is and not by what a name held at some moment:
// a patch made before anything was noted (a wrapper script, a
// sitecustomize) is as visible as one made later. A function is its
// module's own when it runs that module's code for its name, as the module's
// source compiles afresh, in that module's own namespace; a wrapper, a
// lambda, a function of another module or one whose code was swapped is
// not. Its defaults are the ones its source writes (where they are
// literals), and every global its code reads is what it is as well: a
// module the one imported under its name, a built-in function the one its
// owner holds, a class the one its module holds, a function judged by this
// same rule. Source that cannot be read or compiled defines nothing, so
// whatever depends on it is judged not as defined.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <map>
#include <string>
#include <tuple>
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

// What a module's source compiles to and writes as defaults: qualified name
// -> its code objects; (qualified name, first line) -> (defaults, keyword
// defaults) as the source writes them.
// Held for the process, like the modules they describe (never released, so
// nothing is dropped after the interpreter has gone).
struct Definitions {
  pybind11::handle codes;
  pybind11::handle defaults;
  pybind11::handle bindings;  // global name -> how the source binds it (see collect_bindings)
};

// A default that is not a literal (a name, a call): the source alone does
// not say what it is, so it is not compared.
inline pybind11::handle unwritten_default() {
  static const pybind11::handle marker = pybind11::module_::import("builtins").attr("object")().release();
  return marker;
}

inline pybind11::object written_value(const pybind11::module_& ast, const pybind11::handle& node) {
  if (node.is_none()) return pybind11::none();
  try {
    return ast.attr("literal_eval")(node);
  } catch (const pybind11::error_already_set&) {
    return pybind11::reinterpret_borrow<pybind11::object>(unwritten_default());
  }
}

// The line a function's code starts on: its first decorator's, else its def's.
inline int first_line(const pybind11::handle& def) {
  int line = def.attr("lineno").cast<int>();
  for (const pybind11::handle decorator : def.attr("decorator_list"))
    line = std::min(line, decorator.attr("lineno").cast<int>());
  return line;
}

// Walks statements only: a function is always defined by one.
inline void collect_defaults(const pybind11::module_& ast, const pybind11::handle& node, const std::string& parent,
                             bool parent_is_function, const pybind11::dict& table) {
  for (const char* field : {"body", "orelse", "finalbody", "handlers"}) {
    for (const pybind11::handle child : pybind11::getattr(node, field, pybind11::list())) {
      const bool is_function = pybind11::isinstance(child, ast.attr("FunctionDef")) ||
                               pybind11::isinstance(child, ast.attr("AsyncFunctionDef"));
      const bool is_class = pybind11::isinstance(child, ast.attr("ClassDef"));
      if (!is_function && !is_class) {
        collect_defaults(ast, child, parent, parent_is_function, table);
        continue;
      }
      const std::string name = nested_name(parent, parent_is_function, pybind11::str(child.attr("name")));
      if (is_function) {
        const pybind11::object args = child.attr("args");
        pybind11::list positional;
        for (const pybind11::handle value : args.attr("defaults")) positional.append(written_value(ast, value));
        pybind11::dict keyword;
        const pybind11::list names = args.attr("kwonlyargs");
        const pybind11::list values = args.attr("kw_defaults");
        for (size_t i = 0; i < values.size(); ++i)
          if (!values[i].is_none()) keyword[names[i].attr("arg")] = written_value(ast, values[i]);
        table[pybind11::make_tuple(name, first_line(child))] =
            pybind11::make_tuple(pybind11::tuple(positional), keyword);
      }
      collect_defaults(ast, child, name, is_function, table);
    }
  }
}

// How the module's own statements (outside any function or class) bind
// each global name: ("def", decorated), ("class",), ("module", name) for an
// import, ("from", module, name) for a from-import, ("other",) for anything
// else (an assignment, a loop) or a name bound in more than one way.
inline void bind(const pybind11::dict& table, const pybind11::object& name, const pybind11::tuple& how) {
  if (table.contains(name) && !pybind11::object(table[name]).equal(how)) {
    table[name] = pybind11::make_tuple("other");
    return;
  }
  table[name] = how;
}

inline void collect_bindings(const pybind11::module_& ast, const pybind11::handle& node, const pybind11::object& package,
                             const pybind11::dict& table) {
  const pybind11::object resolve = pybind11::module_::import("importlib.util").attr("resolve_name");
  for (const char* field : {"body", "orelse", "finalbody", "handlers"}) {
    for (const pybind11::handle child : pybind11::getattr(node, field, pybind11::list())) {
      const pybind11::object name = pybind11::getattr(child, "name", pybind11::none());
      if (pybind11::isinstance(child, ast.attr("FunctionDef")) ||
          pybind11::isinstance(child, ast.attr("AsyncFunctionDef"))) {
        bind(table, name, pybind11::make_tuple("def", pybind11::len(child.attr("decorator_list")) > 0));
      } else if (pybind11::isinstance(child, ast.attr("ClassDef"))) {
        bind(table, name, pybind11::make_tuple("class"));
      } else if (pybind11::isinstance(child, ast.attr("Import"))) {
        for (const pybind11::handle alias : child.attr("names")) {
          const pybind11::str imported = alias.attr("name");
          const bool renamed = !alias.attr("asname").is_none();
          const pybind11::object first = imported.attr("split")(".")[pybind11::int_(0)];
          bind(table, renamed ? pybind11::object(alias.attr("asname")) : first,
               pybind11::make_tuple("module", renamed ? pybind11::object(imported) : first));
        }
      } else if (pybind11::isinstance(child, ast.attr("ImportFrom"))) {
        const pybind11::object relative = pybind11::str(std::string(child.attr("level").cast<size_t>(), '.')) +
                                          (child.attr("module").is_none() ? pybind11::str("")
                                                                          : pybind11::str(child.attr("module")));
        pybind11::object source;
        try {
          source = resolve(relative, package);
        } catch (const pybind11::error_already_set&) {
          continue;  // an import the module itself could not have made
        }
        for (const pybind11::handle alias : child.attr("names")) {
          const pybind11::object imported = alias.attr("name");
          if (imported.equal(pybind11::str("*"))) continue;
          const bool renamed = !alias.attr("asname").is_none();
          bind(table, renamed ? pybind11::object(alias.attr("asname")) : imported,
               pybind11::make_tuple("from", source, imported));
        }
      } else {
        for (const pybind11::handle inner : ast.attr("walk")(child)) {
          if (pybind11::isinstance(inner, ast.attr("Name")) && !pybind11::isinstance(inner.attr("ctx"), ast.attr("Load")))
            bind(table, inner.attr("id"), pybind11::make_tuple("other"));
        }
        collect_bindings(ast, child, package, table);
      }
    }
  }
}

// What the source of `module` defines, read once per module for the life
// of the process.
inline Definitions fresh_definitions(const pybind11::handle& module, const std::string& module_name) {
  static std::map<std::string, Definitions> compiled;
  const auto found = compiled.find(module_name);
  if (found != compiled.end()) return found->second;
  pybind11::dict codes;
  pybind11::dict defaults;
  pybind11::dict bindings;
  try {
    const pybind11::object loader = module.attr("__spec__").attr("loader");
    const pybind11::object source = loader.attr("get_source")(module_name);
    if (!source.is_none()) {
      const pybind11::object code = pybind11::module_::import("builtins")
                                        .attr("compile")(source, module.attr("__file__"), "exec", 0, true);
      collect_codes(code, "", false, codes);
      const pybind11::module_ ast = pybind11::module_::import("ast");
      const pybind11::object tree = ast.attr("parse")(source);
      collect_defaults(ast, tree, "", false, defaults);
      collect_bindings(ast, tree, pybind11::getattr(module, "__package__", pybind11::none()), bindings);
    }
  } catch (const pybind11::error_already_set&) {
    codes = pybind11::dict();  // unreadable source defines nothing
    defaults = pybind11::dict();
    bindings = pybind11::dict();
  }
  return compiled.emplace(module_name, Definitions{codes.release(), defaults.release(), bindings.release()})
      .first->second;
}

// The same value as the source wrote: of the same exact type and equal
// (element by element for a tuple).
inline bool same_written(const pybind11::handle& value, const pybind11::handle& written) {
  if (written.is(unwritten_default())) return true;
  if (Py_TYPE(value.ptr()) != Py_TYPE(written.ptr())) return false;
  if (PyTuple_CheckExact(written.ptr())) {
    const pybind11::tuple a = pybind11::reinterpret_borrow<pybind11::tuple>(value);
    const pybind11::tuple b = pybind11::reinterpret_borrow<pybind11::tuple>(written);
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
      if (!same_written(a[i], b[i])) return false;
    return true;
  }
  const int equal = PyObject_RichCompareBool(value.ptr(), written.ptr(), Py_EQ);
  if (equal < 0) throw pybind11::error_already_set();
  return equal == 1;
}

inline bool defaults_as_written(const pybind11::handle& fn, const pybind11::handle& written) {
  const pybind11::object positional = fn.attr("__defaults__");
  const pybind11::tuple expected = written[pybind11::int_(0)];
  if (positional.is_none() ? expected.size() != 0
                           : !PyTuple_CheckExact(positional.ptr()) || !same_written(positional, expected))
    return false;
  const pybind11::object keyword = fn.attr("__kwdefaults__");
  const pybind11::dict expected_keyword = written[pybind11::int_(1)];
  if (keyword.is_none()) return expected_keyword.empty();
  if (!PyDict_CheckExact(keyword.ptr()) || pybind11::len(keyword) != expected_keyword.size()) return false;
  for (const auto item : expected_keyword) {
    if (!keyword.contains(item.first) || !same_written(keyword[item.first], item.second)) return false;
  }
  return true;
}

inline pybind11::object loaded_module(const std::string& module_name) {
  const pybind11::dict modules = pybind11::module_::import("sys").attr("modules");
  return modules.contains(module_name.c_str()) ? pybind11::reinterpret_borrow<pybind11::object>(modules[module_name.c_str()])
                                               : pybind11::none();
}

}  // namespace detail

// The verdicts of one judgement (one call of the code that relies on it):
// each function reached is judged once, and a function reached again while
// it is being judged (recursion) counts as its own for now, its verdict
// resting on the first judgement. Held only while the judged objects are.
class FunctionJudge {
 public:
  // Whether `fn` is the plain function that the loaded module `module_name`
  // defines in its source as `qualname`: that very code, in that module's
  // namespace, with the defaults its source writes, reading globals that
  // are what they are.
  bool defined(const pybind11::handle& fn, const std::string& module_name, const std::string& qualname) {
    const auto [seen, fresh] = verdicts_.emplace(std::make_tuple(fn.ptr(), module_name, qualname), true);
    if (!fresh) return seen->second;
    seen->second = own_definition(fn, module_name, qualname) && reads_as_held(fn);
    return seen->second;
  }

  // Whether `value`, found under a global name, is what it is: a function
  // judged as above where its code says it was defined (a decorator's
  // wrapper is the decorator's code, and what it wraps is judged in turn),
  // a module the one imported under its name, a built-in
  // function the one its owner holds, a class the one its module holds.
  // Anything else is data, read as it is by both roads.
  bool held_as_itself(const pybind11::handle& value) {
    if (PyFunction_Check(value.ptr())) return function_as_itself(value);
    if (PyModule_Check(value.ptr())) return detail::loaded_module(pybind11::str(value.attr("__name__"))).is(value);
    if (PyCFunction_Check(value.ptr())) {
      const pybind11::object owner = pybind11::getattr(value, "__self__", pybind11::none());
      if (!PyModule_Check(owner.ptr()) && !PyType_Check(owner.ptr())) return true;
      return pybind11::getattr(owner, value.attr("__name__"), pybind11::none()).is(value);
    }
    if (PyType_Check(value.ptr())) return class_as_held(value);
    return true;
  }

 private:
  // Judged by where it is defined, not by what it says of itself (a wrapper
  // made by functools.wraps takes its wrapped function's names), and so is
  // everything its closure holds.
  bool function_as_itself(const pybind11::handle& fn) {
    const pybind11::object module = fn.attr("__globals__").attr("get")("__name__");
    const pybind11::object code = fn.attr("__code__");
    const pybind11::object qualname = pybind11::getattr(code, "co_qualname", fn.attr("__qualname__"));
    if (!pybind11::isinstance<pybind11::str>(module) || !defined(fn, module.cast<std::string>(), pybind11::str(qualname)))
      return false;
    const pybind11::object closure = fn.attr("__closure__");
    if (closure.is_none()) return true;
    for (const pybind11::handle cell : closure) {
      PyObject* content = PyCell_GET(cell.ptr());
      if (content != nullptr && !held_as_itself(content)) return false;
    }
    return true;
  }

  static bool own_definition(const pybind11::handle& fn, const std::string& module_name, const std::string& qualname) {
    if (!PyFunction_Check(fn.ptr())) return false;
    const pybind11::object module = detail::loaded_module(module_name);
    if (module.is_none() || !fn.attr("__globals__").is(module.attr("__dict__"))) return false;
    const detail::Definitions definitions = detail::fresh_definitions(module, module_name);
    const auto codes = pybind11::reinterpret_borrow<pybind11::dict>(definitions.codes);
    const auto defaults = pybind11::reinterpret_borrow<pybind11::dict>(definitions.defaults);
    if (!codes.contains(qualname.c_str())) return false;
    const pybind11::object code = fn.attr("__code__");
    for (const pybind11::handle defined : codes[qualname.c_str()]) {
      if (!code.equal(defined)) continue;
      const pybind11::object key = pybind11::make_tuple(qualname, code.attr("co_firstlineno"));
      return defaults.contains(key) && detail::defaults_as_written(fn, defaults[key]);
    }
    return false;
  }

  // Every name the code reads that its globals (or the built-ins) hold.
  bool reads_as_held(const pybind11::handle& fn) {
    const pybind11::dict globals = fn.attr("__globals__");
    const std::string module_name = pybind11::str(globals["__name__"]);
    for (const pybind11::handle name : fn.attr("__code__").attr("co_names")) {
      PyObject* value = PyDict_GetItemWithError(globals.ptr(), name.ptr());
      if (PyErr_Occurred()) throw pybind11::error_already_set();
      if (value != nullptr ? !global_as_bound(module_name, name, value) : !builtin_as_itself(name)) return false;
    }
    return true;
  }

  // What the built-ins hold under `name`, when it is a function or a class,
  // is the built-in of that name.
  static bool builtin_as_itself(const pybind11::handle& name) {
    const pybind11::object value = pybind11::getattr(pybind11::module_::import("builtins"), name, pybind11::none());
    if (PyCFunction_Check(value.ptr()) || PyType_Check(value.ptr()))
      return pybind11::str(value.attr("__qualname__" )).equal(name) &&
             pybind11::str(value.attr("__module__")).equal(pybind11::str("builtins"));
    return !PyFunction_Check(value.ptr());
  }

  // Whether `value`, the module `module_name`'s global `name`, is what that
  // module's source binds it to: its own function or class, the module or
  // the name it imports (which in turn is what its own module binds). A name
  // the source binds otherwise is judged by what it is.
  bool global_as_bound(const std::string& module_name, const pybind11::handle& name, const pybind11::handle& value) {
    const pybind11::object module = detail::loaded_module(module_name);
    if (module.is_none()) return held_as_itself(value);
    const auto bindings =
        pybind11::reinterpret_borrow<pybind11::dict>(detail::fresh_definitions(module, module_name).bindings);
    if (!bindings.contains(name)) return held_as_itself(value);
    const pybind11::tuple how = bindings[name];
    const std::string kind = pybind11::str(how[0]);
    if (kind == "def" && !how[1].cast<bool>()) return defined(value, module_name, pybind11::str(name));
    // A class may say it belongs to the package that offers it (torch.Tensor).
    if (kind == "class") return PyType_Check(value.ptr()) && class_as_held(value);
    if (kind == "module") return detail::loaded_module(pybind11::str(how[1])).is(value);
    if (kind == "from") {
      const pybind11::object source = detail::loaded_module(pybind11::str(how[1]));
      if (source.is_none() || !pybind11::getattr(source, how[2], pybind11::none()).is(value)) return false;
      if (PyModule_Check(value.ptr())) return true;
      const auto [seen, fresh] = imports_.emplace(
          pybind11::str(how[1]).cast<std::string>() + ":" + pybind11::str(how[2]).cast<std::string>(), true);
      if (!fresh) return seen->second;
      seen->second = global_as_bound(pybind11::str(how[1]), how[2], value);
      return seen->second;
    }
    return held_as_itself(value);
  }

  static bool class_as_held(const pybind11::handle& cls) {
    const pybind11::object module_name = pybind11::getattr(cls, "__module__", pybind11::none());
    if (!pybind11::isinstance<pybind11::str>(module_name)) return false;
    pybind11::object held = detail::loaded_module(module_name.cast<std::string>());
    const std::string qualname = pybind11::str(cls.attr("__qualname__"));
    size_t start = 0;
    while (!held.is_none()) {
      const size_t dot = qualname.find('.', start);
      held = pybind11::getattr(held, qualname.substr(start, dot - start).c_str(), pybind11::none());
      if (dot == std::string::npos) break;
      start = dot + 1;
    }
    return held.is(cls);
  }

  std::map<std::tuple<PyObject*, std::string, std::string>, bool> verdicts_;
  std::map<std::string, bool> imports_;  // "module:name" of the from-imports followed, and their verdicts
};

// Whether `fn` is the function `module_name` defines as `qualname`, as
// FunctionJudge judges it, in a judgement of its own.
inline bool is_defined_function(const pybind11::handle& fn, const std::string& module_name,
                                const std::string& qualname) {
  FunctionJudge judge;
  return judge.defined(fn, module_name, qualname);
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
inline bool offers_defined_method(FunctionJudge& judge, const pybind11::handle& cls, const char* name,
                                  const std::string& module_name, const std::string& qualname) {
  return judge.defined(defining_class(cls, name).second, module_name, qualname);
}

}  // namespace speech::pyutil
