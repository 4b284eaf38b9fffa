// app_bench: how long Brellum takes to start on a business's years of data.
//
// Fills a data folder with the invoice data generator (10,000 customers,
// 5,000 items, 50,000 invoices, 200,000 lines at scale 1), then times whole
// runs, each from a cold process state of the engine (the container store
// released between runs):
//   start_no_window_ms: opening the business database with its clean-up,
//     and loading and filling the customer and item lists;
//   first_window_ms: constructing the main window (settings, database,
//     lists) until it is shown (offscreen);
//   next_invoice_ms: moving to the next invoice in the list (its lines
//     loaded, its total computed), the mean over 100 moves;
//   save_line_ms: saving an edited line (posted, committed, total
//     recomputed), the mean over 50 saves.
// Prints one `name: value` line per figure (the best of --runs runs).
//
//   app_bench [--scale F] [--runs N] [--dir folder]

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include <QApplication>
#include <QDir>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>

#include "app/data/business_database.h"
#include "app/data/list_store.h"
#include "app/invoicing/invoices_page.h"
#include "app/main_window.h"
#include "app/widgets/list_grid.h"
#include "bench/invoice_data.h"
#include "engine/access/frim_database.h"
#include "engine/access/frim_table.h"
#include "engine/storage/pfs_manager.h"

using namespace invoice_data;

namespace {

double Ms(std::chrono::steady_clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

void Fill(const QString& path, const Sizes& n) {
  frim::TFrimDatabase db;
  db.SetName("AppBenchFill");
  db.SetDatabaseName("AppBenchFill");
  db.SetDatabaseFileName(path.toStdString());
  db.SetDatabaseFileMode(frim::dfmLarge);
  db.CreateDatabase();
  for (const TableSpec& spec : Tables(n)) {
    frim::TFrimTable t;
    t.SetDatabaseName("AppBenchFill");
    t.SetTableName(spec.name);
    for (const Column& c : *spec.columns) t.FieldDefs().Add(c.name, FieldType(c.kind), c.size);
    t.CreateTable();
    t.Open();
    std::vector<frim::TField*> fields;
    for (const Column& c : *spec.columns) fields.push_back(&t.FieldByName(c.name));
    for (int64_t i = 0; i < spec.count; ++i) {
      const Row row = spec.row(spec.first + i);
      t.Append();
      for (size_t c = 0; c < fields.size(); ++c) SetField(*fields[c], (*spec.columns)[c].kind, row[c]);
      t.Post();
      if ((i + 1) % 10000 == 0) db.Commit();
    }
    db.Commit();
    t.Close();
  }
  db.Close();
}

}  // namespace

int main(int argc, char* argv[]) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication app(argc, argv);
  double scale = 1;
  int runs = 3;
  QString dir_arg;
  for (int i = 1; i + 1 < argc; i += 2) {
    if (std::strcmp(argv[i], "--scale") == 0) scale = std::max(1e-4, std::atof(argv[i + 1]));
    else if (std::strcmp(argv[i], "--runs") == 0) runs = std::max(1, std::atoi(argv[i + 1]));
    else if (std::strcmp(argv[i], "--dir") == 0) dir_arg = QString::fromLocal8Bit(argv[i + 1]);
  }
  auto scaled = [&](int64_t n) { return std::max<int64_t>(1, std::llround(static_cast<double>(n) * scale)); };
  const Sizes n{scaled(10000), scaled(5000), scaled(50000), scaled(200000)};
  QTemporaryDir temp;
  const QString dir = dir_arg.isEmpty() ? temp.path() : dir_arg;
  QDir().mkpath(dir);
  const QString path = QDir(dir).filePath(brellum::BusinessDatabase::kFileName);
  auto release = [&] { frim::TPFSManager::Instance().ReleaseContainerStore(path.toStdString()); };

  std::printf("scale: %g\ncustomers: %lld\nitems: %lld\ninvoices: %lld\nlines: %lld\n", scale,
              static_cast<long long>(n.customers), static_cast<long long>(n.goods),
              static_cast<long long>(n.invoices), static_cast<long long>(n.lines));
  auto t0 = std::chrono::steady_clock::now();
  QFile::remove(path);
  Fill(path, n);
  release();
  std::printf("fill_s: %.1f\n", Ms(std::chrono::steady_clock::now() - t0) / 1000);

  double open_best = 1e30, lists_best = 1e30, start_best = 1e30, window_best = 1e30;
  double next_best = 1e30, save_best = 1e30;
  for (int run = 0; run < runs; ++run) {
    {
      const auto start = std::chrono::steady_clock::now();
      brellum::BusinessDatabase db;
      QString error;
      if (!db.Open(dir, &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
      }
      const auto opened = std::chrono::steady_clock::now();
      brellum::CustomerStore customers(db);
      brellum::GoodsStore goods(db);
      customers.Load(false);
      const size_t c = customers.Rows("$").size();
      goods.Load(false);
      const size_t g = goods.Rows("$").size();
      const auto end = std::chrono::steady_clock::now();
      if (c != size_t(n.customers) || g != size_t(n.goods)) std::fprintf(stderr, "# note: lists short\n");
      open_best = std::min(open_best, Ms(opened - start));
      lists_best = std::min(lists_best, Ms(end - opened));
      start_best = std::min(start_best, Ms(end - start));
    }
    release();
    {
      const auto start = std::chrono::steady_clock::now();
      brellum::TfrmMain window(dir);
      window.show();
      QApplication::processEvents();
      window_best = std::min(window_best, Ms(std::chrono::steady_clock::now() - start));

      // Through the invoice tab as the user drives it.
      window.pcMain->setCurrentWidget(window.tsInvoices);
      auto* invoices = window.tsInvoices->findChild<brellum::ListGrid*>("grInvoices");
      constexpr int kMoves = 100;
      auto moving = std::chrono::steady_clock::now();
      for (int i = 0; i < kMoves; ++i) invoices->SetRow(1 + i % (invoices->RowCount() - 1));
      next_best = std::min(next_best, Ms(std::chrono::steady_clock::now() - moving) / kMoves);
      auto* description = window.tsInvoices->findChild<QLineEdit*>("lineDescriptionEdit");
      auto* save = window.tsInvoices->findChild<QPushButton*>("bnSaveInvoiceGoods");
      constexpr int kSaves = 50;
      auto saving = std::chrono::steady_clock::now();
      for (int i = 0; i < kSaves; ++i) {
        description->setText(QString("Line %1").arg(i));
        description->textEdited(description->text());
        save->click();
      }
      save_best = std::min(save_best, Ms(std::chrono::steady_clock::now() - saving) / kSaves);
    }
    release();
  }
  std::printf("open_and_clean_up_ms: %.0f\nlist_loads_ms: %.0f\nstart_no_window_ms: %.0f\nfirst_window_ms: %.0f\n",
              open_best, lists_best, start_best, window_best);
  std::printf("next_invoice_ms: %.1f\nsave_line_ms: %.1f\n", next_best, save_best);
  return 0;
}
