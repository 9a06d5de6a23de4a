/*
 * Holds one process-wide sheets pointer, set by Install and returned by Get.
 */
#include "overlays/model/overlay_sheets.h"

namespace {
COverlaySheets* installed_sheets = nullptr;
}  // namespace

COverlaySheets* COverlaySheets::Get() { return installed_sheets; }
void COverlaySheets::Install(COverlaySheets* sheets) { installed_sheets = sheets; }
