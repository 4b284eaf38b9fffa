#pragma once

#include <QString>

namespace brellum {

class TfrmMain;

// Saves pictures of the main window's tabs, the Options dialog and the
// period reports as PNG files into `dir` (created when missing), then quits
// the application with exit code 0, or 1 when a picture could not be written.
void TakeScreenshots(TfrmMain& window, const QString& dir);

}  // namespace brellum
