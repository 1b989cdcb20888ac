// Showing a look-up's outcome in the dialog's tab control and list views.
// Both calls belong to the dialog's thread; the workers only compute outcomes.
#pragma once

#include <windows.h>

#include "dossier/online/scan_replies.h"

namespace torv::dossier {

// Tab captions: index 1 is VirusTotal, 2 MetaDefender. A null tab is skipped.
void SetLookupCaption(HWND tab, int index, const std::u16string& caption);

// Replaces the list's rows with the outcome's (already sorted) rows: redraw is
// stopped while rows go in, a detection gets kDetectionImage in column 2, and
// columns 1 to 4 are sized to their contents and headers. A null list is skipped.
void FillLookupList(HWND list, const ScanOutcome& outcome);

}  // namespace torv::dossier
