// The owner-drawn status bar: six parts (message, file type, bitness,
// machine, section count, image base).
#pragma once

#include "app/app.h"

namespace torv::app {

void CreateStatusBar(App& app);
// Right edges at w/4, +80, +50, +220, +80, +230.
void SetStatusParts(App& app, int clientWidth);
void DrawStatusPart(App& app, const DRAWITEMSTRUCT& item);
// Repaints all parts from the document's status facts.
void RefreshStatusBar(App& app);

}  // namespace torv::app
