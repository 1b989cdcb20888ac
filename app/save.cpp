// Save, Save As and Dump. Every write goes to a temporary file beside the
// target, which replaces the target only once the whole write succeeded; the
// bytes come from the FileImage's view, also when the target is the very
// file that is mapped.
#include "app/save.h"

#include <cstdint>

#include "app/dialogs.h"
#include "app/edit_commands.h"
#include "app/list_panes.h"
#include "app/status_bar.h"
#include "platform/platform.h"

namespace torv::app {

namespace {

// Bytes that lie in the FileImage are written as a range of it, so that a
// save onto the mapped file itself can let the mapping go first where the
// system asks for that; other bytes are written as they are.
platform::WriteStatus WriteOut(App& app, std::u16string_view path, std::span<const uint8_t> bytes) {
  const auto file = app.doc.image.FileBytes();
  const auto first = reinterpret_cast<uintptr_t>(file.data());
  const auto start = reinterpret_cast<uintptr_t>(bytes.data());
  if (!file.empty() && start >= first && start - first <= file.size() && bytes.size() <= file.size() - (start - first))
    return SaveImageBytes(app.doc.image, path, start - first, bytes.size());
  return platform::WriteFileAtomic(path, bytes);
}

}  // namespace

bool SaveCommand(App& app) {
  if (!app.doc.image.Loaded() || app.doc.path.empty()) return false;
  const auto status = SaveImageBytes(app.doc.image, app.doc.path, 0, app.doc.image.Size());
  // A file that cannot be created (read-only, locked) is skipped silently.
  if (status == platform::WriteStatus::WriteFailed) {
    app.doc.status.message = u"Err: Could not save the file";
    RefreshStatusBar(app);
  }
  if (status != platform::WriteStatus::Ok) return false;
  app.doc.history.MarkSaved();
  ShowModifiedMark(app);
  return true;
}

bool SaveBufferAs(App& app, std::u16string_view suggestedName, std::span<const uint8_t> bytes) {
  if (bytes.empty()) return false;
  std::u16string path = SaveDialogSuggestion(suggestedName);
  if (!RunFileDialog(app.main, FileDialogKind::Save, path) || path.empty()) return false;
  const auto status = WriteOut(app, path, bytes);
  if (status == platform::WriteStatus::WriteFailed)
    ShowMessageBox(u"Could not save the file", u"Error", MB_OK | MB_ICONERROR);
  return status == platform::WriteStatus::Ok;
}

void SaveAsCommand(App& app) {
  if (!app.doc.image.Loaded()) return;
  SaveBufferAs(app, app.doc.path, app.doc.image.FileBytes());
}

void DumpCommand(App& app) {
  const ResultList& upper = app.doc.upper;
  const int64_t focused = FocusedPosition(app.upper.list);
  if (focused < 0 || static_cast<size_t>(focused) >= upper.VisibleCount()) return;
  const auto region = DumpRegionFor(app.doc, upper.IndexAt(static_cast<size_t>(focused)));
  if (!region) return;
  const auto file = app.doc.image.FileBytes();
  if (region->offset > file.size() || region->length > file.size() - region->offset) return;
  SaveBufferAs(app, region->suggestedName, file.subspan(region->offset, region->length));
}

}  // namespace torv::app
