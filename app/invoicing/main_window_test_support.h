#pragma once
// For tests that drive the main window over a fresh data folder: message
// boxes are recorded in questions_ and answered with answer_ (a question) or
// No (a notice), and the folder's database is let go after each test. A Qt
// Test class inherits it after QObject and calls InitWindowTest() and
// CleanupWindowTest() from its init() and cleanup() slots.

#include <memory>

#include <QStringList>
#include <QTemporaryDir>
#include <QTest>

#include "app/main_window.h"
#include "app/settings/settings.h"
#include "app/widgets/list_grid.h"
#include "app/widgets/message_boxes.h"
#include "engine/storage/pfs_manager.h"

namespace brellum::testing {

class MainWindowTestBase {
 protected:
  void InitWindowTest() {
    dir_ = std::make_unique<QTemporaryDir>();
    questions_.clear();
    answer_ = Answer::kYes;
    SetMessageBoxHandlerForTesting([this](const QString& text, bool question) {
      questions_.append(text);
      return question ? answer_ : Answer::kNo;
    });
    AppSettings().ResetToDefaults();
  }

  void CleanupWindowTest() {
    window_.reset();
    frim::TPFSManager::Instance().ReleaseContainerStore(dir_->filePath("Brellum.edb").toStdString());
    SetMessageBoxHandlerForTesting(nullptr);
  }

  // A main window on the folder, shown and active; null when it cannot be.
  std::unique_ptr<TfrmMain> Open() {
    auto window = std::make_unique<TfrmMain>(dir_->path());
    window->show();
    window->activateWindow();
    if (!QTest::qWaitForWindowActive(window.get())) return nullptr;
    return window;
  }

  // The rows of a list grid below its header, `cols` cells from `first_col`
  // joined by "|".
  static QStringList GridRows(QWidget* root, const char* grid_name, int first_col, int cols) {
    auto* grid = root->findChild<ListGrid*>(grid_name);
    if (!grid) qFatal("no grid %s", grid_name);
    QStringList rows;
    for (int row = 1; row < grid->RowCount(); ++row) {
      QStringList cells;
      for (int col = first_col; col < first_col + cols; ++col) cells.append(grid->Cell(col, row));
      rows.append(cells.join('|'));
    }
    return rows;
  }

  std::unique_ptr<QTemporaryDir> dir_;
  std::unique_ptr<TfrmMain> window_;
  QStringList questions_;
  Answer answer_ = Answer::kYes;
};

}  // namespace brellum::testing
