#pragma once

#include <QString>

namespace brellum {

// Decides the folder that holds Brellum's database and settings file.
//
// A folder named on the command line wins. Otherwise a program that runs from
// a writable folder of its own (unpacked or built in place) keeps its data
// beside itself, and an installed program (under /usr or /opt, laid out with a
// share/brellum folder, or in a folder it may not write) uses the per-user
// data folder of the desktop.
struct DataFolderChoice {
  QString option_dir;   // from --data-dir; empty when not given
  QString program_dir;  // the folder of the running program
  QString user_dir;     // the per-user data folder (XDG data home)
};

// The folder to use, as an absolute path; nothing is created.
QString ChooseDataFolder(const DataFolderChoice& choice);

// True when program_dir looks like an installed program's folder.
bool IsInstalledProgramDir(const QString& program_dir);

// Creates `dir` when missing and returns its canonical path; on failure returns
// an empty string and puts a message for the user into *error.
QString PrepareDataFolder(const QString& dir, QString* error);

}  // namespace brellum
