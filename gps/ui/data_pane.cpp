/*
 * Base for dockable data panes. It restores and saves the pane's outer frame under a settings key,
 * keeps a font, and paints through the virtual Draw. PaintContents selects the font, a transparent
 * background and a text colour, then calls Draw; on-screen painting, bitmap export and printing
 * all share this path. Right-clicking builds a menu from FillContextMenu, lets OnSettingsChanged
 * tick its items, and ends it with Print. The destroyed_ flag makes sure teardown saves the
 * placement and leaves the app's data-window list only once, whether DestroyWindow or the
 * destructor runs first.
 */
#include "gps/ui/data_pane.h"

#include <QMouseEvent>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <string_view>

#include "core/persistent_value.h"
#include "core/ui/message_boxes.h"
#include "platform/os/files.h"
#include "platform/ui/image.h"
#include "platform/ui/nested_loops.h"
#include "platform/ui/popup_menu.h"
#include "platform/ui/print_document.h"
#include "platform/ui/surface.h"

namespace {

// Shared by every pane and used to scale font heights. SetDisplayScale replaces a non-positive
// scale with 1.
float g_display_scale = 1.0f;

constexpr int kStartFontHeight = 20;
constexpr int kMinimumFitHeight = 10;
// A 14-byte file header followed by a 40-byte info header, with no palette.
constexpr uint32_t kBmpHeadersSize = 54;
constexpr int32_t kBmpPixelsPerMetre = 100;
constexpr vd::ui::ColourRef kBlack = 0;
constexpr vd::ui::ColourRef kRed = vd::ui::MakeColourRef(255, 0, 0);
constexpr vd::ui::ColourRef kWhite = vd::ui::MakeColourRef(255, 255, 255);

// Writes low byte first (little-endian): 0x1234 becomes 0x34 then 0x12.
void PutU16(std::string& out, uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
// Writes four bytes, least significant first, as the BMP headers require.
void PutU32(std::string& out, uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((v >> shift) & 0xFF));
}

}  // namespace

// The starting font height is 20 scaled by the display scale, so 30 at a scale of 1.5. The pane
// joins the app's data-window list only when an app instance exists.
CDataPane::CDataPane(int pane_id, std::string settings_key, const Placement& placement,
                     int context_menu_id)
    : CDockingWnd(pane_id),
      settings_key_(std::move(settings_key)),
      placement_(placement),
      context_menu_id_(context_menu_id),
      font_height_(static_cast<int>(kStartFontHeight * g_display_scale)) {
  setAttribute(Qt::WA_OpaquePaintEvent);
  if (CAppCommon* app = CAppCommon::Instance()) app->AddDataWindow(this);
}

// Does nothing more if DestroyWindow already ran, so the placement is not saved twice.
CDataPane::~CDataPane() {
  if (!destroyed_) {
    destroyed_ = true;
    SavePlacement();
    LeaveList();
  }
}

void CDataPane::Update(COstrelObject* /*object*/, int /*hint*/) {}

// Sets the flag before tearing down. deleteLater defers the deletion, and the later destructor
// then finds destroyed_ set and returns.
void CDataPane::DestroyWindow() {
  if (destroyed_) return;
  destroyed_ = true;
  SavePlacement();
  LeaveList();
  ClosePane();
  hide();
  deleteLater();
}

void CDataPane::LeaveList() {
  if (CAppCommon* app = CAppCommon::Instance()) app->RemoveDataWindow(this);
}

void CDataPane::Draw(vd::ui::Surface& /*dc*/) {}

void CDataPane::OnSettingsChanged(vd::ui::PopupMenu& /*menu*/) {}

void CDataPane::FillContextMenu(vd::ui::PopupMenu& /*menu*/) {}

bool CDataPane::CreatePane(const std::string& title, QWidget* parent) {
  if (!settings_key_.empty()) {
    // Stored text that fails to parse leaves the default placement in place.
    if (auto text = vd::OpenAppProfile().GetString(vd::kSettingsSection, settings_key_)) {
      ParsePlacement(*text, placement_);
    }
  }
  CreatePaneFont(font_height_);
  // The placement describes the outer frame. The client rectangle is inset by kBorder on the left,
  // right and bottom, and by kCaption on top.
  const vd::ui::Rect window_rect{placement_.x + kBorder, placement_.y + kCaption,
                                 placement_.x + placement_.width - kBorder,
                                 placement_.y + placement_.height - kBorder};
  created_ = AttachToPane(title, window_rect, parent);
  placement_.x = 0;
  placement_.y = 0;
  return created_;
}

void CDataPane::CreatePaneFont(int height) {
  font_height_ = height;
  font_ = vd::ui::Font{};
  font_.face = "Arial";
  font_.height = height;
  font_.weight = font_weight_;
}

// Chooses the largest font at which every line fits the pane, both in height and in width.
void CDataPane::FitFontToLines(const std::vector<std::string>& lines) {
  // Characters, not bytes, of the UTF-8 lines.
  int longest = 0;
  for (const std::string& line : lines) {
    const auto characters = std::count_if(line.begin(), line.end(), [](char c) {
      // Counts a byte unless it is a UTF-8 continuation byte (10xxxxxx), so each character is
      // counted once.
      return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    });
    longest = std::max(longest, static_cast<int>(characters));
  }
  int height_px = lines.empty() ? height() : height() / static_cast<int>(lines.size());
  // Assumes a character is about half the font height wide, so the cap is 2×width/longest. For a
  // 300×120 pane with 4 lines and a longest line of 20: 120/4 = 30, and 300×100/1000 = 30, giving
  // 30.
  if (longest > 0) height_px = std::min(height_px, width() * 100 / (longest * 50));
  // Never goes below 10 pixels scaled by the display scale. The font is rebuilt only when the
  // height changes.
  height_px = std::max(height_px, static_cast<int>(kMinimumFitHeight * g_display_scale));
  if (height_px != font_height_) CreatePaneFont(height_px);
}

void CDataPane::DrawLines(vd::ui::Surface& dc, const std::vector<std::string>& lines) const {
  int y = 0;
  for (const std::string& line : lines) {
    dc.TextOut({0, y}, line);
    y += font_height_;
  }
}

// Inverse of the inset in CreatePane. It takes the client rectangle and produces x, y, width and
// height of the outer frame, joined by colons. The height is client height + kCaption + kBorder,
// matching CreatePane's inset.
std::string CDataPane::FormatPlacement(const vd::ui::Rect& r) {
  const int values[4] = {r.left - kBorder, r.top - kCaption, r.right - r.left + 2 * kBorder,
                         r.bottom - (r.top - kCaption) + kBorder};
  std::string text;
  for (int value : values) {
    if (!text.empty()) text += ':';
    text += std::to_string(value);
  }
  return text;
}

// Accepts exactly four integers separated by single colons, for example "10:-5:300:150". x and y
// may be negative, and text after the fourth number is ignored. A width or height below 1, or any
// parse error, returns false and leaves placement untouched.
bool CDataPane::ParsePlacement(const std::string& text, Placement& placement) {
  int values[4] = {};
  const char* p = text.data();
  const char* end = p + text.size();
  for (int i = 0; i < 4; ++i) {
    if (i > 0) {
      if (p == end || *p != ':') return false;
      ++p;
    }
    auto [next, error] = std::from_chars(p, end, values[i]);
    if (error != std::errc()) return false;
    p = next;
  }
  if (values[2] < 1 || values[3] < 1) return false;
  placement = {values[0], values[1], values[2], values[3]};
  return true;
}

void CDataPane::SavePlacement() {
  // Saves only for panes that have a key and whose creation succeeded.
  if (settings_key_.empty() || !created_) return;
  // Uses the client origin in screen coordinates, which FormatPlacement converts back to the
  // frame.
  const QPoint at = mapToGlobal(QPoint(0, 0));
  const vd::ui::Rect rect{at.x(), at.y(), at.x() + width(), at.y() + height()};
  vd::OpenAppProfile().SetString(vd::kSettingsSection, settings_key_, FormatPlacement(rect));
}

void CDataPane::PaintContents(vd::ui::Surface& dc, vd::ui::ColourRef text_colour) {
  dc.SelectFont(font_);
  dc.SetBackgroundMode(vd::ui::BackgroundMode::Transparent);
  dc.SetTextColour(text_colour);
  Draw(dc);
}

void CDataPane::paintEvent(QPaintEvent* /*event*/) {
  QPainter painter(this);
  vd::ui::Surface dc(painter);
  // The fill covers the whole pane, which is why the widget is marked as painting opaquely.
  dc.FillRect({0, 0, width(), height()}, kBackground);
  PaintContents(dc, highlight_ ? kRed : kBlack);
  // The red highlight lasts for a single paint; the next repaint draws in black again.
  highlight_ = false;
}

void CDataPane::resizeEvent(QResizeEvent* event) {
  placement_.width = width();
  placement_.height = height();
  QWidget::resizeEvent(event);
  update();
}

void CDataPane::mousePressEvent(QMouseEvent* event) {
  if (event->button() != Qt::RightButton) return QWidget::mousePressEvent(event);
  std::unique_ptr<vd::ui::PopupMenu> menu = LoadContextMenu();
  if (!menu) return;
  OnSettingsChanged(*menu);
  // A result of 0 means nothing was chosen.
  if (const int id = menu->Track(this, event->globalPosition().toPoint()); id != 0) OnCommand(id);
}

std::unique_ptr<vd::ui::PopupMenu> CDataPane::LoadContextMenu() {
  // Panes with no menu id get no right-click menu at all.
  if (context_menu_id_ == 0) return nullptr;
  auto menu = std::make_unique<vd::ui::PopupMenu>();
  FillContextMenu(*menu);
  // The separator is added only when the subclass put items above Print.
  if (!menu->empty()) menu->AppendSeparator();
  menu->AppendItem(kPrintCommand, "Print...");
  return menu;
}

bool CDataPane::OnCommand(int id) {
  if (id != kPrintCommand) return false;
  Print();
  return true;
}

void CDataPane::CheckMenuItemFlag(int id, vd::ui::PopupMenu& menu, bool flag) {
  // An id not found in the menu is ignored.
  if (vd::ui::PopupMenu::Item* item = menu.FindItem(id)) {
    item->flags = flag ? (item->flags | vd::ui::PopupMenu::kChecked)
                       : (item->flags & ~static_cast<unsigned>(vd::ui::PopupMenu::kChecked));
  }
}

// Writes a 32-bit uncompressed BMP of the contents, drawn in black on white. Returns false for an
// empty pane, for a file too large for the 32-bit size field, for an unusable surface, or when the
// save fails.
bool CDataPane::SaveAsBitmap(const std::string& path) {
  const int w = width();
  const int h = height();
  if (w < 1 || h < 1) return false;
  const uint64_t pixel_bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
  // The file size must fit the header's 32-bit field.
  if (pixel_bytes + kBmpHeadersSize > UINT32_MAX) return false;

  vd::ui::Image image(w, h, vd::ui::ArgbFromColourRef(kWhite));
  {
    vd::ui::Surface dc(image);
    if (!dc.IsValid()) return false;
    PaintContents(dc, kBlack);
  }

  std::string bytes;
  bytes.reserve(static_cast<size_t>(pixel_bytes) + kBmpHeadersSize);
  bytes += "BM";
  PutU32(bytes, static_cast<uint32_t>(pixel_bytes) + kBmpHeadersSize);
  PutU32(bytes, 0);  // two reserved words
  PutU32(bytes, kBmpHeadersSize);
  PutU32(bytes, 40);
  PutU32(bytes, static_cast<uint32_t>(w));
  // A positive height marks the rows as stored bottom-up, which is why the loop below starts at
  // row h-1.
  PutU32(bytes, static_cast<uint32_t>(h));
  PutU16(bytes, 1);   // planes
  PutU16(bytes, 32);  // bits per pixel
  PutU32(bytes, 0);   // no compression
  PutU32(bytes, static_cast<uint32_t>(pixel_bytes));
  PutU32(bytes, kBmpPixelsPerMetre);
  PutU32(bytes, kBmpPixelsPerMetre);
  PutU32(bytes, 0);  // colours used
  PutU32(bytes, 0);  // colours important
  for (int y = h - 1; y >= 0; --y) {
    const uint32_t* row = image.Row(y);
    for (int x = 0; x < w; ++x) {
      // Each pixel is stored as blue, green, red and a zero byte.
      bytes.push_back(static_cast<char>(vd::ui::ArgbBlue(row[x])));
      bytes.push_back(static_cast<char>(vd::ui::ArgbGreen(row[x])));
      bytes.push_back(static_cast<char>(vd::ui::ArgbRed(row[x])));
      bytes.push_back(0);
    }
  }
  return vd::os::SaveFileAtomically(path, bytes);
}

void CDataPane::Print() {
  QPrinter printer(QPrinter::HighResolution);
  QPrintDialog dialog(&printer, this);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, false);
  dialog.setOption(QAbstractPrintDialog::PrintSelection, false);
  // Returns without showing the dialog while nested loops are being wound down. The NestedLoop
  // object stays alive for the duration of the dialog.
  if (vd::ui::EndingNestedLoops()) return;
  vd::ui::NestedLoop loop;
  if (dialog.exec() != QDialog::Accepted) return;
  vd::ui::PrintDocument document(printer);
  PrintTo(document);
}

bool CDataPane::PrintTo(vd::ui::PrintDocument& document) {
  if (!document.StartDoc(windowTitle().toStdString())) {
    FormatMessageBox(vd::ui::kMbOk | vd::ui::kMbIconError, "%s", "Printer wouldn't initalize");
    return false;
  }
  vd::ui::Surface* page = document.StartPage();
  if (page == nullptr) {
    FormatMessageBox(vd::ui::kMbOk | vd::ui::kMbIconError, "%s", "Could not start page");
    document.Abort();
    return false;
  }
  const int w = std::max(1, width());
  const int h = std::max(1, height());
  const vd::ui::Size device = page->DeviceSize();
  // Fits the pane to the page without distortion. A 400×200 pane on a 4800×6000 page gives min(12,
  // 30) = 12, so the picture is 4800×2400.
  const double scale = std::min(static_cast<double>(device.cx) / w,
                                static_cast<double>(device.cy) / h);
  vd::ui::Mapping mapping;
  mapping.window_extent = {w, h};
  mapping.viewport_extent = {std::max(1, static_cast<int>(std::lround(w * scale))),
                             std::max(1, static_cast<int>(std::lround(h * scale)))};
  page->SetMapping(mapping);
  PaintContents(*page, kBlack);
  // Succeeds only if both the page and the document end properly.
  return document.EndPage() && document.EndDoc();
}

void CDataPane::SetDisplayScale(float scale) { g_display_scale = scale > 0.0f ? scale : 1.0f; }

float CDataPane::DisplayScale() { return g_display_scale; }
