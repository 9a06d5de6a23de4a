/*
 * Holds one process-wide shell pointer, set by Install and returned by Get. OpenLink passes the
 * link to the platform's document opener.
 */
#include "overlays/model/overlay_shell.h"

#include "platform/os/process.h"

namespace {
COverlayShell* installed_shell = nullptr;
}  // namespace

COverlayShell* COverlayShell::Get() { return installed_shell; }
void COverlayShell::Install(COverlayShell* shell) { installed_shell = shell; }
void COverlayShell::OpenLink(const std::string& link) { vd::os::OpenDocument(link); }
