/*
 * The 3D properties dialog: radio buttons for map size, horizon and video size, plus push buttons
 * for sky colour and video compression, all in one non-exclusive button group keyed by id. The
 * caller sets the public fields, exec runs InitDialog to check the matching radios, and OnButton
 * writes each choice back into the fields and unchecks the rest of its group. The compression
 * chooser is also given to CAVIFile through ChooseVideoCompression.
 */
#include "lumex/ui/dlg_3d_props.h"

#include <QButtonGroup>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QInputDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include "platform/os/files.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/nested_loops.h"

namespace {

// Used only for the probe video that shows the compression chooser.
constexpr int kCompressionFrameRate = 15;

struct Choice {
  int id;
  const char* text;
};

// Adds each radio to the shared group under its id; the box gets its parent when the caller puts
// it into a layout.
QGroupBox* RadioGroup(const char* title, std::initializer_list<Choice> choices,
                      QButtonGroup* buttons) {
  auto* box = new QGroupBox(QString::fromUtf8(title));
  auto* layout = new QVBoxLayout(box);
  for (const Choice& c : choices) {
    auto* radio = new QRadioButton(QString::fromUtf8(c.text), box);
    buttons->addButton(radio, c.id);
    layout->addWidget(radio);
  }
  return box;
}

}  // namespace

// Returns the chooser as a callback for CAVIFile; Motion JPEG is preselected when that is the
// current handler.
CAVIFile::ChooseCompression ChooseVideoCompression(QWidget* owner) {
  return [owner](AviCompressChoice& choice) {
    const QStringList items = {"Full Frames (Uncompressed)", "Motion JPEG"};
    // When the nested loops are ending the chooser is not shown and the choice counts as
    // cancelled.
    if (vd::ui::EndingNestedLoops()) return false;
    vd::ui::NestedLoop loop;
    bool ok = false;
    const QString item = QInputDialog::getItem(owner, "Video Compression", "Compressor:", items,
                                               choice.options.handler == kAviHandlerMjpeg, false,
                                               &ok);
    if (!ok) return false;
    // Reset first so that only the fields set below carry values.
    choice = {};
    choice.options.type = kAviStreamVideo;
    choice.options.handler = item == items[1] ? kAviHandlerMjpeg : kAviHandlerDib;
    choice.options.quality = kAviQualityMax;
    choice.options.flags = kAviCompressValid;
    return true;
  };
}

CDlg3DProps::CDlg3DProps(QWidget* parent) : QDialog(parent) {
  setWindowTitle("3D Properties");
  buttons_ = new QButtonGroup(this);
  buttons_->setExclusive(false);  // each group box keeps its own choice
  auto* layout = new QVBoxLayout(this);
  auto* row = new QHBoxLayout;
  row->addWidget(RadioGroup("Map size",
                            {{kMapLarge, "Large"}, {kMapMedium, "Medium"}, {kMapSmall, "Small"}},
                            buttons_));
  row->addWidget(RadioGroup(
      "Horizon view",
      {{kHorizonLarge, "Large"}, {kHorizonMedium, "Medium"}, {kHorizonOff, "Off"}}, buttons_));
  // The video group also holds the compression push button, in the box's own layout.
  QGroupBox* video = RadioGroup("Video output",
                                {{kVideoHd, "HD (1,920\xC3\x97" "1,080)"},
                                 {kVideoSd, "SD (1280x720)"},
                                 {kVideoVga, "VGA (640x480)"}},
                                buttons_);
  auto* compression = new QPushButton("Compression", video);
  // Push buttons join the group too, so idClicked sends them to OnButton.
  buttons_->addButton(compression, kCompression);
  video->layout()->addWidget(compression);
  row->addWidget(video);
  layout->addLayout(row);
  auto* sky = new QPushButton("Sky color...", this);
  buttons_->addButton(sky, kSkyColour);
  layout->addWidget(sky);
  auto* close = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
  connect(close, &QDialogButtonBox::accepted, this, &QDialog::accept);
  connect(close, &QDialogButtonBox::rejected, this, &QDialog::reject);
  layout->addWidget(close);
  connect(buttons_, &QButtonGroup::idClicked, this, [this](int id) { OnButton(id); });
}

QAbstractButton* CDlg3DProps::button(int id) const { return buttons_->button(id); }

// Each group's ids must run consecutively from first to last. Map size 2048 checks Medium, 4096
// Large and any other Small; a horizon of 10 or more is Large, below 6 Off, else Medium; a video
// height above 720 is HD, below 481 VGA, else SD.
void CDlg3DProps::InitDialog() {
  const auto check = [this](int id, int first, int last) {
    for (int other = first; other <= last; ++other) button(other)->setChecked(other == id);
  };
  check(map_size == 2048 ? kMapMedium : map_size == 4096 ? kMapLarge : kMapSmall, kMapLarge,
        kMapSmall);
  check(horizon_factor >= 10.0f ? kHorizonLarge
        : horizon_factor < 6.0f ? kHorizonOff
                                : kHorizonMedium,
        kHorizonLarge, kHorizonOff);
  check(video_height > 720 ? kVideoHd : video_height < 481 ? kVideoVga : kVideoSd, kVideoHd,
        kVideoVga);
}

// When nested loops are ending the dialog is rejected without being shown.
int CDlg3DProps::exec() {
  if (vd::ui::EndingNestedLoops()) return QDialog::Rejected;
  vd::ui::NestedLoop loop;
  InitDialog();
  return QDialog::exec();
}

void CDlg3DProps::OnButton(int id) {
  struct Radio {
    int id, first, last;
  };
  // Each radio with the id range of its group, for unchecking the others after a click.
  static constexpr Radio kRadios[] = {
      {kMapLarge, kMapLarge, kMapSmall},         {kMapMedium, kMapLarge, kMapSmall},
      {kMapSmall, kMapLarge, kMapSmall},         {kHorizonLarge, kHorizonLarge, kHorizonOff},
      {kHorizonMedium, kHorizonLarge, kHorizonOff}, {kHorizonOff, kHorizonLarge, kHorizonOff},
      {kVideoHd, kVideoHd, kVideoVga},           {kVideoSd, kVideoHd, kVideoVga},
      {kVideoVga, kVideoHd, kVideoVga},
  };
  switch (id) {
    case kMapLarge: map_size = 4096; break;
    case kMapMedium: map_size = 2048; break;
    case kMapSmall: map_size = 1024; break;
    case kHorizonLarge: horizon_factor = 10.0f; break;
    case kHorizonMedium: horizon_factor = 6.0f; break;
    // Below 1, so the view builds no horizon ring, and InitDialog maps it back to Off.
    case kHorizonOff: horizon_factor = 0.9999f; break;
    case kVideoHd: video_width = 1920; video_height = 1080; break;
    case kVideoSd: video_width = 1280; video_height = 720; break;
    case kVideoVga: video_width = 640; video_height = 480; break;
    // The push buttons return here and leave the radios as they are.
    case kSkyColour: return OnSkyColour();
    case kCompression: return OnCompression();
    default: return;
  }
  // The group is not exclusive, so the other radios of the clicked one's group are unchecked by
  // hand.
  for (const Radio& r : kRadios) {
    if (r.id != id) continue;
    for (int other = r.first; other <= r.last; ++other) button(other)->setChecked(other == id);
  }
}

void CDlg3DProps::OnSkyColour() {
  if (const auto colour = vd::ui::ChooseColor(this, sky_colour)) sky_colour = *colour;
}

void CDlg3DProps::OnCompression() {
  const size_t slash = options_path.rfind('/');
  // An options path without a slash puts the probe in the current folder.
  const std::string folder = slash == std::string::npos ? "." : options_path.substr(0, slash);
  const std::string video_path = folder + "/cmp_tmp.avi";
  {
    // Shows the chooser; a confirmed choice is saved into the options file.
    const CAVIFile probe(video_path, video_width, video_height, kCompressionFrameRate,
                         ChooseVideoCompression(this), options_path);
  }
  // The probe was closed at the end of the block above, so it can be removed now.
  vd::os::RemoveFile(video_path);
}
