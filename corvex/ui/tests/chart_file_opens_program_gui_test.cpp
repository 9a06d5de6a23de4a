// Opening a chart in the started program opens its file once: the reader's one descriptor
// serves the version word, the mapping and the outline's header. The opens are counted at the
// C library's open calls, which every file opening of the program passes through.
#undef _FORTIFY_SOURCE  // the library's inline open wrappers would clash with the counters below
#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdarg>
#include <cstring>
#include <functional>
#include <string>

#include "charts/old_quick_chart.h"
#include "charts/tests/qc3_store_fixture.h"
#include "corvex/ostrel_doc.h"
#include "corvex/ostrel_view.h"
#include "corvex/ui/tests/corvex_program.h"
#include "overlays/outline/old_chart_outline.h"
#include "tests/chart_fixture.h"

namespace {

// While a file name is watched, the opens of paths that end in it.
std::atomic<const char*> g_watched{nullptr};
std::atomic<int> g_opens{0};

void NoteOpen(const char* path) {
  const char* watched = g_watched.load();
  if (!watched || !path) return;
  const size_t n = std::strlen(path), m = std::strlen(watched);
  if (n >= m && std::strcmp(path + n - m, watched) == 0) ++g_opens;
}

bool TakesMode(int flags) { return (flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE; }

mode_t ModeArgument(int flags, va_list args) { return TakesMode(flags) ? va_arg(args, mode_t) : 0; }

template <typename Fn>
Fn Next(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_NEXT, name));
}

using OpenFn = int (*)(const char*, int, ...);
using OpenAtFn = int (*)(int, const char*, int, ...);
using CheckedOpenFn = int (*)(const char*, int);
using CheckedOpenAtFn = int (*)(int, const char*, int);

}  // namespace

// The C library's open calls, counted and passed on.
extern "C" {
int __open_2(const char* path, int flags);
int __open64_2(const char* path, int flags);
int __openat_2(int dir, const char* path, int flags);
int __openat64_2(int dir, const char* path, int flags);

int open(const char* path, int flags, ...) {
  static const OpenFn next = Next<OpenFn>("open");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  NoteOpen(path);
  return next(path, flags, mode);
}
int open64(const char* path, int flags, ...) {
  static const OpenFn next = Next<OpenFn>("open64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  NoteOpen(path);
  return next(path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
  static const OpenAtFn next = Next<OpenAtFn>("openat");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  NoteOpen(path);
  return next(dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
  static const OpenAtFn next = Next<OpenAtFn>("openat64");
  va_list args;
  va_start(args, flags);
  const mode_t mode = ModeArgument(flags, args);
  va_end(args);
  NoteOpen(path);
  return next(dir, path, flags, mode);
}
int __open_2(const char* path, int flags) {
  static const CheckedOpenFn next = Next<CheckedOpenFn>("__open_2");
  NoteOpen(path);
  return next(path, flags);
}
int __open64_2(const char* path, int flags) {
  static const CheckedOpenFn next = Next<CheckedOpenFn>("__open64_2");
  NoteOpen(path);
  return next(path, flags);
}
int __openat_2(int dir, const char* path, int flags) {
  static const CheckedOpenAtFn next = Next<CheckedOpenAtFn>("__openat_2");
  NoteOpen(path);
  return next(dir, path, flags);
}
int __openat64_2(int dir, const char* path, int flags) {
  static const CheckedOpenAtFn next = Next<CheckedOpenAtFn>("__openat64_2");
  NoteOpen(path);
  return next(dir, path, flags);
}
}  // extern "C"

namespace {

// Counts the opens of files named `name` while it lives.
class OpenWatch {
 public:
  explicit OpenWatch(const std::string& name) : name_("/" + name) {
    g_opens = 0;
    g_watched = name_.c_str();
  }
  ~OpenWatch() { g_watched = nullptr; }
  int opens() const { return g_opens.load(); }

 private:
  std::string name_;
};

class ChartFileOpens : public testing::Test {
 protected:
  void SetUp() override {
    vd::test::ChartFixture first;
    first.texts = {{kQctName, "First"}};
    first_ = home_.File("first.qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(first_, first));

    vd::test::ChartFixture tiled;
    tiled.georef = vd::test::ChartFixture::LinearGeoref(51.0, -4.0, 1.0 / 3600.0);
    tiled.texts = {{kQctName, "Harbour"}};
    tiled_ = home_.File("harbour.qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(tiled_, tiled));

    // A downloadable chart whose chunk store lies beside it.
    sea_ = home_.File("opensea.qct");
    ASSERT_TRUE(WriteDownloadableChart(sea_, "Open Sea"));

    // Charts the library does not list yet.
    vd::test::ChartFixture bay;
    bay.texts = {{kQctName, "Bay"}};
    bay_ = home_.File("bay.qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(bay_, bay));
    vd::test::ChartFixture cove;
    cove.texts = {{kQctName, "Cove"}};
    cove_ = home_.File("cove.qct");
    ASSERT_TRUE(vd::test::WriteChartFixture(cove_, cove));
    vd::test::Qc3StoreFixture store;
    store.across = 3;
    store.down = 2;
    store.chunks[{0, 0}] = {0, 1, 0};
    vd::test::WriteBytesFile(home_.File("opensea.qc3"), store.Bytes());
  }

  // A downloadable chart (40 x 32 tiles) of that name, without its chunk store.
  static bool WriteDownloadableChart(const std::string& path, const std::string& name) {
    vd::test::ChartFixture chart;
    chart.version = 0x20000001;
    chart.width = 40;
    chart.height = 32;
    chart.image.assign(size_t(40 * 64) * 32 * 64, 0);
    chart.texts = {{kQctName, name}};
    return vd::test::WriteChartFixture(path, chart);
  }
  // The program's chart window once it shows its chart; null when it does not.
  static COstrelView* ShowingChart(vd::test::Program& program) {
    COstrelView* view = nullptr;
    vd::test::ProcessEventsUntil([&] {
      view = dynamic_cast<COstrelView*>(program.frame().ActiveChartView());
      return view && view->chart();
    });
    return view && view->chart() ? view : nullptr;
  }

  vd::test::CorvexHome home_;
  vd::test::ScriptedAnswers answers_;
  vd::ui::ScopedResponder responder_{&answers_};
  std::string first_, tiled_, sea_, bay_, cove_;
};

// Each chart of the library opened into the window (as the Map List and the chooser do), then
// the first again, and charts new to the library opened into the window or as a file (the
// command line, a drop, a second start): one open of its file each time, and the view and the
// outline have what the header says.
TEST_F(ChartFileOpens, OneOpeningOpensTheChartFileOnce) {
  vd::test::Program program({"--no-splash", first_});
  ASSERT_TRUE(program.started());
  COstrelView* view = ShowingChart(program);
  ASSERT_NE(view, nullptr);
  COstrelDoc& doc = *program.document();
  enum class Way { kListedIntoWindow, kNewIntoWindow, kNewAsFile };
  const struct {
    const char* what;
    std::string path;
    const char* name;
    bool chunk_store;
    Way way;
  } cases[] = {{"a tiled chart", tiled_, "Harbour", false, Way::kListedIntoWindow},
               {"a downloadable chart", sea_, "Open Sea", true, Way::kListedIntoWindow},
               {"the first chart again", first_, "First", false, Way::kListedIntoWindow},
               {"a new chart into the window", bay_, "Bay", false, Way::kNewIntoWindow},
               {"a new chart as a file", cove_, "Cove", false, Way::kNewAsFile}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    if (c.way == Way::kListedIntoWindow) {
      ASSERT_NE(doc.FindOrAddChartOutline(c.path), nullptr);  // as listed charts are
    } else {
      ASSERT_EQ(doc.FindChartOutline(c.path), nullptr);
    }
    int opens = 0;
    {
      const OpenWatch watch(c.path.substr(c.path.rfind('/') + 1));
      if (c.way == Way::kNewAsFile) {
        doc.OpenFileByType(c.path);
      } else {
        ASSERT_TRUE(view->OpenChartFile(c.path));
      }
      vd::test::DrainEvents();
      opens = watch.opens();
    }
    EXPECT_EQ(opens, 1);
    ASSERT_NE(view->chart(), nullptr);
    EXPECT_EQ(view->GetChartPath(), c.path);
    EXPECT_EQ(view->chart()->header().version >= 0x20000000u, c.chunk_store);
    const COldChartOutline* outline = doc.FindChartOutline(c.path);
    ASSERT_NE(outline, nullptr);
    EXPECT_EQ(outline->name, c.name);
    EXPECT_EQ(outline->IsChunkStore(), c.chunk_store);
  }
}

// A downloadable chart whose map data is neither beside it nor on the server (which answers
// nothing here), handed over as a file or chosen into the window: the user reads which chart
// and which map-data file, and the window keeps the chart it showed.
TEST_F(ChartFileOpens, ADownloadableChartWithoutItsMapDataSaysSo) {
  const std::string far_sea = home_.File("farsea.qct");
  ASSERT_TRUE(WriteDownloadableChart(far_sea, "Far Sea"));
  vd::test::Program program({"--no-splash", first_});
  ASSERT_TRUE(program.started());
  COstrelView* view = ShowingChart(program);
  ASSERT_NE(view, nullptr);
  COstrelDoc& doc = *program.document();
  const struct {
    const char* how;
    std::function<void()> open;
  } kWays[] = {{"handed over as a file", [&] { doc.OpenFileByType(far_sea); }},
               {"chosen into the window", [&] { view->OpenChartFile(far_sea); }}};
  for (const auto& way : kWays) {
    SCOPED_TRACE(way.how);
    answers_.asked.clear();
    way.open();
    vd::test::DrainEvents();
    ASSERT_EQ(answers_.asked.size(), 1u) << testing::PrintToString(answers_.asked);
    EXPECT_NE(answers_.asked[0].find("\"" + far_sea + "\""), std::string::npos) << answers_.asked[0];
    EXPECT_NE(answers_.asked[0].find("\"" + home_.File("farsea.qc3") + "\" is not on this computer"),
              std::string::npos)
        << answers_.asked[0];
    ASSERT_NE(view->chart(), nullptr);
    EXPECT_EQ(view->GetChartPath(), first_);
  }
}

}  // namespace
