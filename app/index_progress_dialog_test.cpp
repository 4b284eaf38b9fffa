/*
 * Tests the gauge's limits and painting, then the whole path from the database engine to the
 * rebuild dialog. A Goods table is built in a temporary container and its index file is made
 * stale. Opening the table with EngineHooks installed should show the dialog, disable the owner
 * and move the gauge to 100. A zero-interval timer records what is on screen each time the dialog
 * lets events run. A table that installs its own progress handler must show nothing.
 */
#include "app/index_progress_dialog.h"

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "app/engine_hooks.h"
#include "engine/dataset/field_defs.h"
#include "engine/dataset/index_defs.h"
#include "engine/storage/abstract_file.h"
#include "engine/storage/fsfs_file_system.h"
#include "engine/tables/data_manager.h"
#include "engine/tables/data_manager_test_support.h"
#include "engine/tables/field_access.h"
#include "engine/tables/table_indexes.h"

using brellum::EngineHooks;
using brellum::TFormBuildIndex;
using brellum::TFTGauge;

namespace {

// The number of records MakeTable writes, expected back from RecordCount after the rebuild.
constexpr int32_t kRecords = 5000;

// What a look at the screen found while a rebuild ran.
struct Sighting {
  QString title;
  QString table;
  int progress = 0;
  QString caption;
  QSize size;
  // Whether the owner widget was enabled at that moment; every sighting taken during a rebuild
  // expects false.
  bool owner_enabled = true;
};

// The first visible top-level TFormBuildIndex; Announce creates the form without a parent, so it
// is a top-level widget.
TFormBuildIndex* VisibleForm() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (auto* form = qobject_cast<TFormBuildIndex*>(w); form && form->isVisible()) return form;
  }
  return nullptr;
}

}  // namespace

class IndexProgressDialogTest : public QObject {
  Q_OBJECT

 private slots:
  void init();
  void cleanup();

  void gaugeKeepsProgressInsideItsLimits();
  void gaugePaintsFrameGradientAndBackground();
  void dialogShownWhileATableRebuildsItsIndexes();
  void tableWithItsOwnHandlerShowsNoDialog();

 private:
  // Goods: kRecords records, two indexes of its own besides the record-ID one.
  void MakeTable();
  // Makes T.idx older than the table, so that the next open rebuilds it.
  void AgeIndexFile();
  // Opens Goods (and closes it again) while the screen is watched.
  std::vector<Sighting> OpenWatched(QWidget& owner,
                                    const std::function<void(frim::TFrimDataManager&)>& while_open = {});

  std::unique_ptr<QTemporaryDir> dir_;
  std::string path_;
};

void IndexProgressDialogTest::init() {
  dir_ = std::make_unique<QTemporaryDir>();
  QVERIFY(dir_->isValid());
  path_ = dir_->filePath("goods.edb").toStdString();
}

// Releases the engine's data managers after each test, as the helpers also do after each open.
void IndexProgressDialogTest::cleanup() { frim::qzFreeAllDataManagers(); }

void IndexProgressDialogTest::MakeTable() {
  frim::TFSFSPlainFileSystem container(path_, true, false, false, frim::dfmLarge, "");
  frim::TPlainTableFileStores stores(container);
  frim::TFieldDefs defs;
  defs.Add("Name", frim::ftString, 20);
  defs.Add("Qty", frim::ftInteger);
  frim::TIndexDefs indexes;
  indexes.Add("ByName", "Name", frim::TIndexOptions{});
  indexes.Add("ByQty", "Qty", frim::TIndexOptions{frim::ixDescending});
  frim::testing::TTestTableClient client;
  frim::TFrimDataManager& created = frim::qzGetDataManager("Goods", &stores);
  created.CreateTable(client, defs, indexes, 1000, false);
  frim::qzReleaseDataManager(created);
  frim::TFrimDataManager& dm = frim::qzGetDataManager("Goods", &stores);
  QCOMPARE(dm.ConnectDataset(client), frim::kOpenOk);
  std::vector<uint8_t> record(static_cast<size_t>(dm.RecordSize()));
  // Names come from id*7 modulo kRecords, e.g. id 1 gives "item 7" and id 5000 gives "item 0", so
  // name order differs from insert order; quantities run from 0 to 12.
  for (int32_t id = 1; id <= kRecords; ++id) {
    frim::TFieldAccess access(dm.Layout(), record);
    access.InitRecord(dm.Header().LastAutoIncValue);
    access.SetString(0, "item " + std::to_string(id * 7 % kRecords));
    access.SetInteger(1, id % 13);
    dm.Add(record);
  }
  frim::qzDisconnectDataset(dm, client);
  // Done before AgeIndexFile opens the container on its own.
  frim::qzFreeAllDataManagers();
}

void IndexProgressDialogTest::AgeIndexFile() {
  frim::TFSFSPlainFileSystem container(path_, false, false, false, frim::dfmLarge, "");
  frim::TAbstractFile* file = container.OpenFile("Goods.idx", false, false, false);
  QVERIFY(file);
  int32_t counter = 0;  // the change counter T.idx was written under
  file->Seek(0, 0);
  // Reads the first four bytes in host byte order and writes them back one lower, leaving the rest
  // of the file untouched.
  file->ReadBuffer(&counter, 4);
  --counter;
  file->Seek(0, 0);
  file->WriteBuffer(&counter, 4);
  container.CloseFile(file);
}

std::vector<Sighting> IndexProgressDialogTest::OpenWatched(
    QWidget& owner, const std::function<void(frim::TFrimDataManager&)>& while_open) {
  std::vector<Sighting> seen;
  // The dialog lets pending events run at each announcement; this timer is
  // one of them.
  QTimer watch;
  // An interval of 0 fires at each pass of the event loop, here at each processEvents call made
  // from Announce.
  watch.setInterval(0);
  QObject::connect(&watch, &QTimer::timeout, [&] {
    // Nothing is recorded while no dialog is visible, so an open without a rebuild returns an
    // empty list.
    if (TFormBuildIndex* form = VisibleForm()) {
      seen.push_back({form->windowTitle(), form->Label()->text(), form->Gauge()->Progress(),
                      form->Gauge()->Caption(), form->size(), owner.isEnabled()});
    }
  });
  watch.start();
  frim::TFSFSPlainFileSystem container(path_, false, false, false, frim::dfmLarge, "");
  frim::TPlainTableFileStores stores(container);
  frim::testing::TTestTableClient client;
  frim::TFrimDataManager& dm = frim::qzGetDataManager("Goods", &stores);
  const int opened = dm.ConnectDataset(client);
  // A failed open releases the manager instead of disconnecting it, and the failure is reported
  // only after cleanup, leaving the caller's own checks to fail.
  if (opened == frim::kOpenOk) {
    if (while_open) while_open(dm);
    frim::qzDisconnectDataset(dm, client);
  } else {
    frim::qzReleaseDataManager(dm);
  }
  watch.stop();
  frim::qzFreeAllDataManagers();
  if (opened != frim::kOpenOk) qWarning("Goods did not open: %d", opened);
  return seen;
}

// ---------------------------------------------------------------------------

void IndexProgressDialogTest::gaugeKeepsProgressInsideItsLimits() {
  TFTGauge gauge;
  QCOMPARE(gauge.size(), QSize(200, 40));
  QCOMPARE(gauge.Min(), 1);
  QCOMPARE(gauge.Max(), 100);
  QCOMPARE(gauge.Progress(), 1);
  QCOMPARE(gauge.Caption(), QString("FTGauge"));
  QCOMPARE(gauge.Color1(), QColor(Qt::white));
  QCOMPARE(gauge.Color2(), QColor(Qt::yellow));
  QCOMPARE(gauge.Backcolor(), QColor(Qt::white));
  // Progress 1 equals Min, so the bar starts at 0 percent.
  QCOMPARE(gauge.Percent(), 0);

  struct Step {
    int progress;
    int expected;
    const char* caption;
    int percent;
  };
  // A value outside Min .. Max leaves both the progress and the caption.
  const Step steps[] = {{0, 1, "FTGauge", 0},      {101, 1, "FTGauge", 0}, {100, 100, "100/100", 100},
                        {50, 50, "50/100", 49},     {-5, 50, "50/100", 49}, {1, 1, "1/100", 0}};
  for (const Step& s : steps) {
    gauge.SetProgress(s.progress);
    QCOMPARE(gauge.Progress(), s.expected);
    QCOMPARE(gauge.Caption(), QString(s.caption));
    QCOMPARE(gauge.Percent(), s.percent);
  }
  // Min stays below Max and Max above Min.
  gauge.SetMin(100);
  QCOMPARE(gauge.Min(), 1);
  gauge.SetMax(1);
  QCOMPARE(gauge.Max(), 100);
  gauge.SetMax(200);
  // Max goes first, because SetMin(101) would be refused while Max is still 100.
  gauge.SetMin(101);
  gauge.SetProgress(151);
  QCOMPARE(gauge.Caption(), QString("151/200"));
  // (151-101)/(200-101)*100 = 50.505, which lround rounds to 51.
  QCOMPARE(gauge.Percent(), 51);
}

void IndexProgressDialogTest::gaugePaintsFrameGradientAndBackground() {
  TFTGauge gauge;
  gauge.SetColor1(Qt::white);
  gauge.SetColor2(Qt::blue);
  gauge.SetBackcolor(Qt::red);
  gauge.SetMin(0);
  gauge.SetProgress(50);  // (200 - 3) * 50 / 100 = 98 pixels filled
  gauge.SetCaption("");
  // Filled with green so that any pixel the gauge fails to paint shows up in the checks.
  QImage image(gauge.size(), QImage::Format_RGB32);
  image.fill(Qt::green);
  gauge.render(&image);
  auto at = [&](int x, int y) { return QColor(image.pixel(x, y)); };
  QCOMPARE(at(0, 0), QColor(Qt::black));
  QCOMPARE(at(1, 20), QColor(Qt::black));
  QCOMPARE(at(199, 39), QColor(Qt::black));
  // Pixel (100,38) lies in the bottom frame row, because the inside ends at y 37.
  QCOMPARE(at(100, 38), QColor(Qt::black));
  // The filled part runs from Color1 at the top to Color2 at the bottom.
  const QColor top = at(10, 2), bottom = at(10, 37), middle = at(10, 20);
  QVERIFY2(top.red() > 240 && top.blue() > 240, qPrintable(top.name()));
  QVERIFY2(bottom.red() < 20 && bottom.blue() > 240, qPrintable(bottom.name()));
  QVERIFY2(middle.red() > 90 && middle.red() < 165 && middle.blue() > 240, qPrintable(middle.name()));
  // x 99 is the last filled column (2 + 98 - 1), and at y 37 it shows the bottom band.
  QCOMPARE(at(99, 37).blue() > 240 && at(99, 37).red() < 20, true);
  // The rest shows Backcolor.
  QCOMPARE(at(100, 37), QColor(Qt::red));
  // x 197 is the last inside column (2 + 196 - 1).
  QCOMPARE(at(197, 2), QColor(Qt::red));

  // At 100 percent the fill is min(197, 196) = 196, the whole inside, so no background is drawn.
  gauge.SetProgress(100);
  gauge.SetCaption("");
  gauge.render(&image);
  QVERIFY(at(197, 37).blue() > 240 && at(197, 37).red() < 20);
}

void IndexProgressDialogTest::dialogShownWhileATableRebuildsItsIndexes() {
  MakeTable();
  AgeIndexFile();
  QWidget owner;
  owner.resize(400, 300);
  owner.show();
  // Waits until the owner is on screen, since Announce centres the dialog only over a visible
  // window.
  QVERIFY(QTest::qWaitForWindowExposed(&owner));
  std::vector<Sighting> seen;
  {
    // Scoped so that the hooks are gone for the last open of this test.
    EngineHooks hooks(&owner);
    seen = OpenWatched(owner, [](frim::TFrimDataManager& dm) { QCOMPARE(dm.RecordCount(), kRecords); });
    // Once the open returns, neither a dialog nor a disabled owner is left.
    QVERIFY(!VisibleForm());
    QVERIFY(owner.isEnabled());
  }
  // The start, one announcement per index (three) and the finish.
  QVERIFY2(seen.size() >= 4, qPrintable(QString::number(seen.size())));
  for (const Sighting& s : seen) {
    QCOMPARE(s.title, QString("Building indexes..."));
    QCOMPARE(s.table, QString("Goods"));
    QCOMPARE(s.size, QSize(242, 76));
    QVERIFY(!s.owner_enabled);
  }
  for (size_t i = 1; i < seen.size(); ++i) QVERIFY(seen[i - 1].progress <= seen[i].progress);
  QCOMPARE(seen.back().progress, 100);
  QCOMPARE(seen.back().caption, QString("100/100"));
  auto showed = [&](int progress) {
    return std::any_of(seen.begin(), seen.end(), [&](const Sighting& s) { return s.progress == progress; });
  };
  QVERIFY(showed(33) && showed(66));  // one and two of the three indexes built

  // The indexes were rebuilt and written: the next open is quiet. So is a
  // stale one once the hooks are gone.
  QVERIFY(OpenWatched(owner).empty());
  AgeIndexFile();
  // With the hooks destroyed, even this stale open shows nothing.
  QVERIFY(OpenWatched(owner).empty());
}

void IndexProgressDialogTest::tableWithItsOwnHandlerShowsNoDialog() {
  MakeTable();
  QWidget owner;
  owner.show();
  QVERIFY(QTest::qWaitForWindowExposed(&owner));
  // Installed for the whole test, so only the table's own handler keeps the dialog away.
  EngineHooks hooks(&owner);
  std::vector<std::pair<bool, bool>> announced;  // (start, finish)
  const std::vector<Sighting> seen = OpenWatched(owner, [&](frim::TFrimDataManager& dm) {
    // Cast to TTableIndexes to reach SetProgress; a dynamic_cast to a reference throws if the type
    // differs.
    auto& indexes = dynamic_cast<frim::TTableIndexes&>(dm.Indexes());
    indexes.SetProgress([&](int, bool start, bool finish) { announced.emplace_back(start, finish); });
    // RebuildAll is called directly, because the index here is not stale.
    indexes.RebuildAll();
  });
  QVERIFY(seen.empty());
  // Five calls, matching the hook test: a start, one for each of the three indexes and a finish.
  QCOMPARE(announced.size(), size_t{5});
  QVERIFY(announced.front().first);
  QVERIFY(announced.back().second);
  // The owner stays enabled because the dialog, which would disable it, never opens.
  QVERIFY(owner.isEnabled());
}

QTEST_MAIN(IndexProgressDialogTest)
#include "index_progress_dialog_test.moc"
