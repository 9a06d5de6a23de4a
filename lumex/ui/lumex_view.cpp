/*
 * The 3D terrain view: a widget holding a GL canvas and a scroll bar for vertical exaggeration,
 * with a camera that moves, orbits or flies along a path over terrain built from a chart texture
 * and an elevation file. Meshes come in pairs: a worker thread builds the back square and ring
 * while the front ones are drawn, and OnTerrainBuilt, run on the view's thread, swaps them.
 * SetupScene opens both files and fills the front square at once, then starts the first background
 * build. RenderScene is the common step after each camera change; it checks the files for changes
 * and starts a rebuild when the camera needs new ground. Timers drive the flight and the position
 * reports to the chart program, and video frames are rendered offscreen at the video size.
 */
#include "lumex/ui/lumex_view.h"

#include "charts/ui/chart_reader_message_boxes.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QOpenGLContext>
#include <QOffscreenSurface>
#include <QOpenGLFramebufferObject>
#include <QOpenGLWidget>
#include <QPainter>
#include <QPrinter>
#include <QScreen>
#include <QScrollBar>
#include <QTimer>
#include <QWheelEvent>
#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>

#include "charts/old_quick_chart.h"
#include "charts/quick_chart_header.h"
#include "charts/ui/chart_reader_message_boxes.h"
#include "core/ui/file_dialog_folders.h"
#include "lumex/api_client.h"
#include "lumex/ui/dlg_3d_props.h"
#include "lumex/ui/lumex_app.h"
#include "core/file_utils.h"
#include "platform/os/folders.h"
#include "platform/ui/common_dialogs.h"
#include "platform/ui/message_box.h"
#include "platform/ui/nested_loops.h"
#include "platform/ui/printer.h"
#include "platform/ui/queued_call.h"
#include "platform/ui/responder.h"
#include "lumex/ui/lumex_logo.h"

namespace {

// Each timer tick advances the flight by kFlySeconds (0.04 s), whatever the real delay between
// ticks.
constexpr int kFlyIntervalMs = 40;
constexpr int kReportIntervalMs = 500;
constexpr float kFlySeconds = kFlyIntervalMs / 1000.0f;
// Header flag: the chart's copyright is not to be shown over pictures of it.
constexpr uint32_t kQctFlagHideCopyright = 0x08;
constexpr char kCopyrightSign[] = "\xC2\xA9 ";
// Distance travelled in metres divided by this gives the miles sent in the position report.
constexpr double kMetresPerMile = 1852.0;

// The scroll bar's position for an exaggeration and back (top: 10, bottom: 1).
int ScrollPosition(float exaggeration) {
  // Maps exaggeration 10 to position 0 and 1 to 100, rounded to the nearest step: 2.0 gives 8 /
  // 0.09 + 0.5 = 89.4, so 89.
  return static_cast<int>((10.0f - exaggeration) / 0.09f + 0.5f);
}
// Inverse of ScrollPosition: position 89 gives 10 - 8.01 = 1.99, so a round trip may move the
// value by up to half a step.
float ExaggerationAt(int position) { return 10.0f - position * 0.09f; }

// One decimal, with a point whatever the user's locale.
std::string OneDecimal(float value) {
  char text[32];
  const auto end = std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, 1);
  return std::string(text, end.ptr);
}

// Why a file the view needs does not open at all, for the user: "" when it opens, or when it
// is there but no regular file (the readers say so themselves).
std::string UnopenedFileText(const std::string& kind, const std::string& path) {
  // A path that exists but is a folder or device gives "", because the readers report that case
  // themselves.
  if (vd::os::FileExists(path) && !vd::os::IsRegularFile(path)) return "";
  vd::os::File file;
  if (file.Open(path, vd::os::File::Mode::Read)) return "";
  // errno is copied at once, before strerror or string building can change it.
  const int error = errno;
  return "Cannot open " + kind + " file: " + path + "\n" + std::strerror(error) + ".";
}

// What the chart reader refuses without a word: a file that does not open, one too short to
// hold a chart's first words, one of no chart version this system reads. "" otherwise.
std::string UntoldChartRefusal(const std::string& path) {
  // A file that does not open is told with the system's reason, through UnopenedFileText.
  if (std::string text = UnopenedFileText("map", path); !text.empty()) return text;
  vd::os::File file;
  // A non-regular file or one that fails to open here is left for the reader to report, so "" is
  // returned.
  if (!vd::os::IsRegularFile(path) || !file.Open(path, vd::os::File::Mode::Read)) return "";
  const std::optional<uint32_t> version = ReadChartVersion(file);
  // No version word could be read, so the file is shorter than one; a negative Size is shown as 0
  // bytes.
  if (!version) {
    return "The map file " + path + " is too short to be a map (" +
           std::to_string(std::max<int64_t>(file.Size(), 0)) + " bytes).";
  }
  // Versions with the tile-index layout and chunk-store versions pass; any other version is
  // refused with this text.
  if (!HasQctTileIndexLayout(*version) &&
      ClassifyQctVersion(*version) != QctVersionKind::kChunkStore) {
    return "The file " + path + " is not a map Lumex can show: it is no QuickChart file.";
  }
  return "";
}

}  // namespace

// Draws on whatever painter it is given, so the canvas captions and any other caller share one
// layout. An error_location of 0 means no error; otherwise the error is centred, and the
// exaggeration text sits top right, 3 pixels in from the edges.
void DrawLumexCaptions(QPainter& painter, const QRect& client, const CLumexCaptions& captions) {
  painter.setPen(Qt::black);
  painter.setBackgroundMode(Qt::TransparentMode);
  if (captions.error_location != 0) {
    const std::string text =
        "Sorry, this computer is not able to display the 3D image (Error: " +
        std::to_string(captions.error_location) + ")";
    painter.drawText(client, Qt::AlignCenter | Qt::TextSingleLine, QString::fromStdString(text));
  }
  if (captions.show_exaggeration) {
    const std::string text = "Vertical Exaggeration: x " + OneDecimal(captions.exaggeration);
    painter.drawText(client.adjusted(3, 3, -3, -3), Qt::AlignRight | Qt::AlignTop,
                     QString::fromStdString(text));
  }
}

// Builds the per-frame matrices for either renderer: a left-handed look-at with z up and a
// perspective sized by the target's aspect ratio, guarded against zero width or height.
SceneFrame MakeSceneFrame(const CLumexCamera& camera, const float target[3], uint32_t sky_colour,
                          int width, int height) {
  const CameraRecord& c = camera.camera;
  SceneFrame frame;
  frame.eye[0] = c.x;
  frame.eye[1] = c.y;
  frame.eye[2] = c.z;
  std::copy(c.light, c.light + 3, frame.light_direction);
  const float up[3] = {0, 0, 1};
  frame.view = LookAtLH(frame.eye, target, up);
  // Before the first scene there is no square: keep the planes apart all the same.
  const float near_z = std::max(camera.near_distance, 0.1f);
  // With square_radius still 0 the far plane is twice the near one, e.g. near 0.1 gives far 0.2,
  // so the projection stays valid.
  const float far_z = std::max(camera.square_radius * 20.0f, near_z * 2);
  frame.projection = PerspectiveFovLH(c.field_of_view,
                                      float(std::max(width, 1)) / float(std::max(height, 1)),
                                      near_z, far_z);
  frame.sky_colour = sky_colour;
  frame.fog_start = camera.square_radius;
  // Fog starts at the square's edge and is thick by 11 square radii; the +1 keeps end above start
  // when the radius is 0.
  frame.fog_end = std::max(11.0f * camera.square_radius, frame.fog_start + 1);
  return frame;
}

// The captions over the GL surface, painted as a transparent child window: text drawn into
// the GL frame would have to share the GL state with the terrain.
class CLumexView::Captions : public QWidget {
 public:
  // Holds a reference to the view's captions_, which lives in the view and so outlives this child
  // of its canvas.
  Captions(const CLumexCaptions& captions, QWidget* parent)
      : QWidget(parent), captions_(captions) {
    // Clicks and drags pass through to the canvas below, which hands them to the view.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    DrawLumexCaptions(painter, rect(), captions_);
  }

 private:
  const CLumexCaptions& captions_;
};

// Renders the video's frames in a GL context of its own, offscreen, whatever the window's size
// or visibility; the meshes get their own GL copies there.
class CLumexView::VideoRenderer {
 public:
  // The renderer's GL objects can only be freed with this context current; if it cannot be made
  // current they are left.
  ~VideoRenderer() {
    if (context_.makeCurrent(&surface_)) {
      renderer_.Release();
      context_.doneCurrent();
    }
  }
  // Asks for the same 3.3 core profile with a 24-bit depth buffer as the canvas, and leaves no
  // context current on return.
  bool Create() {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    surface_.setFormat(format);
    surface_.create();
    context_.setFormat(format);
    std::string error;
    if (!context_.create() || !context_.makeCurrent(&surface_)) return false;
    const bool ok = renderer_.Initialize(error);
    context_.doneCurrent();
    return ok;
  }
  // Empty when the frame could not be drawn.
  QImage Render(const SceneFrame& frame, const std::vector<const CMapSurface*>& meshes,
                int width, int height) {
    if (!context_.makeCurrent(&surface_)) return {};
    QImage image;
    {
      // The framebuffer object is scoped so that it is destroyed while the context is still
      // current, before doneCurrent.
      QOpenGLFramebufferObject target(width, height,
                                      QOpenGLFramebufferObject::CombinedDepthStencil);
      if (target.isValid() && target.bind()) {
        renderer_.Render(frame, meshes, width, height);
        target.release();
        // GL's rows run bottom up: the picture is turned the right way up, top row first.
        image = target.toImage(true).convertToFormat(QImage::Format_RGB32);
      }
    }
    context_.doneCurrent();
    return image;
  }

 private:
  QOffscreenSurface surface_;
  QOpenGLContext context_;
  CTerrainRenderer renderer_;
};

// The GL surface of the view: draws the front meshes and the captions and hands its input to
// the view.
class CLumexView::Canvas : public QOpenGLWidget {
 public:
  // Focus is passed to the view, so keyboard input reaches the view's keyPressEvent, not the
  // canvas.
  explicit Canvas(CLumexView& view) : QOpenGLWidget(&view), view_(view) {
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    setFormat(format);
    setFocusProxy(&view);
    captions_ = new Captions(view.captions_, this);
  }
  // Shows changed captions.
  void UpdateCaptions() { captions_->update(); }
  // context() is null when the widget never got a GL context; only then is there nothing to
  // release.
  ~Canvas() override {
    if (context()) {
      makeCurrent();
      renderer_.Release();
      doneCurrent();
    }
  }

 protected:
  // A context older than 3.3 or a renderer that fails to initialise is reported through the view,
  // which shows the error caption and, once per process, a message box.
  void initializeGL() override {
    const QOpenGLContext* gl = context();
    std::string error;
    if (!gl || !gl->isValid() || gl->format().version() < qMakePair(3, 3) ||
        !renderer_.Initialize(error)) {
      view_.ReportDeviceError(kErrorCreateDevice);
    }
  }
  void paintGL() override {
    // GL draws in device pixels: a 800 x 600 widget at ratio 1.5 renders 1200 x 900.
    const qreal scale = devicePixelRatioF();
    const int w = int(width() * scale);
    const int h = int(height() * scale);
    const SceneFrame frame =
        MakeSceneFrame(view_.camera_, view_.look_target_, view_.params_.sky_colour, w, h);
    // The ring is passed before the square; either pointer may be null, as rings exist only with a
    // horizon factor above 1.
    renderer_.Render(frame, {view_.front_ring_.get(), view_.front_square_.get()}, w, h);
  }
  // Keeps the caption overlay covering the whole canvas after each resize.
  void resizeGL(int, int) override { captions_->setGeometry(rect()); }
  void mousePressEvent(QMouseEvent* event) override { view_.MousePress(event); }
  // A left double click starts no drag; a double click of any other button acts as a second press
  // and starts a pan.
  void mouseDoubleClickEvent(QMouseEvent* event) override {
    if (event->button() != Qt::LeftButton) view_.MousePress(event);
  }
  void mouseReleaseEvent(QMouseEvent*) override { view_.MouseRelease(); }
  void mouseMoveEvent(QMouseEvent* event) override { view_.MouseMove(event); }
  void wheelEvent(QWheelEvent* event) override { view_.Wheel(event); }

 private:
  CLumexView& view_;
  CTerrainRenderer renderer_;
  Captions* captions_ = nullptr;
};

// Saved parameters are applied to the camera first; the API connection is made only with an app,
// so a bare view in tests stays offline.
CLumexView::CLumexView(CLumexApp* app) : app_(app), params_(ReadViewParams()) {
  SetViewParams(params_);
  if (app_) ApiConnect();
  if (const std::string temp = SharedTempFolder(); !temp.empty()) {
    // Without a shared temp folder texture_path_ stays empty and every texture request fails with
    // kApiClientNoTempFolder.
    texture_path_ = temp + "/MapSquare.dds";
  }
  const std::string video_folder = vd::os::ConfigFolder() + "/Vardune";
  CreateDirectoryTree(video_folder);
  video_options_path_ = video_folder + "/3D_Video_Compression_settings.bin";
  // Any thread: the terrain worker asks for textures too. A square without its texture shows
  // bare grey ground, so a failed request is told, from this view's thread.
  render_texture_ = [this](const SquareTextureRequest& r) {
    std::string problem;
    const int result = r.texture_path.empty()
                           ? kApiClientNoTempFolder
                           : ApiRenderChartArea(r.chart_path, r.x, r.y, r.zoom_shift, r.width,
                                                r.height, r.texture_path, &problem);
    if (result == kApiClientOk) return true;
    if (ApiRequestsAbandoned()) return false;  // the program is ending
    if (problem.empty()) problem = ApiResultText(result);
    const std::string text = "The 3D view could not get the picture of the map " +
                             r.chart_path + ":\n" + problem +
                             ".\n\nThe ground is shown without the map.";
    // The request may run on the worker thread, so the message is posted to the view's thread
    // rather than shown here.
    vd::ui::QueueCall(this, [this, text] { TellTextureProblem(text); });
    return false;
  };

  setFocusPolicy(Qt::StrongFocus);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  canvas_ = new Canvas(*this);
  scroll_ = new QScrollBar(Qt::Vertical, this);
  // The range 0 to 100 is what ScrollPosition and ExaggerationAt map onto exaggerations 10 down to
  // 1.
  scroll_->setRange(0, 100);
  scroll_->setSingleStep(5);
  scroll_->setPageStep(5);
  layout->addWidget(canvas_, 1);
  layout->addWidget(scroll_);
  connect(scroll_, &QScrollBar::valueChanged, this, [this](int position) { OnVScroll(position); });

  fly_timer_ = new QTimer(this);
  fly_timer_->setInterval(kFlyIntervalMs);
  connect(fly_timer_, &QTimer::timeout, this, [this] { OnFlyTick(); });
  report_timer_ = new QTimer(this);
  report_timer_->setInterval(kReportIntervalMs);
  connect(report_timer_, &QTimer::timeout, this, [this] { OnPositionReport(); });
}

// The worker is stopped first, as it writes into the back meshes this object owns; the parameters
// are saved after taking the camera's current values.
CLumexView::~CLumexView() {
  StopTerrainWorker();
  GetViewParams(params_);
  SaveViewParams(params_);
  video_renderer_.reset();
  // The canvas frees its GL copies while the meshes still exist.
  delete canvas_;
  canvas_ = nullptr;
}

// Copies only the camera-held fields and the two kept in params_; other fields of the record are
// left as they were.
void CLumexView::GetViewParams(ViewParams& record) const {
  record.field_of_view = camera_.camera.field_of_view;
  std::copy(camera_.camera.light, camera_.camera.light + 3, record.light);
  record.exaggeration = camera_.exaggeration;
  record.sky_colour = params_.sky_colour;
  record.help_shown = params_.help_shown;
}

// Exaggeration goes into both camera and captions so the caption shows the restored value before
// any scroll.
void CLumexView::SetViewParams(const ViewParams& record) {
  camera_.camera.field_of_view = record.field_of_view;
  std::copy(record.light, record.light + 3, camera_.camera.light);
  camera_.exaggeration = record.exaggeration;
  captions_.exaggeration = record.exaggeration;
  params_.sky_colour = record.sky_colour;
  params_.help_shown = record.help_shown;
}

// Recreates all four meshes for the current texture size and horizon; the worker is cancelled
// first because it may hold pointers to the old back meshes.
bool CLumexView::CreateDevice() {
  // The worker may be building the back meshes.
  CancelTerrainWorker();
  front_square_.reset();
  back_square_.reset();
  front_ring_.reset();
  back_ring_.reset();
  captions_.error_location = 0;
  const int n = params_.texture_size;
  // Both squares are built alike, so a swap never changes mesh size; the first argument is a tenth
  // of the texture size.
  front_square_ = std::make_unique<CMapSquare>(n / 10, render_texture_, texture_path_);
  back_square_ = std::make_unique<CMapSquare>(n / 10, render_texture_, texture_path_);
  if (params_.horizon_factor > 1.0f) {
    // Rings only for a horizon factor above 1, so Off (0.9999) leaves them null. With size 2048
    // and factor 6 each ring has 2048 * 6 / 50 = 245 rows and 682 columns.
    const int rows = static_cast<int>(n * params_.horizon_factor / 50.0f);
    front_ring_ = std::make_unique<CMapPolar>(rows, n / 3);
    back_ring_ = std::make_unique<CMapPolar>(rows, n / 3);
  }
  // The GL context comes with the window; a failure there is reported as it happens.
  return true;
}

void CLumexView::SetStartData(const LumexStartFile& start) {
  chart_path_ = start.chart_path;
  elevation_path_ = start.elevation_path;
  camera_.SetPath(start.points);
}

void CLumexView::LoadPathFile() {
  // Without a start file the previous path is shown again; a bad one is told.
  std::string error;
  if (const auto start = ReadLumexStartFile(&error)) {
    SetStartData(*start);
  } else if (!error.empty()) {
    vd::ui::RunMessageBox(this, "The path handed over cannot be shown:\n" + error, "Lumex",
                          vd::ui::kMbOk | vd::ui::kMbIconError);
  }
  // A path of exactly one point is shown from a fixed viewpoint.
  SetupScene(camera_.point_count() == 1);
}

bool CLumexView::SetupScene(bool fixed_point) {
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  // Restores the cursor on every return below, including the early ones.
  struct RestoreCursor {
    ~RestoreCursor() { QGuiApplication::restoreOverrideCursor(); }
  } restore;
  // A build under way is for the scene being replaced: swapped in, it would show that
  // scene's ground until the next build.
  CancelTerrainWorker();
  // Cleared first, so a setup that fails shows empty ground rather than the previous scene.
  if (front_square_) front_square_->ClearFilled();
  if (front_ring_) front_ring_->ClearFilled();
  // Without chart_ NoteChangedFiles does nothing until a chart opens again.
  chart_.reset();
  // Forgets which file changes were told, so the files of the new scene are checked afresh.
  told_ = {};
  if (!front_square_ || camera_.point_count() < 1) return false;
  // The readers tell most of their refusals themselves; what they pass over is told here.
  const auto refused = [this](const std::string& untold) {
    if (!untold.empty()) {
      vd::ui::RunMessageBox(this, untold + "\n\nThe 3D view stays empty.", "Lumex",
                            vd::ui::kMbOk | vd::ui::kMbIconError);
    }
    return false;
  };
  if (!elevation_.Open(elevation_path_)) {
    return refused(UnopenedFileText("elevation", elevation_path_));
  }
  // The camera reads heights from the view's elevation reader, so it must stay open while the
  // camera is used.
  camera_.SetHeightSource(
      [this](double lat, double lon) { return elevation_.GetHeight(lat, lon); });
  std::shared_ptr<COldQuickChart> chart = OpenOldQuickChart(chart_path_, false);
  if (!chart) return refused(UntoldChartRefusal(chart_path_));
  chart_ = chart;

  chart->GetHeaderString(kQctCopyright, copyright_);
  if (!copyright_.empty()) copyright_ = kCopyrightSign + copyright_;
  hide_copyright_ = copyright_.empty() || (chart->header().flags & kQctFlagHideCopyright);

  double px = 0;
  double py = 0;
  chart->LatLonToPixelF(camera_.centre_lat, camera_.centre_lon, px, py);
  // Written as a negation so that a NaN pixel position also counts as outside and moves the centre
  // to the chart's middle pixel.
  if (!(px >= 0 && px <= chart->width() && py >= 0 && py <= chart->height())) {
    double lat = 0;
    double lon = 0;
    chart->PixelToLatLon(chart->width() / 2, chart->height() / 2, lat, lon);
    camera_.SetCentre(lat, lon);
  }
  // The radius returned for the texture sets the scene's scale: the camera's square and horizon
  // radii follow from it.
  const float radius = front_square_->LoadTexture(*chart, params_.texture_size, 0,
                                                  camera_.centre_lat, camera_.centre_lon);
  camera_.SetSquareRadius(radius, params_.horizon_factor);
  front_square_->Fill(&elevation_, camera_.exaggeration);

  if (fixed_point) {
    camera_.SetDefaultViewpoint();
  } else {
    // The first scene of the viewer flies as high above the ground as the default viewpoint
    // stands and looks down as it does, as after a first scene seen from there: the built-in
    // height would put it down among the texture's pixels, the built-in look out at the
    // horizon. The field of view stays the user's.
    if (!scene_set_up_) {
      camera_.flying_height = CLumexCamera::kDefaultViewHeight * radius;
      camera_.SetDefaultLook();
    }
    // The path is restarted from the current camera, keeping its height and look.
    camera_.ResetPath(camera_.camera);
  }
  // Later scenes keep the height and look the user has.
  scene_set_up_ = true;
  // On a path the first build is aimed along the current segment, so it is centred ahead of where
  // the camera travels.
  CameraRecord record = camera_.camera;
  if (camera_.point_count() > 1) {
    camera_.AimAlongPath(camera_.path_index, record, camera_.segment_distance,
                         camera_.segment_length);
  }
  // Level -1 keeps the current build level.
  StartTerrainWorker(record, -1);
  RenderScene();
  return true;
}

// Reports a chart or elevation file changed under the scene once per new file state. Each told_
// entry is empty when nothing was told, or holds the state last told; an unchanged file clears it,
// so a later change is told again. The box is shown outside nested loops, guarded by life_ so it
// is dropped if the view is gone.
void CLumexView::NoteChangedFiles() {
  if (!chart_ || !elevation_.IsLoaded()) return;  // no scene set up
  const auto tell = [this](std::optional<std::optional<vd::os::FileState>>& told,
                           const std::string& first_line, const FileChangeReport& report,
                           const vd::os::FileState& read_as) {
    if (report.change == FileChange::kNone) {
      told.reset();
      return;
    }
    if (told && *told == report.now) return;
    told = report.now;
    const std::string text = first_line + "\n" + DescribeFileChange(report, read_as) +
                             "\n\nThe 3D view keeps what it shows, and builds no new terrain "
                             "while the file stays so.";
    vd::ui::RunOutsideNestedLoops(QCoreApplication::instance(), life_.Guard([this, text] {
      vd::ui::RunMessageBox(this, text, "Lumex", vd::ui::kMbOk | vd::ui::kMbIconWarning);
    }));
  };
  const FileChangeReport chart = chart_->CheckFile();
  tell(told_[0], "Cannot access map file: " + chart_path_, chart, chart_->file_state());
  const FileChangeReport elevation = elevation_.CheckFile();
  tell(told_[1], "Cannot access elevation file: " + elevation_path_, elevation,
       elevation_.file_state());
}

// The common path after each camera change: files are checked, the camera is clamped and the look
// target renewed before the canvas repaints.
void CLumexView::RenderScene() {
  NoteChangedFiles();
  camera_.ClampCamera();
  camera_.LookTarget(look_target_);
  captions_.exaggeration = camera_.exaggeration;
  canvas_->update();
  canvas_->UpdateCaptions();
  // Only a still, free camera starts a build here; in flight PrepareTerrainAhead starts builds,
  // and a running build blocks another.
  if (!camera_.flying && !rebuilding() && !camera_.fixed_point &&
      camera_.NeedsNewTerrain(camera_.camera)) {
    StartTerrainWorker(camera_.camera, -1);
  }
}

// Only the front meshes take the new exaggeration here.
void CLumexView::RefillMeshes() {
  if (front_square_) front_square_->Fill(&elevation_, camera_.exaggeration);
  if (front_ring_) front_ring_->Fill(&elevation_, camera_.exaggeration);
  RenderScene();
}

// Codes are printed as location, then code and errno in hex: location 2, code 0x1f, errno 12 give
// "2/0x1f/0xc".
std::string DeviceErrorMessage(int location, uint32_t code, int last_error) {
  char codes[64];
  std::snprintf(codes, sizeof codes, "%d/0x%x/0x%x", location, code,
                static_cast<unsigned>(last_error));
  return std::string("Sorry, this computer is not able to display the 3D image with the current "
                     "setttings.\nError: ") +
         codes +
         "\n\nPlease install the latest OpenGL driver for your graphics card.\n"
         "Lumex needs OpenGL 3.3; Mesa's drivers (packages libgl1-mesa-dri and\n"
         "libegl-mesa0) provide it on every computer, in software where the\n"
         "card has no driver.\n\nIf you downloaded the software, go to "
         "https://packages.debian.org/,\nand search for mesa";
}

// The same text is told once; a different text is told again. Nothing is shown while the program
// is ending.
void CLumexView::TellTextureProblem(const std::string& text) {
  if (text == told_texture_problem_ || ApiRequestsAbandoned()) return;
  told_texture_problem_ = text;
  vd::ui::RunOutsideNestedLoops(
      QCoreApplication::instance(), life_.Guard([this, text] {
        vd::ui::RunMessageBox(this, text, "Lumex", vd::ui::kMbOk | vd::ui::kMbIconWarning);
      }));
}

// errno is taken before anything else can change it. The caption is set on every call, but the box
// is shown once per process, across all views.
void CLumexView::ReportDeviceError(int location, uint32_t code) {
  const int last_error = errno;
  captions_.error_location = location;
  static std::atomic<bool> reported{false};
  if (reported.exchange(true)) return;
  vd::ui::RunMessageBox(this, DeviceErrorMessage(location, code, last_error), "Lumex",
                        vd::ui::kMbOk | vd::ui::kMbIconError);
}

// The point one square radius ahead along the camera's heading: with radius 1000 and heading 0 it
// is at x + 1000, same y.
void CLumexView::TerrainCentreAhead(const CameraRecord& record, double& lat,
                                    double& lon) const {
  const float r = camera_.square_radius;
  const float yaw = camera_.yaw_offset + record.yaw;
  camera_.SceneToLatLon(record.x + r * std::cos(yaw), record.y + r * std::sin(yaw), lat, lon);
}

// Does nothing while a build runs or before CreateDevice made a back square. The centre of the
// build is kept in pending_lat_ and pending_lon_ for SwapTerrain.
void CLumexView::StartTerrainWorker(const CameraRecord& record, int level) {
  if (rebuilding() || !back_square_) return;
  TerrainCentreAhead(record, pending_lat_, pending_lon_);
  // Only levels 0 to 2 are taken; lead_ is indexed by level_.
  if (level >= 0 && level < 3) level_ = level;
  // Grows by kFlySeconds each flight tick while the build runs and becomes lead_[level_] when it
  // ends.
  rebuild_time_ = 0.02f;
  TerrainBuildJob job;
  job.chart_path = chart_path_;
  job.elevation_path = elevation_path_;
  // With a scene open the build reads through the view's own readers and their recorded states, so
  // what it read is what NoteChangedFiles later compares the files with.
  if (chart_) {
    job.chart = chart_;
    job.elevation = &elevation_;
    job.chart_state = chart_->file_state();
    job.elevation_state = elevation_.file_state();
  }
  job.centre_lat = pending_lat_;
  job.centre_lon = pending_lon_;
  job.texture_size = params_.texture_size;
  job.level = level_;
  job.horizon_factor = params_.horizon_factor;
  job.exaggeration = camera_.exaggeration;
  job.square = back_square_.get();
  job.ring = back_ring_.get();
  // Each start and each cancel bumps the generation; a result posted under an older one is dropped
  // in OnTerrainBuilt.
  const unsigned generation = ++worker_generation_;
  worker_.Start(std::move(job), [this, generation](const TerrainBuildResult& result) {
    // Queued to this thread; dropped with the view, which joins the worker first.
    vd::ui::QueueCall(this, [this, generation, result] { OnTerrainBuilt(generation, result); });
  });
}

// Starts a build for where the flight will be once it is ready.
void CLumexView::PrepareTerrainAhead() {
  if (rebuilding()) return;
  CameraRecord record = camera_.camera;
  // Aimed at where the camera will be once the next build is ready.
  camera_.PredictCamera(record, lead_[level_] * 1.333f);
  StartTerrainWorker(record, level_);
}

// Runs on the view's thread. The worker is joined first so a new build can start.
void CLumexView::OnTerrainBuilt(unsigned generation, const TerrainBuildResult& result) {
  if (generation != worker_generation_) return;  // cancelled after it was posted
  JoinTerrainWorker();
  lead_[level_] = rebuild_time_;
  // A failed build starts no other by itself: it would only fail again.
  if (!result.ok) return;
  built_ = result;
  // When the flight is about to wrap, the result waits as state 2 until OnFlyTick reports the
  // restart.
  if (camera_.wrap_state == 1) {
    // Built for the path start: swapped in when the flight gets back there.
    camera_.wrap_state = 2;
    return;
  }
  SwapTerrain();
  if (camera_.flying) {
    PrepareTerrainAhead();
  } else {
    RenderScene();
  }
}

// Swaps in the back meshes only when they were filled and have their texture. The camera keeps its
// ground position: it is taken as latitude and longitude under the old centre and put back in the
// new scene's coordinates.
void CLumexView::SwapTerrain() {
  if (!back_square_ || !back_square_->IsFilled() || !back_square_->HasTexture()) return;
  double lat = 0;
  double lon = 0;
  camera_.SceneToLatLon(camera_.camera.x, camera_.camera.y, lat, lon);
  camera_.SetCentre(pending_lat_, pending_lon_);
  std::swap(front_square_, back_square_);
  std::swap(front_ring_, back_ring_);
  camera_.SetSquareRadius(built_.square_radius, params_.horizon_factor);
  camera_.LatLonToScene(lat, lon, camera_.camera.x, camera_.camera.y);
}

void CLumexView::JoinTerrainWorker() { worker_.Join(); }

void CLumexView::OnRebuildTerrain() { StartTerrainWorker(camera_.camera, -1); }

// Stops and waits for the worker; the generation bump drops any result already queued.
void CLumexView::CancelTerrainWorker() {
  // A box the worker waits to show would need this thread, which now waits for the worker:
  // it is answered as by Cancel.
  const CWorkerBoxesRefused refused;
  worker_.Stop();
  ++worker_generation_;
}

// Flight stops first so no tick starts a new build while the worker is being stopped.
void CLumexView::StopTerrainWorker() {
  StopFlying();
  QGuiApplication::setOverrideCursor(Qt::WaitCursor);
  CancelTerrainWorker();
  QGuiApplication::restoreOverrideCursor();
}

// Edits a copy of the parameters in the dialog; nothing changes unless it is accepted.
void CLumexView::On3DProperties() {
  StopFlying();
  CDlg3DProps dialog(this);
  dialog.sky_colour = params_.sky_colour;
  dialog.map_size = params_.texture_size;
  dialog.horizon_factor = params_.horizon_factor;
  dialog.video_width = params_.video_width;
  dialog.video_height = params_.video_height;
  dialog.options_path = video_options_path_;
  if (dialog.exec() != QDialog::Accepted) return;
  params_.sky_colour = dialog.sky_colour;
  params_.texture_size = dialog.map_size;
  params_.horizon_factor = dialog.horizon_factor;
  // Only the three known heights set the video size; any other height leaves it as it was.
  switch (dialog.video_height) {
    case 480: params_.video_width = 640; params_.video_height = 480; break;
    case 720: params_.video_width = 1280; params_.video_height = 720; break;
    case 1080: params_.video_width = 1920; params_.video_height = 1080; break;
    default: break;
  }
  SaveViewParams(params_);
  // The meshes are rebuilt for the new sizes and the scene set up again, from the same path.
  StopTerrainWorker();
  CreateDevice();
  SetupScene(camera_.point_count() == 1);
}

// Toggles recording: a second call closes the video and frees its offscreen renderer.
void CLumexView::OnCreateVideo() {
  StopFlying();
  if (recording()) {
    avi_.reset();
    video_renderer_.reset();
    return;
  }
  const auto path =
      vd::GetSaveFilePathOfKind(this, vd::kVideoFiles, "", "Video (*.avi)|*.avi||", "avi");
  if (!path) return;
  // Without saved settings the user picks the compressor first.
  const bool have_options = vd::os::FileExists(video_options_path_);
  auto avi = std::make_unique<CAVIFile>(
      *path, params_.video_width, params_.video_height, params_.video_frame_rate,
      have_options ? CAVIFile::ChooseCompression() : ChooseVideoCompression(this),
      video_options_path_);
  // A file that failed to open or a cancelled chooser leaves no recording.
  if (!avi->IsOK()) return;
  avi_ = std::move(avi);
  FitFrameToVideo();
  // Both arrangements are cleared, which also stops the position reports.
  side_by_side_ = map_below_ = false;
}

// Sizes the window so that the canvas is exactly the video size, then moves it inside the screen's
// available area.
void CLumexView::FitFrameToVideo() {
  QWidget* frame = window();
  if (frame == this) return;  // a bare view (tests) has no frame to fit
  // Frames are rendered at the video size whatever the window's: a maximised or full-screen
  // window stays as the user made it.
  if (frame->isMaximized() || frame->isFullScreen()) return;
  // extra is everything around the canvas: the scroll bar and the frame's own bars.
  const QSize extra = frame->size() - canvas_->size();
  QRect place(frame->geometry().topLeft(),
              QSize(params_.video_width, params_.video_height) + extra);
  if (const QScreen* screen = frame->screen()) {
    const QRect all = screen->availableGeometry();
    // Right and bottom are fixed first, so a window larger than the screen ends with its top-left
    // corner on screen.
    if (place.right() > all.right()) place.moveRight(all.right());
    if (place.bottom() > all.bottom()) place.moveBottom(all.bottom());
    if (place.left() < all.left()) place.moveLeft(all.left());
    if (place.top() < all.top()) place.moveTop(all.top());
  }
  frame->setGeometry(place);
}

// The offscreen renderer is created at the first frame; when creation fails an empty image is
// returned and the frame is skipped.
QImage CLumexView::RenderVideoFrame(int width, int height) {
  if (!video_renderer_) {
    auto renderer = std::make_unique<VideoRenderer>();
    if (!renderer->Create()) return {};
    video_renderer_ = std::move(renderer);
  }
  QImage image = video_renderer_->Render(
      MakeSceneFrame(camera_, look_target_, params_.sky_colour, width, height),
      {front_ring_.get(), front_square_.get()}, width, height);
  if (image.isNull() || hide_copyright_) return image;
  QPainter painter(&image);
  QFont font("Arial");
  font.setPointSize(13);
  painter.setFont(font);
  const QRect client = image.rect().adjusted(2, 2, -2, -2);
  painter.fillRect(0, client.bottom() - 19, client.right() + 2, 21, Qt::black);
  painter.setPen(Qt::white);
  painter.drawText(client, Qt::AlignLeft | Qt::AlignBottom | Qt::TextSingleLine,
                   QString::fromStdString(copyright_));
  const QImage& logo = LumexLogo();
  painter.drawImage(client.right() + 1 - logo.width(), client.bottom() + 1 - logo.height(), logo);
  return image;
}

bool CLumexView::Print() {
  if (camera_.flying) StopFlying();
  // The client area: the 3D picture with its captions, without the exaggeration scroll bar.
  const QImage capture = canvas_->grab().toImage();
  if (capture.isNull() || capture.width() <= 0 || capture.height() <= 0) return false;
  QPrinter& printer = vd::ui::Printer::Current().device();
  if (!vd::ui::CurrentResponder().PrintDialog(window(), printer, 1)) return false;
  printer.setDocName(window()->windowTitle());
  QPainter painter;
  if (!painter.begin(&printer)) {
    vd::ui::RunMessageBox(window(), "Printer wouldn't initialize", "Lumex",
                          vd::ui::kMbOk | vd::ui::kMbIconError);
    return false;
  }
  // One unit is 1/100 inch, y downwards.
  const double dots_x = printer.logicalDpiX() / 100.0, dots_y = printer.logicalDpiY() / 100.0;
  painter.scale(dots_x, dots_y);
  const QRectF page = printer.pageLayout().paintRect(QPageLayout::Inch);
  const double page_w = page.width() * 100.0, page_h = page.height() * 100.0;
  // The picture fills the page as far as its shape allows.
  const double ratio = std::min(page_w / capture.width(), page_h / capture.height());
  painter.drawImage(QRectF(0, 0, capture.width() * ratio, capture.height() * ratio), capture);
  QFont font("Arial");
  // 6 points is 6 / 72 inch, 8.33 hundredths, rounded to 8 units.
  font.setPixelSize(std::max(1, int(std::lround(6.0 * 100.0 / 72.0))));  // 6 points
  painter.setFont(font);
  painter.setPen(Qt::black);
  std::string caption = kPrintCaption;
  if (!copyright_.empty()) caption += copyright_;
  painter.drawText(QRectF(10, 10, capture.width() - 20, capture.height() - 20), Qt::TextWordWrap,
                   QString::fromStdString(caption));
  const bool ok = painter.end() && printer.printerState() != QPrinter::Error;
  // Repaints the view after the print dialog.
  RenderScene();
  return ok;
}

void CLumexView::AddVideoFrame() {
  const QImage image = RenderVideoFrame(params_.video_width, params_.video_height);
  if (image.isNull()) return;
  // The stride counts pixels, not bytes: RGB32 has 4 bytes a pixel.
  const VideoFrame frame{reinterpret_cast<const uint32_t*>(image.constBits()), image.width(),
                         image.height(), image.bytesPerLine() / 4};
  // A write failure ends the recording; the files written so far stay.
  if (!avi_->AddFrame(frame) && !avi_->IsOK()) {
    avi_.reset();
    video_renderer_.reset();
  }
}

void CLumexView::StopFlying() {
  camera_.flying = false;
  fly_timer_->stop();
}

void CLumexView::showEvent(QShowEvent* event) {
  QWidget::showEvent(event);
  // The initial update runs on the first show only.
  if (!initial_update_done_) {
    initial_update_done_ = true;
    OnInitialUpdate();
  }
}

void CLumexView::OnInitialUpdate() {
  {
    // Blocked so that setting the position does not call OnVScroll, which would refill the meshes
    // and show the caption.
    const QSignalBlocker quiet(scroll_);
    scroll_->setValue(ScrollPosition(camera_.exaggeration));
  }
  StopFlying();
  // Help opens once, on the first run with an app; help_shown is saved with the parameters.
  if (!params_.help_shown && app_) {
    app_->OnHelp();
    params_.help_shown = true;
  }
  report_timer_->start();
}

void CLumexView::keyPressEvent(QKeyEvent* event) {
  switch (event->key()) {
    case Qt::Key_Up: return OnKey(NavKey::kUp, 1);
    case Qt::Key_Down: return OnKey(NavKey::kDown, 1);
    case Qt::Key_Left: return OnKey(NavKey::kLeft, 1);
    case Qt::Key_Right: return OnKey(NavKey::kRight, 1);
    case Qt::Key_PageUp: return OnKey(NavKey::kPageUp, 1);
    case Qt::Key_PageDown: return OnKey(NavKey::kPageDown, 1);
    case Qt::Key_Home: return OnKey(NavKey::kHome, 1);
    case Qt::Key_End: return OnKey(NavKey::kEnd, 1);
    case Qt::Key_Clear: return OnKey(NavKey::kClear, 1);
    // Control is held as a flag, which OnKey passes to the camera.
    case Qt::Key_Control:
      ctrl_held_ = true;
      return;
    default:
      // Other keys that produce text go to OnChar.
      if (!event->text().isEmpty()) OnChar(event->text().front());
  }
}

void CLumexView::keyReleaseEvent(QKeyEvent* event) {
  if (event->key() == Qt::Key_Control) ctrl_held_ = false;
}

void CLumexView::OnKey(NavKey key, int repeat) {
  if (camera_.KeyDown(key, repeat, ctrl_held_)) RenderScene();
}

void CLumexView::OnChar(QChar c) {
  // The digits act as the numeric keypad.
  static constexpr NavKey kKeypad[9] = {NavKey::kEnd,   NavKey::kDown,  NavKey::kPageDown,
                                        NavKey::kLeft,  NavKey::kClear, NavKey::kRight,
                                        NavKey::kHome,  NavKey::kUp,    NavKey::kPageUp};
  const char ch = c.toLatin1();
  if (ch >= '1' && ch <= '9') return OnKey(kKeypad[ch - '1'], 1);
  if (ch == '+' || ch == '=' || ch == '-' || ch == '_') {
    // '+' and '=' narrow the view by dividing the field by 1.1; '-' and '_' widen it.
    camera_.MultiplyFieldOfView(ch == '+' || ch == '=' ? 1 / 1.1f : 1.1f);
    if (!camera_.flying) RenderScene();
    return;
  }
  // Any other character stops the flight.
  StopFlying();
}

// A left press without Ctrl starts a look drag; Ctrl-left or any other button starts a pan. The
// exaggeration caption is hidden.
void CLumexView::MousePress(QMouseEvent* event) {
  last_mouse_ = event->position().toPoint();
  if (event->button() == Qt::LeftButton && !(event->modifiers() & Qt::ControlModifier)) {
    look_drag_ = true;
  } else {
    pan_drag_ = true;
  }
  captions_.show_exaggeration = false;
}

void CLumexView::MouseRelease() {
  look_drag_ = pan_drag_ = lighting_adjust_ = false;
}

// Moves are measured from the last event. Lighting adjustment comes first, then a fixed point's
// orbit, which also gets whether the pointer is in the upper half, then look or pan.
void CLumexView::MouseMove(QMouseEvent* event) {
  if (!lighting_adjust_ && !look_drag_ && !pan_drag_) return;
  const QPoint at = event->position().toPoint();
  const int dx = at.x() - last_mouse_.x();
  const int dy = at.y() - last_mouse_.y();
  last_mouse_ = at;
  if (lighting_adjust_) {
    camera_.AdjustLight(at.x(), at.y(), canvas_->width(), canvas_->height());
  } else if (camera_.fixed_point) {
    camera_.Orbit(dx, dy, at.y() < canvas_->height() / 2);
  } else if (look_drag_) {
    camera_.Look(dx, dy);
  } else {
    camera_.Pan(dx, dy);
  }
  if (!camera_.flying) RenderScene();
}

void CLumexView::Wheel(QWheelEvent* event) {
  const Qt::KeyboardModifiers mods = event->modifiers();
  // Ctrl makes the wheel raise or lower the camera, Shift zooms, else it moves; the vertical
  // delta's sign gives the direction.
  const WheelMode mode = mods & Qt::ControlModifier ? WheelMode::kRise
                         : mods & Qt::ShiftModifier ? WheelMode::kZoom
                                                    : WheelMode::kMove;
  camera_.Wheel(mode, event->angleDelta().y() > 0);
  StopFlying();
  RenderScene();
}

void CLumexView::OnVScroll(int position) {
  captions_.show_exaggeration = true;
  // Clamped to the scroll range before mapping, then both front meshes are refilled with the new
  // value.
  camera_.exaggeration = ExaggerationAt(std::clamp(position, 0, 100));
  RefillMeshes();
}

// Flight stops while the app is inactive. Build time is counted in flight time, not wall time.
void CLumexView::OnFlyTick() {
  if (app_ && !app_->active) return StopFlying();
  const FlyTick tick = camera_.FlyStep(kFlySeconds);
  if (rebuilding()) rebuild_time_ += kFlySeconds;
  if (tick == FlyTick::kWaiting) return;
  // The recording ends at the path start and the terrain kept for the start is swapped in.
  if (tick == FlyTick::kRestarted) {
    // Back at the path start: the recording ends and the terrain built for the start goes in.
    if (recording()) OnCreateVideo();
    SwapTerrain();
    PrepareTerrainAhead();
  }
  RenderScene();
  if (recording()) AddVideoFrame();
}

void CLumexView::OnPositionReport() {
  if (app_ && !app_->active) return StopFlying();
  // Positions are sent only while the windows are arranged together.
  if (!side_by_side_ && !map_below_) return;
  double lat = 0;
  double lon = 0;
  camera_.SceneToLatLon(camera_.camera.x, camera_.camera.y, lat, lon);
  // A report while the terrain worker's texture request holds the API is dropped there.
  ApiSendViewPosition(lat, lon, static_cast<float>(camera_.travelled / kMetresPerMile));
}

void CLumexView::ArrangeWindows() { ArrangeWindowsTogether(window(), side_by_side_, map_below_); }

// Places the viewer and the chart program's window side by side or one above the other on the
// virtual desktop; with neither layout the viewer is maximised.
void ArrangeWindowsTogether(QWidget* frame, bool side_by_side, bool map_below) {
  const QScreen* screen = frame->screen();
  if (!screen) return;
  const QRect all = screen->virtualGeometry();
  if (!side_by_side && !map_below) {
    frame->showMaximized();
    return;
  }
  const CArrangedWindows placed = ArrangeViewerAndChart(
      all.width(), all.height(), side_by_side ? kSideBySideLayout : kMapBelowLayout);
  frame->showNormal();
  // Rectangles of whole windows, their frames included.
  const QSize frame_size = frame->frameGeometry().size() - frame->geometry().size();
  frame->resize(placed.viewer.size() - frame_size);
  // Layout rectangles start at 0, 0 and are moved by the virtual desktop's origin.
  frame->move(placed.viewer.topLeft() + all.topLeft());
  // The chart program's window beside or below, through its API (connected again when the
  // program was closed and started meanwhile); left alone when it can't be reached.
  const QRect chart = placed.chart.translated(all.topLeft());
  // The chart window is given as left, top, right, bottom, with right and bottom one past its last
  // pixel.
  if (ApiSetMainWindowPlacement(chart.left(), chart.top(), chart.left() + chart.width(),
                                chart.top() + chart.height()) != kApiClientOk) {
    return;
  }
  // Restored into its place, the chart program's window comes to the front beside the viewer;
  // the viewer stays the active window, as its flight and camera reports run only while it is.
  ApiShowMainWindow(kApiShow);
  frame->raise();
  frame->activateWindow();
}

// Splits the area in halves, the second taking any odd pixel: width 1921 side by side gives the
// viewer 960 and the chart 961 columns.
CArrangedWindows ArrangeViewerAndChart(int width, int height, int layout) {
  if (layout == kSideBySideLayout)
    return {QRect(0, 0, width / 2, height), QRect(width / 2, 0, width - width / 2, height)};
  return {QRect(0, 0, width, height / 2), QRect(0, height / 2, width, height - height / 2)};
}

// Move in and out need only a repaint; both properties commands open the same dialog.
void CLumexView::OnCommand(int id) {
  switch (id) {
    case kFixedPoint: OnFixedPoint(); break;
    case kMoveIn:
    case kMoveOut:
      RenderScene();
      break;
    case kLighting: OnLighting(); break;
    case kPlay: OnPlay(); break;
    case kPause: OnPause(); break;
    case kStepForward: OnStepForward(); break;
    case kStepBack: OnStepBack(); break;
    case kDefaultViewpoint: OnDefaultViewpoint(); break;
    case kNarrower: OnNarrowerView(); break;
    case kWider: OnWiderView(); break;
    case kRebuild: OnRebuildTerrain(); break;
    case kCreateVideo: OnCreateVideo(); break;
    case kProperties:
    case kSetParameters:
      On3DProperties();
      break;
    case kFilePrint: Print(); break;
    case kSideBySide: OnSideBySide(); break;
    case kMapBelow: OnMapBelow(); break;
    default: break;
  }
}

// Turning the fixed point on resets the yaw offset and repaints; turning it off keeps the view.
void CLumexView::OnFixedPoint() {
  camera_.fixed_point = !camera_.fixed_point;
  if (camera_.fixed_point) {
    camera_.yaw_offset = 0;
    RenderScene();
  }
}

void CLumexView::OnLighting() {
  StopFlying();
  lighting_adjust_ = true;
}

// Leaves the fixed point and starts a build ahead before the first tick.
void CLumexView::OnPlay() {
  camera_.fixed_point = false;
  camera_.flying = true;
  PrepareTerrainAhead();
  fly_timer_->start();
  captions_.show_exaggeration = false;
}

void CLumexView::OnPause() {
  if (camera_.flying) StopFlying();
}

// Steps 5 seconds of travel at the camera's speed, backwards for a negative time.
void CLumexView::StepAlongPath(float seconds) {
  StopFlying();
  if (camera_.AdvanceAlongPath(camera_.camera, seconds * camera_.speed)) RenderScene();
}

void CLumexView::OnStepForward() { StepAlongPath(5); }

void CLumexView::OnStepBack() { StepAlongPath(-5); }

void CLumexView::OnDefaultViewpoint() {
  StopFlying();
  camera_.SetDefaultViewpoint();
  RenderScene();
}

void CLumexView::OnNarrowerView() {
  camera_.MultiplyFieldOfView(1 / 1.1f);
  if (!camera_.flying) RenderScene();
}

void CLumexView::OnWiderView() {
  camera_.MultiplyFieldOfView(1.1f);
  if (!camera_.flying) RenderScene();
}

void CLumexView::OnSideBySide() {
  map_below_ = false;
  side_by_side_ = !side_by_side_;
  ArrangeWindows();
}

void CLumexView::OnMapBelow() {
  side_by_side_ = false;
  map_below_ = !map_below_;
  ArrangeWindows();
}

// Ids not listed get the default state. Play needs at least two path points; the fixed point is
// disabled while flying or building.
CLumexCommandState CLumexView::CommandState(int id) {
  const int n = camera_.point_count();
  const float fov = camera_.camera.field_of_view;
  CLumexCommandState state;
  switch (id) {
    case kFixedPoint:
      state.enabled = !camera_.flying && !rebuilding();
      state.checked = camera_.fixed_point;
      break;
    case kLighting:
      state.checked = lighting_adjust_;
      break;
    case kPlay:
      state.enabled = n >= 2;
      state.visible = !camera_.flying;
      break;
    case kPause:
      state.visible = camera_.flying;
      break;
    case kStepForward:
    case kStepBack:
      state.enabled = n > 1;
      break;
    case kRebuild:
      state.visible = !rebuilding();
      break;
    case kNarrower:
      state.enabled = fov > kMinFieldOfView;
      break;
    case kWider:
      state.enabled = fov < kMaxFieldOfView;
      break;
    case kCreateVideo:
      state.enabled = n > 1;
      state.checked = recording();
      break;
    case kBusy:
      state.enabled = false;
      state.visible = rebuilding();
      break;
    case kSideBySide:
      state.checked = side_by_side_;
      break;
    case kMapBelow:
      state.checked = map_below_;
      break;
    default:
      break;
  }
  return state;
}
