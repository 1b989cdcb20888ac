// torv._torv: the native half of the torv package. Each call lets go of the
// interpreter's lock, takes the document's own lock, runs the core, lets go
// of the document and only then builds Python objects, so threads open and
// read different files in parallel and no call waits for the interpreter
// while it holds a document.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <utility>

#include "python/session.h"

namespace pyb = pybind11;
using torv::py::Failure;
using torv::py::FailureKind;
using torv::py::ListOut;
using torv::py::RowOut;
using torv::py::Session;
using torv::py::Settings;

namespace {

// Runs `work` on the session without the interpreter's lock.
template <typename Work>
auto Unlocked(Session& session, Work work) {
  pyb::gil_scoped_release release;
  std::lock_guard<std::mutex> lock(session.Lock());
  return work();
}

const char* ErrorClassName(FailureKind kind) {
  switch (kind) {
    case FailureKind::Open: return "OpenError";
    case FailureKind::Node: return "NodeError";
    case FailureKind::Row: return "RowError";
    case FailureKind::Edit: return "EditError";
    case FailureKind::Save: return "SaveError";
    case FailureKind::Yara: return "YaraError";
  }
  return "TorvError";
}

Settings SettingsOf(std::u16string suspicious, std::u16string identification, int32_t minLength,
                    std::vector<std::u16string> yara, int32_t yaraTimeout) {
  Settings settings;
  settings.suspiciousPath = std::move(suspicious);
  settings.identificationRulesPath = std::move(identification);
  settings.minStringLength = minLength;
  settings.yaraRules = std::move(yara);
  settings.yaraTimeoutSeconds = yaraTimeout;
  return settings;
}

pyb::str Text(const std::string& utf8) { return pyb::reinterpret_steal<pyb::str>(PyUnicode_DecodeUTF8(utf8.data(), static_cast<Py_ssize_t>(utf8.size()), "replace")); }

pyb::tuple RowTuple(const RowOut& row) {
  const size_t n = row.cells.size();
  pyb::tuple cells(n), marks(n), fields(n);
  for (size_t i = 0; i < n; ++i) {
    cells[i] = Text(row.cells[i]);
    marks[i] = row.marks[i].empty() ? pyb::object(pyb::none()) : pyb::object(Text(row.marks[i]));
    if (const auto& f = row.fields[i]) {
      pyb::object value = f->text ? pyb::object(pyb::bytes(f->bytes)) : pyb::object(pyb::int_(f->value));
      fields[i] = pyb::make_tuple(f->offset, f->size, value);
    } else {
      fields[i] = pyb::none();
    }
  }
  return pyb::make_tuple(row.index, cells, marks, fields);
}

pyb::list RowList(const std::vector<RowOut>& rows) {
  pyb::list out(rows.size());
  for (size_t i = 0; i < rows.size(); ++i) out[i] = RowTuple(rows[i]);
  return out;
}

pyb::tuple ListTuple(const ListOut& list) {
  pyb::list columns;
  for (const auto& c : list.columns) columns.append(Text(c));
  return pyb::make_tuple(columns, RowList(list.rows));
}

pyb::object OptionalList(const std::optional<ListOut>& list) {
  return list ? pyb::object(ListTuple(*list)) : pyb::object(pyb::none());
}

}  // namespace

PYBIND11_MODULE(_torv, m) {
  m.doc() = "The native half of torv: TORV's core behind a lock per document.";

  pyb::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const Failure& failure) {
      pyb::object errors = pyb::module_::import("torv._errors");
      pyb::object cls = errors.attr(ErrorClassName(failure.Kind()));
      PyErr_SetString(cls.ptr(), failure.what());
    }
  });

  pyb::class_<Session>(m, "Session")
      .def(pyb::init<>())
      .def("open_path",
           [](Session& s, std::u16string path, std::u16string suspicious, std::u16string identification,
              int32_t minLength, std::vector<std::u16string> yara, int32_t yaraTimeout) {
             const Settings settings = SettingsOf(std::move(suspicious), std::move(identification), minLength,
                                                  std::move(yara), yaraTimeout);
             Unlocked(s, [&] { s.OpenPath(path, settings); });
           })
      .def("status",
           [](Session& s) {
             const auto status = Unlocked(s, [&] { return s.GetStatus(); });
             pyb::dict facts;
             for (const auto& [key, value] : status.facts) facts[Text(key)] = Text(value);
             return pyb::make_tuple(facts, Text(status.message), status.isPe);
           })
      .def("tree",
           [](Session& s) {
             const auto entries = Unlocked(s, [&] { return s.Tree(); });
             pyb::list out;
             for (const auto& e : entries) out.append(pyb::make_tuple(e.node, Text(e.label), e.depth, e.icon));
             return out;
           })
      .def("node_of", [](Session& s, std::u16string label) { return Unlocked(s, [&] { return s.NodeOf(label); }); })
      .def("show",
           [](Session& s, int node) {
             const auto out = Unlocked(s, [&] { return s.Show(node); });
             pyb::list columns;
             for (const auto& c : out.columns) columns.append(Text(c));
             return pyb::make_tuple(out.node, Text(out.label), out.nodeId, out.rowCount, columns, out.hasLower);
           })
      .def("rows",
           [](Session& s, int node, size_t start, size_t stop) {
             const auto list = Unlocked(s, [&] { return s.Rows(node, start, stop); });
             return RowList(list.rows);
           })
      .def("lower",
           [](Session& s, int node, std::optional<int32_t> index) {
             return OptionalList(Unlocked(s, [&] { return s.Lower(node, index); }));
           })
      .def("all_details",
           [](Session& s, int node) {
             const auto details = Unlocked(s, [&] { return s.AllDetails(node); });
             pyb::list rows;
             for (const auto& [index, list] : details.rows) rows.append(pyb::make_tuple(index, ListTuple(list)));
             return pyb::make_tuple(OptionalList(details.own), rows, details.cut);
           })
      .def("set_cell",
           [](Session& s, int node, std::optional<int32_t> lowerOf, int32_t index, size_t column, std::u16string text) {
             return Unlocked(s, [&] { return s.SetCell(node, lowerOf, index, column, text); });
           })
      .def("save", [](Session& s, std::u16string path) { Unlocked(s, [&] { s.Save(path); }); })
      .def("data",
           [](Session& s) {
             const auto bytes = Unlocked(s, [&] { return s.Bytes(); });
             return pyb::bytes(reinterpret_cast<const char*>(bytes.data()), bytes.size());
           })
      .def("report",
           [](Session& s, std::u16string path) { return Unlocked(s, [&] { return s.Report(path); }); })
      .def("path", [](Session& s) { return Unlocked(s, [&] { return s.Path(); }); })
      .def("strings_node",
           [](Session& s, int32_t minLength) { return Unlocked(s, [&] { return s.StringsNode(minLength); }); })
      .def("yara_node", [](Session& s, std::vector<std::u16string> rules, int32_t timeout) {
        return Unlocked(s, [&] { return s.YaraNode(rules, timeout); });
      });
}
