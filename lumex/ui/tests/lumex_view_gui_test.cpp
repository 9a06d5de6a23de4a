// The 3D view: its scene set-up from a start file, and frames rendered offscreen with the
// view's own transforms, lighting, fog and captions.
#include "lumex/ui/lumex_view.h"

#include <gtest/gtest.h>

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFramebufferObject>
#include <QPainter>
#include <QTest>
#include <QCoreApplication>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <filesystem>
#include <functional>
#include <cmath>
#include <numbers>

#include "charts/chart_reader_services.h"
#include "charts/elevation_file.h"
#include "charts/old_quick_chart.h"
#include "charts/tests/qed_fixture.h"
#include "charts/ui/chart_reader_message_boxes.h"
#include "lumex/api_client.h"
#include "lumex/tests/api_client_stub_server.h"
#include "lumex/tests/terrain_fixture.h"
#include "lumex/ui/terrain_renderer.h"
#include "platform/os/environment.h"
#include "platform/os/files.h"
#include "platform/os/profile_store.h"
#include "platform/ui/responder.h"
#include "platform/ui/window_messages.h"
#include "tests/chart_fixture.h"
#include "tests/temp_dir.h"
#include "tests/xvfb.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace {

constexpr double kNorth = 50.1;
constexpr double kWest = -5.1;
constexpr double kDegreesPerPixel = 1.0 / 3600;
constexpr uint32_t kSky = 0x00C8B4B4;  // red 180, green 180, blue 200
constexpr uint32_t kRed = 0x00FF0000;  // texture pixel 0x??RRGGBB

// Records the message boxes, answering OK.
struct ViewBoxes : vd::ui::DialogResponder {
  int MessageBox(const vd::ui::MessageBoxRequest& request) override {
    texts.push_back(request.text);
    return vd::ui::kIdOk;
  }
  std::vector<std::string> texts;
};

// Turns the event loop while the view's terrain is built; false when the build has not ended
// within a generous time.
bool WaitBuilt(CLumexView& view) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (view.rebuilding()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

class LumexViewTest : public testing::Test {
 protected:
  void SetUp() override {
    vd::os::SetEnv("XDG_CONFIG_HOME", config_.path());
    // The chart program's temporary folder, where the view has its textures written.
    vd::os::ProfileStore("Software\\Vardune").SetString("", "temp_folder", temp_.path());
    // Small terrain textures, so that the scene stays within the elevation fixture.
    ViewParams params;
    params.texture_size = 64;
    ASSERT_TRUE(SaveViewParams(params));
    vd::test::WriteTerrainWorld(dir_.File("c.qct"), dir_.File("e.qed"), kNorth, kWest,
                                kDegreesPerPixel, {{kQctCopyright, "Test Charts"}});
  }
  void TearDown() override { vd::os::UnsetEnv("XDG_CONFIG_HOME"); }

  // A square textured all red around (lat, lon), flat, with the view's camera set up for it.
  std::unique_ptr<CMapSquare> RedSquare(CLumexCamera& camera) {
    auto chart = OpenOldQuickChart(dir_.File("c.qct"), false);
    EXPECT_NE(chart, nullptr);
    auto square = std::make_unique<CMapSquare>(
        20, RedTexture(), dir_.File("MapSquare.dds"));
    camera.SetCentre(50.05, -5.05);
    camera.SetSquareRadius(square->LoadTexture(*chart, 64, 0, 50.05, -5.05), 6.0f);
    square->Fill(nullptr, 1.0f);
    return square;
  }
  static SquareTextureRenderer RedTexture() {
    return [](const SquareTextureRequest& r) {
      return vd::test::WriteTestDds(r.texture_path, r.width, r.height,
                                    [](int, int) { return kRed; });
    };
  }

  vd::test::TempDir config_;
  vd::test::TempDir temp_;
  vd::test::TempDir dir_;
};

TEST_F(LumexViewTest, SetsUpTheSceneAroundTheStartPoint) {
  struct Case {
    LumexPathPoint point;
    double centre_lat, centre_lon;  // where the scene ends up
  };
  const Case cases[] = {
      {{50.06, -5.07}, 50.06, -5.07},
      // Off the chart: the chart's middle pixel (128, 128).
      {{51.0, -5.07}, kNorth - 128 * kDegreesPerPixel, kWest + 128 * kDegreesPerPixel},
  };
  for (const Case& c : cases) {
    CLumexView view(nullptr);
    view.SetTextureRenderer(RedTexture());
    ASSERT_TRUE(view.CreateDevice());
    view.SetStartData({dir_.File("c.qct"), dir_.File("e.qed"), {c.point}});
    ASSERT_TRUE(view.SetupScene(true));
    const CLumexCamera& camera = view.camera();
    EXPECT_NEAR(camera.centre_lat, c.centre_lat, 1e-9);
    EXPECT_NEAR(camera.centre_lon, c.centre_lon, 1e-9);
    ASSERT_TRUE(view.front_square()->IsFilled());
    EXPECT_TRUE(camera.fixed_point);
    const float r = camera.square_radius;
    EXPECT_GT(r, 0);
    EXPECT_FLOAT_EQ(camera.camera.y, -1.1f * r);
    EXPECT_FLOAT_EQ(camera.camera.z, 80 + 0.28f * r) << "40 m drawn twice as high";
    EXPECT_NEAR(camera.camera.yaw, std::numbers::pi / 2, 1e-5);
    EXPECT_EQ(view.copyright(), "\xC2\xA9 Test Charts");
    EXPECT_FALSE(view.hide_copyright());
  }
}

TEST_F(LumexViewTest, MissingElevationOrChartLeavesTheSceneUnbuilt) {
  ViewBoxes boxes;  // each missing file is told
  vd::ui::ScopedResponder scope(&boxes);
  CLumexView view(nullptr);
  view.SetTextureRenderer(RedTexture());
  ASSERT_TRUE(view.CreateDevice());
  view.SetStartData({dir_.File("c.qct"), dir_.File("none.qed"), {{50.06, -5.07}}});
  EXPECT_FALSE(view.SetupScene(true));
  view.SetStartData({dir_.File("none.qct"), dir_.File("e.qed"), {{50.06, -5.07}}});
  EXPECT_FALSE(view.SetupScene(true));
  EXPECT_FALSE(view.front_square()->IsFilled());
  EXPECT_EQ(boxes.texts.size(), 2u);
}

// The offscreen platform draws GL through an X display: a virtual one is started when none
// is set. It stays up until the program ends, after the application has let go of it.
bool DisplayAtHand() {
  if (vd::os::GetEnv("DISPLAY")) return true;
  static vd::test::Xvfb server;
  std::string error;
  if (!vd::test::Xvfb::Installed() || !server.Start(640, 480, error)) return false;
  return vd::os::SetEnv("DISPLAY", server.display());
}

// The GL driver keeps some allocations of its contexts and pipelines until the process ends;
// they are not ours to report. Held while the offscreen context lives.
struct IgnoreDriverLeaks {
#if defined(__SANITIZE_ADDRESS__)
  IgnoreDriverLeaks() { __lsan_disable(); }
  ~IgnoreDriverLeaks() { __lsan_enable(); }
#endif
};

// An offscreen GL 3.3 core context with a framebuffer of the given size.
class Offscreen {
 public:
  bool Create(int width, int height) {
    if (!DisplayAtHand()) return false;
    QSurfaceFormat format;
    format.setVersion(3, 3);
    format.setProfile(QSurfaceFormat::CoreProfile);
    format.setDepthBufferSize(24);
    context_.setFormat(format);
    surface_.setFormat(format);
    surface_.create();
    if (!context_.create() || !context_.makeCurrent(&surface_)) return false;
    QOpenGLFramebufferObjectFormat fbo_format;
    fbo_format.setAttachment(QOpenGLFramebufferObject::Depth);
    fbo_ = std::make_unique<QOpenGLFramebufferObject>(width, height, fbo_format);
    return fbo_->bind();
  }
  ~Offscreen() {
    fbo_.reset();
    context_.doneCurrent();
  }
  QImage Image() { return fbo_->toImage().convertToFormat(QImage::Format_RGB32); }

 private:
  IgnoreDriverLeaks driver_;  // first made, last gone
  QOffscreenSurface surface_;
  QOpenGLContext context_;
  std::unique_ptr<QOpenGLFramebufferObject> fbo_;
};

void ExpectColour(const QImage& image, int x, int y, int red, int green, int blue) {
  const QColor c = image.pixelColor(x, y);
  EXPECT_NEAR(c.red(), red, 3) << x << "," << y;
  EXPECT_NEAR(c.green(), green, 3) << x << "," << y;
  EXPECT_NEAR(c.blue(), blue, 3) << x << "," << y;
}

bool AnyDark(const QImage& image, const QRect& area) {
  for (int y = area.top(); y <= area.bottom(); ++y) {
    for (int x = area.left(); x <= area.right(); ++x) {
      if (qGray(image.pixel(x, y)) < 80) return true;
    }
  }
  return false;
}

TEST_F(LumexViewTest, RendersTerrainSkyFogAndCaptions) {
  constexpr int kWidth = 400;
  constexpr int kHeight = 160;
  Offscreen gl;
  ASSERT_TRUE(gl.Create(kWidth, kHeight)) << "no OpenGL 3.3 context";
  CTerrainRenderer renderer;
  std::string error;
  ASSERT_TRUE(renderer.Initialize(error)) << error;
  CLumexCamera camera;
  const auto square = RedSquare(camera);
  const float r = camera.square_radius;
  ASSERT_GT(r, 0);

  // Near the ground looking north, level: sky above, lit red terrain below.
  camera.camera.x = 0;
  camera.camera.y = -0.5f * r;
  camera.camera.z = 0.05f * r;
  float target[3] = {0, 0, 0.05f * r};
  renderer.Render(MakeSceneFrame(camera, target, kSky, kWidth, kHeight), {square.get()}, kWidth,
                  kHeight);
  QImage near_image = gl.Image();
  ExpectColour(near_image, kWidth / 2, 2, 180, 180, 200);
  const QColor ground = near_image.pixelColor(kWidth / 2, kHeight - 2);
  EXPECT_GT(ground.red(), 200);
  EXPECT_LT(ground.green(), 60);
  EXPECT_LT(ground.blue(), 60);

  // Beyond 11 R from all of the square: all of it in the fog, half the sky's brightness.
  camera.camera.y = -12 * r;
  camera.camera.z = 2 * r;
  float centre[3] = {0, 0, 0};
  renderer.Render(MakeSceneFrame(camera, centre, kSky, kWidth, kHeight), {square.get()}, kWidth,
                  kHeight);
  ExpectColour(gl.Image(), kWidth / 2, kHeight / 2, 90, 90, 100);

  // Captions: the exaggeration at the top right, the error in the middle.
  const QRect client(0, 0, kWidth, kHeight);
  {
    QPainter painter(&near_image);
    DrawLumexCaptions(painter, client, {0, true, 2.0f});
  }
  EXPECT_TRUE(AnyDark(near_image, QRect(kWidth * 3 / 4, 0, kWidth / 4, 25)));
  EXPECT_FALSE(AnyDark(near_image, QRect(0, 0, kWidth / 4, 25)));
  EXPECT_FALSE(AnyDark(near_image, QRect(0, 70, kWidth, 20)));
  {
    QPainter painter(&near_image);
    DrawLumexCaptions(painter, client, {908, false, 2.0f});
  }
  EXPECT_TRUE(AnyDark(near_image, QRect(0, 70, kWidth, 20)));
  renderer.Release();
}

}  // namespace

namespace {

TEST_F(LumexViewTest, CommandsFollowThePathAndTheFlight) {
  CLumexView view(nullptr);
  view.SetTextureRenderer(RedTexture());
  ASSERT_TRUE(view.CreateDevice());
  const auto state = [&](int id) {
    const CLumexCommandState s = view.CommandState(id);
    return std::string(s.enabled ? "e" : "-") + (s.checked ? "c" : "-") + (s.visible ? "v" : "-");
  };

  view.SetStartData({dir_.File("c.qct"), dir_.File("e.qed"), {{50.06, -5.07}}});
  ASSERT_TRUE(view.SetupScene(true));
  // The scene set-up starts a terrain build; the fixed point waits for it.
  EXPECT_EQ(state(CLumexView::kFixedPoint), "-cv");
  ASSERT_TRUE(WaitBuilt(view));
  EXPECT_EQ(state(CLumexView::kPlay), "--v") << "one point: nothing to fly";
  EXPECT_EQ(state(CLumexView::kStepForward), "--v");
  EXPECT_EQ(state(CLumexView::kCreateVideo), "--v");
  EXPECT_EQ(state(CLumexView::kFixedPoint), "ecv");

  view.SetStartData({dir_.File("c.qct"), dir_.File("e.qed"), {{50.06, -5.07}, {50.06, -5.05}}});
  ASSERT_TRUE(view.SetupScene(false));
  EXPECT_EQ(state(CLumexView::kPlay), "e-v");
  EXPECT_EQ(state(CLumexView::kPause), "e--");
  view.OnCommand(CLumexView::kPlay);
  EXPECT_EQ(state(CLumexView::kPlay), "e--");
  EXPECT_EQ(state(CLumexView::kPause), "e-v");
  EXPECT_EQ(state(CLumexView::kFixedPoint), "--v");
  view.OnCommand(CLumexView::kPause);
  EXPECT_FALSE(view.camera().flying);

  // A step goes 5 s of flight along the path (200 m/s) and back.
  view.OnCommand(CLumexView::kStepForward);
  EXPECT_NEAR(view.camera().travelled, 1000, 1e-2);
  view.OnCommand(CLumexView::kStepBack);
  EXPECT_NEAR(view.camera().travelled, 0, 1e-2);

  for (int i = 0; i < 40; ++i) view.OnCommand(CLumexView::kWider);
  EXPECT_EQ(state(CLumexView::kWider), "--v");
  EXPECT_EQ(state(CLumexView::kNarrower), "e-v");
}

// How sharp a frame looks: the mean difference in brightness between neighbouring pixels,
// over the picture above the copyright's band.
double FrameMeanGradient(const QImage& frame) {
  const QImage grey = frame.convertToFormat(QImage::Format_Grayscale8);
  const int rows = grey.height() - 24;
  double sum = 0;
  int count = 0;
  for (int y = 0; y + 1 < rows; ++y) {
    const uchar* line = grey.constScanLine(y);
    const uchar* below = grey.constScanLine(y + 1);
    for (int x = 0; x + 1 < grey.width(); ++x, ++count)
      sum += std::abs(line[x + 1] - line[x]) + std::abs(below[x] - line[x]);
  }
  return count > 0 ? sum / count : 0;
}

// A flight handed to a viewer that has shown nothing yet starts as high above the ground as
// one handed over after the default viewpoint was shown (the 3D World opened first): not down
// at the built-in 200 m, among the texture's pixels. Its first frame is as sharp.
TEST_F(LumexViewTest, AFirstFlightStartsAsHighAsAfterTheDefaultViewpoint) {
  ASSERT_TRUE(DisplayAtHand());
  [[maybe_unused]] const IgnoreDriverLeaks driver;
  // The default viewpoint widens the view to 55 degrees; a flight keeps the user's field of
  // view. Frames are compared at the same one.
  ViewParams params = ReadViewParams();
  params.field_of_view = 0.9599311f;
  ASSERT_TRUE(SaveViewParams(params));
  const std::vector<LumexPathPoint> path = {{50.06, -5.07}, {50.06, -5.05}};
  // A fine checker: blurred or blocky, it loses its edges.
  const SquareTextureRenderer checker = [](const SquareTextureRequest& r) {
    return vd::test::WriteTestDds(r.texture_path, r.width, r.height, [](int x, int y) {
      return ((x / 2 + y / 2) % 2) != 0 ? 0x00FFFFFFu : 0x00202020u;
    });
  };
  CLumexView fresh(nullptr);
  fresh.SetTextureRenderer(checker);
  ASSERT_TRUE(fresh.CreateDevice());
  fresh.SetStartData({dir_.File("c.qct"), dir_.File("e.qed"), path});
  ASSERT_TRUE(fresh.SetupScene(false));
  ASSERT_TRUE(WaitBuilt(fresh));

  CLumexView seen(nullptr);
  seen.SetTextureRenderer(checker);
  ASSERT_TRUE(seen.CreateDevice());
  seen.SetStartData({dir_.File("c.qct"), dir_.File("e.qed"), {path[0]}});
  ASSERT_TRUE(seen.SetupScene(true));
  ASSERT_TRUE(WaitBuilt(seen));
  seen.SetStartData({dir_.File("c.qct"), dir_.File("e.qed"), path});
  ASSERT_TRUE(seen.SetupScene(false));
  ASSERT_TRUE(WaitBuilt(seen));

  const CLumexCamera& a = fresh.camera();
  const CLumexCamera& b = seen.camera();
  ASSERT_GT(a.square_radius, 0);
  EXPECT_NEAR(a.square_radius, b.square_radius, 1.0);
  EXPECT_NEAR(a.camera.x, b.camera.x, 1.0);
  EXPECT_NEAR(a.camera.y, b.camera.y, 1.0);
  EXPECT_NEAR(a.camera.z, b.camera.z, 1.0);
  // The default viewpoint's height, within what the terrain under the camera changes on the
  // way to the path's start.
  EXPECT_NEAR(a.camera.z - a.GroundHeightAtScene(a.camera.x, a.camera.y),
              CLumexCamera::kDefaultViewHeight * a.square_radius, 0.02 * a.square_radius);
  EXPECT_NEAR(a.camera.pitch, b.camera.pitch, 1e-4);
  EXPECT_FLOAT_EQ(a.pitch_offset, b.pitch_offset);
  EXPECT_FLOAT_EQ(a.camera.field_of_view, b.camera.field_of_view);
  // The texture comes to a scene after it is rebuilt: each frame is taken once the checker
  // shows in it (a blurred band at the horizon still shows it, less sharp).
  const auto frame_with_checker = [](CLumexView& view) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    QImage frame = view.RenderVideoFrame(240, 180);
    while (!frame.isNull() && FrameMeanGradient(frame) <= 5.0 &&
           std::chrono::steady_clock::now() < deadline) {
      QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
      frame = view.RenderVideoFrame(240, 180);
    }
    EXPECT_TRUE(frame.isNull() || FrameMeanGradient(frame) > 5.0) << "the checker is not seen";
    return frame;
  };
  const QImage fresh_frame = frame_with_checker(fresh);
  const QImage seen_frame = frame_with_checker(seen);
  ASSERT_FALSE(fresh_frame.isNull()) << "no GL context";
  ASSERT_FALSE(seen_frame.isNull()) << "no GL context";
  const double sharpness = FrameMeanGradient(seen_frame);
  EXPECT_NEAR(FrameMeanGradient(fresh_frame), sharpness, 0.1 * sharpness);
  // A flight handed over after that keeps the height the camera had.
  seen.camera().flying_height = 500;
  seen.SetStartData({dir_.File("c.qct"), dir_.File("e.qed"), path});
  ASSERT_TRUE(seen.SetupScene(false));
  ASSERT_TRUE(WaitBuilt(seen));
  EXPECT_NEAR(b.camera.z - b.GroundHeightAtScene(b.camera.x, b.camera.y), 500,
              0.02 * b.square_radius);
}

// A new path handed over while the terrain of the last one is still being built (a second
// fly-through started from the chart program): that build is dropped, and the new scene's ground
// is never covered by the old scene's, not even until the next build.
TEST_F(LumexViewTest, APathHandedOverDuringABuildIsNotCoveredByTheOldScene) {
  const std::thread::id view_thread = std::this_thread::get_id();
  std::mutex mutex;
  std::condition_variable released;
  bool release = false;
  std::atomic<int> worker_requests{0};  // for the second path's ground
  const int first_path_row = static_cast<int>((kNorth - 50.08) / kDegreesPerPixel);
  CLumexView view(nullptr);
  view.SetTextureRenderer([&](const SquareTextureRequest& r) {
    // The worker's picture of the second path's ground (its rows lie south of the first
    // path's) is held until the scene has been looked at, a minute at most.
    if (std::this_thread::get_id() != view_thread && r.y > first_path_row) {
      ++worker_requests;
      std::unique_lock lock(mutex);
      released.wait_for(lock, std::chrono::minutes(1), [&] { return release; });
    }
    return vd::test::WriteTestDds(r.texture_path, r.width, r.height,
                                  [](int, int) { return kRed; });
  });
  ASSERT_TRUE(view.CreateDevice());
  const std::string chart = dir_.File("c.qct"), elevation = dir_.File("e.qed");
  view.SetStartData({chart, elevation, {{50.08, -5.08}, {50.08, -5.07}}});
  ASSERT_TRUE(view.SetupScene(false));
  view.SetStartData({chart, elevation, {{50.04, -5.05}, {50.04, -5.04}}});
  ASSERT_TRUE(view.SetupScene(false));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (worker_requests < 1 && std::chrono::steady_clock::now() < deadline) {
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  EXPECT_GE(worker_requests.load(), 1) << "the new scene's terrain was not asked for";
  const CLumexCamera& camera = view.camera();
  EXPECT_NEAR(camera.centre_lat, 50.04, 1e-9);
  EXPECT_NEAR(camera.centre_lon, -5.05, 1e-9);
  {
    const std::lock_guard lock(mutex);
    release = true;
  }
  released.notify_all();
  ASSERT_TRUE(WaitBuilt(view));
  QCoreApplication::processEvents();
  // The new scene's own build comes in: the ground still lies around the new path.
  EXPECT_NEAR(camera.centre_lat, 50.04, 0.02);
  EXPECT_NEAR(camera.centre_lon, -5.045, 0.02);
  EXPECT_TRUE(view.front_square()->HasTexture());
}

// The chart and the elevation file are cut, emptied, replaced or removed while the user flies
// over them with the keys and the terrain is refilled: the view never faults, reads the ground
// heights it still has (others are unknown), tells once of each file what happened to it,
// builds no new terrain from it and goes on answering. A change that leaves what the view read
// as it was (the files' times set, the same bytes copied, renamed or truncated over them) tells
// nothing, and terrain is still built.
TEST_F(LumexViewTest, FilesChangedUnderTheSceneAreToldOnceAndNeverFaultIt) {
  namespace fs = std::filesystem;
  struct Case {
    const char* what;
    std::function<void(const std::string&)> change;
    std::string told;  // what each box says happened; none for a change that is none
  };
  const std::string cut = "The file was cut short while it was shown: it holds ";
  const Case cases[] = {
      {"touched", [](const std::string& f) {
         fs::last_write_time(f, fs::file_time_type::clock::now());
       }, ""},
      {"the same bytes copied over", [](const std::string& f) {
         fs::copy_file(f, f + ".copy", fs::copy_options::overwrite_existing);
         fs::copy_file(f + ".copy", f, fs::copy_options::overwrite_existing);
       }, ""},
      {"the same bytes renamed over", [](const std::string& f) {
         fs::copy_file(f, f + ".copy", fs::copy_options::overwrite_existing);
         fs::rename(f + ".copy", f);
       }, ""},
      {"truncated to their own size", [](const std::string& f) {
         fs::resize_file(f, fs::file_size(f));
       }, ""},
      {"emptied", [](const std::string& f) { fs::resize_file(f, 0); },
       "The file was emptied while it was shown: it holds no bytes now."},
      {"cut inside the header", [](const std::string& f) { fs::resize_file(f, 100); },
       cut + "100 bytes now"},
      {"cut inside the tiles",
       [](const std::string& f) { fs::resize_file(f, fs::file_size(f) / 2); }, cut},
      {"replaced", [](const std::string& f) {
         std::string bytes(size_t(fs::file_size(f)), '\x55');
         ASSERT_TRUE(vd::os::SaveFileAtomically(f, bytes));
       }, "The file was replaced while it was shown: it no longer holds the bytes that were "
          "read from it."},
      {"removed", [](const std::string& f) { fs::remove(f); },
       "The file was removed or moved away while it was shown."},
  };
  std::vector<std::string> errors;
  ChartReaderServices services;
  services.show_error = [&](const std::string& text) { errors.push_back(text); };
  SetChartReaderServices(services);
  struct Boxes : vd::ui::DialogResponder {
    int MessageBox(const vd::ui::MessageBoxRequest& request) override {
      texts.push_back(request.text);
      return vd::ui::kIdOk;
    }
    std::vector<std::string> texts;
  } boxes;
  vd::ui::ScopedResponder scope(&boxes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.texts.clear();
    const std::string chart = dir_.File("c.qct"), elevation = dir_.File("e.qed");
    vd::test::WriteTerrainWorld(chart, elevation, kNorth, kWest, kDegreesPerPixel, {});
    // An hour old: any change of the files gives them another time.
    for (const std::string& file : {chart, elevation}) {
      fs::last_write_time(file, fs::file_time_type::clock::now() - std::chrono::hours(1));
    }
    errors.clear();
    CLumexView view(nullptr);
    view.SetTextureRenderer(RedTexture());
    ASSERT_TRUE(view.CreateDevice());
    view.SetStartData({chart, elevation, {{50.06, -5.07}}});
    ASSERT_TRUE(view.SetupScene(false));
    ASSERT_TRUE(WaitBuilt(view));
    QCoreApplication::processEvents();
    const CLumexCamera& camera = view.camera();
    EXPECT_NE(kNoElevation, camera.GroundHeightAt(50.06, -5.07));
    QTest::keyClick(&view, Qt::Key_Up);
    QCoreApplication::processEvents();
    EXPECT_TRUE(boxes.texts.empty()) << "the files as they were";
    ASSERT_TRUE(WaitBuilt(view));

    c.change(chart);
    c.change(elevation);
    for (int i = 0; i < 12; ++i) {
      for (Qt::Key key : {Qt::Key_Up, Qt::Key_Left, Qt::Key_PageUp, Qt::Key_Right}) {
        QTest::keyClick(&view, key);
      }
      view.RefillMeshes();
      camera.GroundHeightAt(50.06 + 0.001 * i, -5.07 + 0.002 * i);
      QCoreApplication::processEvents();
    }
    ASSERT_TRUE(WaitBuilt(view));
    QCoreApplication::processEvents();
    // Terrain is built anew ahead of the camera only from files that read as they were read.
    const double centre_lat = camera.centre_lat, centre_lon = camera.centre_lon;
    view.OnCommand(CLumexView::kRebuild);
    ASSERT_TRUE(WaitBuilt(view));
    QCoreApplication::processEvents();
    const bool rebuilt = camera.centre_lat != centre_lat || camera.centre_lon != centre_lon;
    if (c.told.empty()) {
      EXPECT_TRUE(boxes.texts.empty()) << boxes.texts.front();
      EXPECT_TRUE(rebuilt);
      EXPECT_NE(kNoElevation, camera.GroundHeightAt(50.06, -5.07));
    } else {
      // Told once of each file, saying what happened; the view still answers keys.
      ASSERT_EQ(boxes.texts.size(), 2u);
      const std::string kept =
          "\n\nThe 3D view keeps what it shows, and builds no new terrain while the file stays "
          "so.";
      EXPECT_EQ(0u, boxes.texts[0].find("Cannot access map file: " + chart + "\n" + c.told))
          << boxes.texts[0];
      EXPECT_EQ(0u,
                boxes.texts[1].find("Cannot access elevation file: " + elevation + "\n" + c.told))
          << boxes.texts[1];
      for (const std::string& text : boxes.texts) {
        EXPECT_EQ(text.size() - kept.size(), text.rfind(kept)) << text;
      }
      EXPECT_FALSE(rebuilt);
    }
    const auto where = [&] {
      const auto& at = camera.camera;
      return std::vector<float>{at.x, at.y, at.z, at.yaw, at.pitch};
    };
    const std::vector<float> before = where();
    QTest::keyClick(&view, Qt::Key_Left);
    EXPECT_NE(before, where());
    EXPECT_TRUE(errors.empty());
  }
  SetChartReaderServices({});
}

// A map or elevation file the view cannot read leaves the scene empty: the user is told once
// which file and why, whether the chart reader or the view says it. A valid pair still shows.
TEST_F(LumexViewTest, AMapOrElevationFileThatCannotBeReadIsToldOnceWithItsCause) {
  namespace fs = std::filesystem;
  const std::string chart = dir_.File("c.qct"), elevation = dir_.File("e.qed");
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir_.File("empty.qct"), ""));
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir_.File("notes.qct"), "Waypoints for Sunday\n"));
  ASSERT_TRUE(vd::os::SaveFileAtomically(dir_.File("tiny.qct"), "QCT"));
  fs::create_directory(dir_.File("folder.qct"));
  struct Case {
    const char* what;
    std::string chart, elevation;
    std::vector<std::string> told;  // pieces of the one box; none for the valid pair
  };
  const Case cases[] = {
      {"the map is a device", "/dev/zero", elevation, {"\"/dev/zero\"", "not a regular file"}},
      {"the map is a folder", dir_.File("folder.qct"), elevation,
       {dir_.File("folder.qct"), "not a regular file"}},
      {"no map file there", dir_.File("none.qct"), elevation,
       {"Cannot open map file: " + dir_.File("none.qct") + "\nNo such file or directory"}},
      {"an empty map file", dir_.File("empty.qct"), elevation,
       {"The map file " + dir_.File("empty.qct") + " is too short to be a map (0 bytes)"}},
      {"three bytes", dir_.File("tiny.qct"), elevation, {"too short to be a map (3 bytes)"}},
      {"a text file named as a map", dir_.File("notes.qct"), elevation,
       {"The file " + dir_.File("notes.qct") + " is not a map Lumex can show"}},
      {"no elevation file there", chart, dir_.File("none.qed"),
       {"Cannot open elevation file: " + dir_.File("none.qed") + "\nNo such file"}},
      {"the elevation file is a device", chart, "/dev/zero", {"\"/dev/zero\" is empty"}},
      {"the valid map and elevation file", chart, elevation, {}},
  };
  InstallChartReaderMessageBoxes();
  ViewBoxes boxes;
  vd::ui::ScopedResponder scope(&boxes);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    boxes.texts.clear();
    CLumexView view(nullptr);
    view.SetTextureRenderer(RedTexture());
    ASSERT_TRUE(view.CreateDevice());
    view.SetStartData({c.chart, c.elevation, {{50.06, -5.07}}});
    EXPECT_EQ(view.SetupScene(true), c.told.empty());
    QCoreApplication::processEvents();
    if (c.told.empty()) {
      EXPECT_TRUE(boxes.texts.empty()) << testing::PrintToString(boxes.texts);
      EXPECT_TRUE(view.front_square()->IsFilled());
      EXPECT_TRUE(view.front_square()->HasTexture());
      continue;
    }
    EXPECT_EQ(boxes.texts.size(), 1u);
    if (boxes.texts.size() != 1) continue;
    for (const std::string& piece : c.told) {
      EXPECT_NE(boxes.texts[0].find(piece), std::string::npos) << boxes.texts[0];
    }
    EXPECT_FALSE(view.front_square()->IsFilled());
  }
  SetChartReaderServices({});
}

// Stands for the chart program's main window on a thread of its own, answering each texture
// request with `result` and, for 0, drawing the texture asked for all red.
class TextureServer {
 public:
  TextureServer(const vd::test::ApiWorld& world, int result)
      : world_(world), result_(result), thread_([this] { Run(); }) {
    listening_ = ready_.get_future().get();
  }
  ~TextureServer() {
    stop_ = true;
    thread_.join();
  }
  bool listening() const { return listening_; }
  int requests() const { return requests_; }

 private:
  void Run() {
    vd::os::MessageWindow window([this](const vd::os::Message& m) -> intptr_t {
      return m.msg == vd::os::kUserMessage ? Serve() : 0;
    });
    vd::os::IpcServer server;
    ready_.set_value(server.Listen("CorvexMainWnd", window));
    while (!stop_) window.WaitAndDispatch(20);
    server.Stop();
  }
  intptr_t Serve() {
    ++requests_;
    if (result_ == 0) {
      vd::test::AnswerTextureRequest(world_.TransactionFile(), [](int, int) { return kRed; });
    }
    return result_;
  }

  const vd::test::ApiWorld& world_;
  const int result_;
  std::promise<bool> ready_;
  std::atomic<bool> stop_{false};
  std::atomic<int> requests_{0};
  bool listening_ = false;
  std::thread thread_;
};

// The view asks the chart program for its textures through the request file: a request that
// fails (a link planted where the request file goes, or the chart program unable to draw) leaves
// bare ground, and the user is told once which file and why, however often the terrain is
// built again. A request answered still textures the ground, without a word.
TEST_F(LumexViewTest, AFailedTextureRequestIsToldOnce) {
  struct Case {
    const char* what;
    int answer;
    bool plant_link;
    bool temp_folder_recorded;
    std::vector<std::string> told;  // pieces of the one box; none when the texture came
  };
  const Case cases[] = {
      {"a link planted at the request file", 0, true, true,
       {"can't be written: it is a link, which is not followed"}},
      {"the chart program cannot draw the map", 8, false, true,
       {"Corvex could not carry the request out"}},
      // Nowhere to have the picture written: nothing is asked for (nor written at the root).
      {"no temporary folder recorded", 0, false, false,
       {"Corvex has not recorded its temporary folder"}},
      {"the chart program draws the map", 0, false, true, {}},
  };
  const std::string chart = dir_.File("c.qct"), elevation = dir_.File("e.qed");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vd::test::ApiWorld world;
    ViewParams params;
    params.texture_size = 64;
    ASSERT_TRUE(SaveViewParams(params));
    const std::string target = dir_.File("target");
    ASSERT_TRUE(vd::os::SaveFileAtomically(target, "kept"));
    if (c.plant_link) {
      std::filesystem::create_symlink(target, world.TransactionFile());
    }
    TextureServer corvex(world, c.answer);
    ASSERT_TRUE(corvex.listening());
    ASSERT_EQ(ApiConnect({2, 1}), kApiClientOk);
    if (!c.temp_folder_recorded) {
      ASSERT_TRUE(vd::os::ProfileStore("Software\\Vardune").DeleteValue("", "temp_folder"));
    }
    ViewBoxes boxes;
    vd::ui::ScopedResponder scope(&boxes);
    {
      CLumexView view(nullptr);
      ASSERT_TRUE(view.CreateDevice());
      view.SetStartData({chart, elevation, {{50.06, -5.07}, {50.06, -5.05}}});
      ASSERT_TRUE(view.SetupScene(false));
      EXPECT_EQ(view.front_square()->HasTexture(), c.told.empty());
      // The terrain is built again, and again asks for its texture.
      for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(WaitBuilt(view));
        QCoreApplication::processEvents();
        view.OnCommand(CLumexView::kRebuild);
      }
      ASSERT_TRUE(WaitBuilt(view));
      QCoreApplication::processEvents();
    }
    if (!c.plant_link && c.temp_folder_recorded) {
      EXPECT_GE(corvex.requests(), 2) << "asked again";
    }
    if (!c.temp_folder_recorded) {
      EXPECT_EQ(corvex.requests(), 0);
    }
    if (c.told.empty()) {
      EXPECT_TRUE(boxes.texts.empty()) << testing::PrintToString(boxes.texts);
    } else {
      ASSERT_EQ(boxes.texts.size(), 1u) << testing::PrintToString(boxes.texts);
      EXPECT_NE(boxes.texts[0].find("the picture of the map " + chart), std::string::npos)
          << boxes.texts[0];
      for (const std::string& piece : c.told) {
        EXPECT_NE(boxes.texts[0].find(piece), std::string::npos) << boxes.texts[0];
      }
    }
    if (c.plant_link) {
      EXPECT_NE(boxes.texts[0].find(world.TransactionFile()), std::string::npos);
      std::string kept;
      ASSERT_TRUE(vd::os::ReadWholeFile(target, kept));
      EXPECT_EQ(kept, "kept");
      EXPECT_EQ(corvex.requests(), 0) << "no request without its fields";
    }
    ApiDisconnect();
  }
}

TEST(LumexArrangement, SideBySideOrMapBelowShareTheScreen) {
  const CArrangedWindows side = ArrangeViewerAndChart(1001, 700, kSideBySideLayout);
  EXPECT_EQ(side.viewer, QRect(0, 0, 500, 700));
  EXPECT_EQ(side.chart, QRect(500, 0, 501, 700));
  const CArrangedWindows below = ArrangeViewerAndChart(1000, 701, kMapBelowLayout);
  EXPECT_EQ(below.viewer, QRect(0, 0, 1000, 350));
  EXPECT_EQ(below.chart, QRect(0, 350, 1000, 351));
}

TEST(LumexDeviceError, TheMessageGivesTheCodesAndAdvice) {
  const std::string text = DeviceErrorMessage(604, 0x80004005, 2);
  EXPECT_EQ(text.rfind("Sorry, this computer is not able to display the 3D image with the current "
                       "setttings.\nError: 604/0x80004005/0x2\n\n",
                       0),
            0u)
      << text;
  EXPECT_NE(text.find("OpenGL"), std::string::npos);
  EXPECT_NE(text.find("search for mesa"), std::string::npos);
}

}  // namespace
