// Brellum: one copy per user and data folder, then the main window.

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QGuiApplication>
#include <QTextStream>
#include <QStandardPaths>
#include <QStyleFactory>
#include <QTimer>

#include "app/app_icon.h"
#include "app/backup_command.h"
#include "app/data_folder.h"
#include "app/main_window.h"
#include "app/overdue_command.h"
#include "app/pdf_command.h"
#include "app/report_command.h"
#include "app/widgets/message_boxes.h"
#include "app/screenshots.h"
#include "app/single_instance.h"

// Chooses one of three modes from the raw arguments before any Qt application object exists: a
// windowless command on the offscreen platform, a backup under a core application, or the windowed
// program.
int main(int argc, char* argv[]) {
  QStringList arguments;
  // The arguments are decoded by hand because the mode must be known before the application object
  // is built; the platform variable set below is only read when that object is constructed.
  for (int i = 0; i < argc; ++i) arguments.append(QString::fromLocal8Bit(argv[i]));
  const bool overdue = brellum::IsOverdueCommand(arguments);
  const bool report = brellum::IsReportCommand(arguments);
  if (overdue || report || brellum::IsPdfCommand(arguments)) {
    // No window: no display is needed, and the one-copy rule (which is about
    // windows) does not apply; the engine's locks keep the file consistent.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Standard error carries the one line that says what failed; Qt's own
    // notes (a missing runtime folder, say) would break that promise.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // A GUI application rather than a core one, so that painting and fonts are available under the
    // offscreen platform.
    QGuiApplication app(argc, argv);
    // The name is set before the command runs, because locations such as
    // QStandardPaths::AppDataLocation depend on it.
    QGuiApplication::setApplicationName("Brellum");
    QTextStream out(stdout);
    QTextStream err(stderr);
    if (overdue) return brellum::RunOverdueCommand(QGuiApplication::arguments(), out, err);
    // The report command has no standard output stream; what it produces is the CSV file.
    if (report) return brellum::RunReportCommand(QGuiApplication::arguments(), err);
    return brellum::RunPdfCommand(QGuiApplication::arguments(), out, err);
  }

  if (brellum::IsBackupCommand(arguments)) {
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    // A backup only copies files, so a core application with no platform plugin is enough.
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName("Brellum");
    QTextStream out(stdout);
    QTextStream err(stderr);
    return brellum::RunBackupCommand(QCoreApplication::arguments(), out, err);
  }

  QApplication app(argc, argv);
  QApplication::setApplicationName("Brellum");
  // Reported by --version through parser.process below.
  QApplication::setApplicationVersion("3.0");
  QApplication::setDesktopFileName("brellum");
  // Fusion gives the forms the same look on every platform.
  QApplication::setStyle(QStyleFactory::create("Fusion"));
  // The forms are laid out for this size.
  QFont font = QApplication::font();
  font.setPointSize(9);
  QApplication::setFont(font);

  // process() below exits the program for --help, for --version and for an unknown option, so
  // every option the program accepts must be added here.
  QCommandLineParser parser;
  parser.setApplicationDescription("Brellum, invoicing for a small business.");
  parser.addHelpOption();
  parser.addVersionOption();
  const QCommandLineOption data_dir_option(
      "data-dir", "Keep the database and the settings in <folder> (created when missing).",
      "folder");
  const QCommandLineOption screenshot_option(
      "screenshot", "Save pictures of the windows into <folder> and exit.", "folder");
  parser.addOption(data_dir_option);
  parser.addOption(screenshot_option);
  // Listed for --help; handled above, before any window.
  parser.addOption({"pdf", "Write the invoice numbered --invoice as the PDF <file> and exit.", "file"});
  parser.addOption({"invoice", "The printed number of the invoice for --pdf.", "number"});
  parser.addOption({"pdf-all", "Write every invoice as a PDF file into <folder> and exit.", "folder"});
  parser.addOption({"from", "With --pdf-all or --report: invoices dated on or after this day.", "YYYY-MM-DD"});
  parser.addOption({"to", "With --pdf-all or --report: invoices dated on or before this day (YYYY-MM-DD). "
                             "With --backup: the folder to back up into.", "day|folder"});
  parser.addOption({"overdue", "Print the overdue invoices and exit (as CSV with --csv)."});
  parser.addOption({"report", "Write the period report from --from to --to as the CSV file --csv and exit."});
  parser.addOption({"by", "With --report: group by month, quarter, customer or type.", "grouping"});
  parser.addOption({"csv", "With --report: the CSV file to write. With --overdue (no file): print CSV.", "file"});
  parser.addOption({"backup", "Back up the data folder (into --to <folder> when given) and exit."});
  parser.process(app);

  // ChooseDataFolder picks one of three candidates: the folder given with --data-dir, the
  // program's own folder and the per-user data location.
  const QString chosen = brellum::ChooseDataFolder({
      .option_dir = parser.value(data_dir_option),
      .program_dir = QCoreApplication::applicationDirPath(),
      .user_dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation),
  });
  QString error;
  const QString data_dir = brellum::PrepareDataFolder(chosen, &error);
  // An empty path means the folder could not be prepared, and `error` says why.
  if (data_dir.isEmpty()) {
    brellum::ShowMessageBox(nullptr, error);
    return 1;
  }

  // The instance is keyed by the data folder. A second start with the same folder exits with 0 and
  // opens no window of its own.
  brellum::SingleInstance instance(data_dir);
  if (instance.Start() == brellum::SingleInstance::Role::kSecond) return 0;

  QApplication::setWindowIcon(brellum::AppIcon());
  // The window receives the instance so that it can answer requests from later starts.
  brellum::TfrmMain window(data_dir, &instance);
  window.show();
  if (parser.isSet(screenshot_option)) {
    const QString dir = QDir(parser.value(screenshot_option)).absolutePath();
    // The 500 ms wait lets the window show and lay itself out before the pictures are taken.
    // Capturing `window` by reference holds because app.exec() below keeps main's frame alive.
    QTimer::singleShot(500, &window, [&window, dir] { brellum::TakeScreenshots(window, dir); });
  }
  return app.exec();
}
