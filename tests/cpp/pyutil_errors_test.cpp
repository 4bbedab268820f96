// The interpreter exceptions that our errors become: raised from C++, as the
// binding edge translates them, and as "except Exception" keeps them.
#include <gtest/gtest.h>
#include <pybind11/embed.h>

#include <cerrno>
#include <functional>
#include <optional>
#include <string>

#include "common/errors.h"
#include "common/wav_io.h"
#include "interpreter.h"
#include "pyutil/ordinary_errors.h"
#include "pyutil/raise_error.h"

namespace speech::pyutil {
namespace {

namespace py = pybind11;

// The exception that `thrower` leaves when it runs as a bound function.
RaisedException raised_at_edge(const std::function<void()>& thrower) {
  // Calling the thrower through a py::cpp_function sends the C++ exception through pybind11's
  // translators, so the error_already_set caught here is what Python code calling a bound function
  // would see.
  const py::cpp_function bound([thrower] { thrower(); });
  try {
    bound();
  } catch (py::error_already_set& e) {
    // raised() reduces the live exception to the type name and text that each case compares.
    return raised(e);
  }
  // Reached only when the thrower returned; the test is marked failed but goes on with an empty
  // result, so later cases still run.
  ADD_FAILURE() << "nothing was raised";
  return {};
}

struct TranslationCase {
  const char* name;
  std::function<void()> thrower;
  RaisedException expected;
};

class ErrorTranslation : public InterpreterTest {};

TEST_F(ErrorTranslation, EachCoreErrorIsTheInterpretersOwn) {
  // SystemCallError rows check that the errno picks the OSError subclass (ENOENT gives
  // FileNotFoundError, EACCES PermissionError, EISDIR IsADirectoryError). They also check the
  // "[Errno N] text: 'path'" form, whose path part is dropped when the path is empty. SndfileError
  // rows become plain OSError with "Error <action> '<path>': <message>".
  const TranslationCase cases[] = {
      {"value", [] { throw common::ValueError("bad value"); }, {"ValueError", "bad value"}},
      {"type", [] { throw common::TypeError("not a path"); }, {"TypeError", "not a path"}},
      {"missing", [] { throw common::FileNotFoundError("Checkpoint not found: a.pth"); },
       {"FileNotFoundError", "Checkpoint not found: a.pth"}},
      {"assertion", [] { throw common::AssertionError("shape"); }, {"AssertionError", "shape"}},
      {"division", [] { throw common::ZeroDivisionError("division by zero"); }, {"ZeroDivisionError", "division by zero"}},
      {"os", [] { throw common::OSError("cannot list 'a'"); }, {"OSError", "cannot list 'a'"}},
      {"call with a path", [] { throw common::SystemCallError(ENOENT, "/no/such"); },
       {"FileNotFoundError", "[Errno 2] No such file or directory: '/no/such'"}},
      {"call about no path", [] { throw common::SystemCallError(EACCES, ""); },
       {"PermissionError", "[Errno 13] Permission denied"}},
      {"call on a folder", [] { throw common::SystemCallError(EISDIR, "out"); },
       {"IsADirectoryError", "[Errno 21] Is a directory: 'out'"}},
      // Bytes that are not UTF-8 come back as the same bytes.
      {"audio file", [] { throw common::SndfileError("opening", "/x/t\xff.wav", "System error."); },
       {"OSError", "Error opening '/x/t\xff.wav': System error."}},
      {"audio file written", [] { throw common::SndfileError("writing", "a.wav", "Disk full."); },
       {"OSError", "Error writing 'a.wav': Disk full."}},
  };
  // EXPECT rather than ASSERT, so one wrong case is reported under its name and the rest are still
  // checked.
  for (const TranslationCase& c : cases) {
    const RaisedException got = raised_at_edge(c.thrower);
    EXPECT_EQ(got.type, c.expected.type) << c.name;
    EXPECT_EQ(got.text, c.expected.text) << c.name;
  }
}

TEST_F(ErrorTranslation, AFailedCallNamesItsPathAsTheInterpreterSpellsIt) {
  // The 0xff byte is not UTF-8, so the filename attribute must equal what os.fsdecode makes of
  // those bytes rather than fail to decode.
  const py::cpp_function bound([] { throw common::SystemCallError(ENOENT, "/tmp/t\xff.jsonl"); });
  try {
    bound();
    FAIL() << "nothing was raised";
  } catch (py::error_already_set& e) {
    EXPECT_TRUE(py::object(e.value().attr("filename")).equal(eval("os.fsdecode(b'/tmp/t\\xff.jsonl')")));
    EXPECT_EQ(e.value().attr("errno").cast<int>(), ENOENT);
  }
  // With an empty path the exception still carries its errno, but filename is None.
  const py::cpp_function no_path([] { throw common::SystemCallError(ERANGE, ""); });
  try {
    no_path();
    FAIL() << "nothing was raised";
  } catch (py::error_already_set& e) {
    EXPECT_TRUE(e.value().attr("filename").is_none());
  }
}

// raise_bare sets the type with no arguments, so args is empty and raised() reports an empty text,
// not the type name.
TEST_F(ErrorTranslation, ABareRaiseHasNoArguments) {
  try {
    raise_bare(PyExc_AssertionError);
  } catch (py::error_already_set& e) {
    EXPECT_TRUE(e.matches(PyExc_AssertionError));
    EXPECT_EQ(py::len(e.value().attr("args")), 0u);
    EXPECT_EQ(raised(e).text, "");
  }
}

TEST_F(ErrorTranslation, ARaisedTextKeepsItsPathBytes) {
  try {
    // Given as one argument, the message keeps its bytes, 0xff included, all the way back through
    // raised().
    raise_error(PyExc_IndexError, "metadata table 't\xff.csv' has 2 rows");
  } catch (py::error_already_set& e) {
    EXPECT_TRUE(e.matches(PyExc_IndexError));
    EXPECT_EQ(py::len(e.value().attr("args")), 1u);
    EXPECT_EQ(raised(e).text, "metadata table 't\xff.csv' has 2 rows");
  }
}

struct GuardCase {
  const char* name;
  std::function<void()> body;
  std::optional<RaisedException> kept;  // nothing: the body ends normally
};

class OrdinaryGuard : public InterpreterTest {};

TEST_F(OrdinaryGuard, KeepsTheExceptionFamilyWhereverItComesFrom) {
  // One row each: raised inside Python, thrown as our own error, a SystemCallError kept in its
  // translated form, and a pybind11 exception whose text is the key's repr.
  const GuardCase cases[] = {
      {"normal end", [] {}, std::nullopt},
      {"interpreter error", [] { eval("int('x')"); },
       RaisedException{"ValueError", "invalid literal for int() with base 10: 'x'"}},
      {"our own error", [] { throw common::ValueError("too short"); }, RaisedException{"ValueError", "too short"}},
      // Kept as the edge would raise it, not as the C++ text alone.
      {"failed call", [] { throw common::SystemCallError(ENOSPC, "out.jsonl"); },
       RaisedException{"OSError", "[Errno 28] No space left on device: 'out.jsonl'"}},
      {"pybind11's own", [] { throw py::key_error("k"); }, RaisedException{"KeyError", "'k'"}},
  };
  for (const GuardCase& c : cases) {
    // run_guarded hands back the kept error instead of throwing it, so type, value and text are
    // read off the result.
    const std::optional<OrdinaryError> kept = run_guarded(c.body);
    ASSERT_EQ(kept.has_value(), c.kept.has_value()) << c.name;
    if (!kept) continue;
    EXPECT_EQ(kept->text, c.kept->text) << c.name;
    EXPECT_EQ(py::str(kept->type.attr("__name__")).cast<std::string>(), c.kept->type) << c.name;
    EXPECT_TRUE(py::isinstance(kept->value, kept->type)) << c.name;
  }
}

TEST_F(OrdinaryGuard, LetsEverythingElseGoOn) {
  // These derive from BaseException but not Exception, so the guard must let each escape as
  // error_already_set.
  for (PyObject* type : {PyExc_KeyboardInterrupt, PyExc_SystemExit, PyExc_GeneratorExit}) {
    try {
      run_guarded([type] { raise_bare(type); });
      ADD_FAILURE() << "kept " << reinterpret_cast<PyTypeObject*>(type)->tp_name;
    } catch (py::error_already_set& e) {
      EXPECT_TRUE(e.matches(type));
    }
  }
}

TEST_F(OrdinaryGuard, ANarrowerFamilyKeepsOnlyItsOwn) {
  // The overload taking a family narrows what is kept to OSError and its subclasses.
  const std::optional<OrdinaryError> own = run_guarded(PyExc_OSError, [] {
    throw common::SystemCallError(ENOSPC, "mix.wav");
  });
  ASSERT_TRUE(own);
  EXPECT_EQ(own->text, "[Errno 28] No space left on device: 'mix.wav'");
  // open('/') raises IsADirectoryError, an OSError subclass, which is kept under its own name.
  const std::optional<OrdinaryError> subclass = run_guarded(PyExc_OSError, [] { eval("open('/')"); });
  ASSERT_TRUE(subclass);
  EXPECT_EQ(py::str(subclass->type.attr("__name__")).cast<std::string>(), "IsADirectoryError");
  try {
    run_guarded(PyExc_OSError, [] { throw common::ValueError("not 1-D"); });
    ADD_FAILURE() << "kept a ValueError";
  } catch (py::error_already_set& e) {
    EXPECT_TRUE(e.matches(PyExc_ValueError));
  }
}

TEST_F(OrdinaryGuard, AFailureWithoutAMessageIsGivenItsTypesName) {
  // reason() falls back to the type name when the text is empty; KeyError('') is not empty, since
  // its str is the repr of the key, so "''" stays.
  const struct {
    const char* code;
    const char* reason;
  } cases[] = {
      {"raise MemoryError", "MemoryError"},
      {"raise ValueError()", "ValueError"},
      {"raise OSError('')", "OSError"},
      {"raise KeyError('')", "''"},  // a message all the same: the key's repr
      {"raise ValueError('too short')", "too short"},
  };
  for (const auto& c : cases) {
    // A fresh dict as globals keeps names from one row out of the next.
    const std::optional<OrdinaryError> kept = run_guarded([&] { py::exec(c.code, py::dict()); });
    ASSERT_TRUE(kept) << c.code;
    EXPECT_EQ(kept->reason(), c.reason) << c.code;
  }
}

TEST_F(OrdinaryGuard, AnInterpreterErrorKeepsItsTraceback) {
  const std::optional<OrdinaryError> kept = run_guarded([] {
    py::exec("def fail():\n    raise LookupError('gone')\nfail()\n", py::dict());
  });
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->text, "gone");
  // Python code leaves a traceback; an error thrown from C++ has no frames and its trace stays
  // None.
  EXPECT_FALSE(kept->trace.is_none());
  const std::optional<OrdinaryError> own = run_guarded([] { throw common::ValueError("no frames"); });
  ASSERT_TRUE(own);
  EXPECT_TRUE(own->trace.is_none());
}

}  // namespace
}  // namespace speech::pyutil
