/*
 * Saves PNG pictures of the main window's tabs, a CSV import preview and the about, restore,
 * options and reports dialogs into dir, then ends the application's event loop. Every picture goes
 * through Save, and ok collects each result with &=. A failed picture therefore does not stop the
 * rest, but it makes the exit status 1. The import preview is left out when the window has no
 * database.
 */
#include "app/screenshots.h"

#include <QApplication>
#include <QDate>
#include <QDir>
#include <QFocusEvent>
#include <QLineEdit>
#include <QScreen>
#include <QTabWidget>
#include <QTimer>

#include "app/about_box.h"
#include "app/data/csv_import.h"
#include "app/invoicing/csv_import_dialog.h"
#include "app/invoicing/invoices_page.h"
#include "app/invoicing/overdue_panel.h"
#include "app/invoicing/payments_panel.h"
#include "app/invoicing/report_window.h"
#include "app/main_window.h"
#include "app/restore_dialog.h"
#include "app/settings/extra_settings.h"
#include "app/settings/options_dialog.h"
#include "app/settings/settings.h"

namespace brellum {
namespace {

bool Save(QWidget* widget, const QString& path) {
  // Pending events are processed first, so a page switched to just before is laid out and painted
  // when it is grabbed.
  QApplication::processEvents();
  const bool saved = widget->grab().save(path, "PNG");
  if (!saved) qWarning("Brellum: cannot write %s", qPrintable(path));
  return saved;
}

}  // namespace

void TakeScreenshots(TfrmMain& window, const QString& dir) {
  // mkpath also succeeds when the folder already exists; any failure shows up later as pictures
  // that cannot be written.
  QDir().mkpath(dir);
  const QDir out(dir);
  bool ok = true;

  window.pcMain->setCurrentIndex(TfrmMain::kCustomersTab);
  ok &= Save(&window, out.filePath("main_window_customers.png"));
  window.pcMain->setCurrentIndex(TfrmMain::kInventoryTab);
  ok &= Save(&window, out.filePath("main_window_inventory.png"));
  window.pcMain->setCurrentIndex(TfrmMain::kInvoicesTab);
  window.tsInvoices->findChild<QTabWidget*>("pcInvoice")->setCurrentIndex(1);
  ok &= Save(&window, out.filePath("main_window_invoice_items.png"));
  window.tsInvoices->findChild<QTabWidget*>("pcInvoice")->setCurrentWidget(window.tsInvoices->Payments());
  ok &= Save(&window, out.filePath("main_window_payments.png"));
  // Back to the first invoice page for the plain main window picture.
  window.tsInvoices->findChild<QTabWidget*>("pcInvoice")->setCurrentIndex(0);
  ok &= Save(&window, out.filePath("main_window.png"));
  // The overdue list, when the data have overdue invoices.
  if (auto* overdue = window.findChild<OverduePanel*>()) ok &= Save(overdue, out.filePath("overdue.png"));

  // The import preview of a small file: rows added, refused and renumbered.
  if (BusinessDatabase* database = window.Database()) {
    CsvImportOptions options;
    options.today = QDate::currentDate();
    // A header with an unknown column, a quoted name holding a comma, non-ASCII text, a row
    // without an ID and a row without a name.
    const QByteArray csv =
        "ID,BillTo,BillAddress1,BillAddress2,Email,Shoe size\r\n"
        "1,\"Smith, Jones & Partners\",12 Main St.,Springfield,office@smith.example,42\r\n"
        ",Ærøskøbing Café,Torvet 3,5970 Ærøskøbing,,\r\n"
        "7,,No name here,,,\r\n";
    CsvImportDialog preview(PlanCsvImport(*database, BusinessDatabase::Table::kCustomers, csv, options),
                            "customers.csv", nullptr, &window);
    preview.show();
    ok &= Save(&preview, out.filePath("csv_import.png"));
    preview.close();
  }

  TfrmAbout about(&window);
  about.show();
  ok &= Save(&about, out.filePath("about.png"));
  about.close();

  // The dialog works on the application-wide extra settings, so it lists the folder the program
  // itself uses.
  RestoreDialog restore(window.DataDir(), AppExtraSettings(), &window);
  restore.show();
  ok &= Save(&restore, out.filePath("restore.png"));
  restore.close();

  TfrmOptions options(AppSettings(), &window);
  options.show();
  QApplication::processEvents();
  // One picture per page when the dialog has pages.
  const auto pages = options.findChildren<QTabWidget*>();
  if (pages.isEmpty()) {
    ok &= Save(&options, out.filePath("options.png"));
  } else {
    QTabWidget* tabs = pages.first();
    for (int i = 0; i < tabs->count(); ++i) {
      tabs->setCurrentIndex(i);
      // Page i is saved as options_{i+1}.png, except the first, which is options.png. Inner tab j
      // of page 2 becomes options_2_{j+1}.png, so its third inner tab is options_2_3.png.
      const QString name = i == 0 ? QString("options.png") : QString("options_%1.png").arg(i + 1);
      ok &= Save(&options, out.filePath(name));
      // Pages within a page: one picture each, after the first.
      QList<QTabWidget*> inners = tabs->widget(i)->findChildren<QTabWidget*>();
      // A page that is itself a tab widget is included, since findChildren looks only below it.
      if (auto* self = qobject_cast<QTabWidget*>(tabs->widget(i))) inners.prepend(self);
      for (QTabWidget* inner : inners) {
        for (int j = 1; j < inner->count(); ++j) {
          inner->setCurrentIndex(j);
          ok &= Save(&options, out.filePath(QString("options_%1_%2.png").arg(i + 1).arg(j + 1)));
        }
        // Each inner tab widget is set back to its first page before moving on, so later pictures
        // show first pages.
        inner->setCurrentIndex(0);
      }
    }
  }
  // The whole screen with the dialog over the window, after a status message:
  // the message must stay in sight below the dialog.
  if (QLineEdit* starting = options.findChild<QLineEdit*>("Edit50")) {
    options.OnStatusMessage = [&window](const QString& text, bool error) { window.WriteToSecondPanel(text, error); };
    // Text is typed and a faked focus loss makes the field handle it as if the user had left it;
    // OnStatusMessage routes what it reports to the window's second panel.
    starting->setText("12x");
    QFocusEvent leave(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(starting, &leave);
  }
  QApplication::processEvents();
  if (QScreen* screen = window.screen()) {
    // grabWindow(0) captures the whole screen, not only the dialog.
    const bool saved = screen->grabWindow(0).save(out.filePath("options_over_main_window.png"), "PNG");
    if (!saved) qWarning("Brellum: cannot write the screen picture");
    ok &= saved;
  }
  options.close();

  // The period reports, opened as the Reports button opens them.
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&ok, &out] {
    if (auto* reports = qobject_cast<ReportWindow*>(QApplication::activeModalWidget())) {
      ok &= Save(reports, out.filePath("reports.png"));
      reports->reject();
    }
  });
  watch.start(50);
  window.bnReportsClick();
  watch.stop();
  // Ends the event loop with 1 if any picture failed, otherwise with 0.
  QApplication::exit(ok ? 0 : 1);
}

}  // namespace brellum
