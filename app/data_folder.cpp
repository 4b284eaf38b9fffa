/*
 * Picks and prepares the folder for the program's data. ChooseDataFolder takes a command-line
 * folder first, then a program folder that fails IsInstalledProgramDir, then the per-user folder.
 * PrepareDataFolder then creates the chosen path and returns its canonical form, or an empty
 * string with a message.
 */
#include "app/data_folder.h"

#include <QDir>
#include <QFileInfo>

namespace brellum {

bool IsInstalledProgramDir(const QString& program_dir) {
  const QString dir = QDir::cleanPath(QDir(program_dir).absolutePath());
  for (const char* prefix : {"/usr/", "/opt/"}) {
    // The second test catches the prefix folder itself, e.g. "/usr" becomes "/usr/"; "/usrx"
    // matches neither.
    if (dir.startsWith(QLatin1String(prefix)) || dir + '/' == QLatin1String(prefix)) return true;
  }
  // The installed layout: bin/brellum beside share/brellum.
  if (QFileInfo(dir + "/../share/brellum").isDir()) return true;
  const QFileInfo info(dir);
  // A missing folder is not a directory, so it counts as installed and its data goes to the
  // per-user folder.
  return !info.isDir() || !info.isWritable();
}

QString ChooseDataFolder(const DataFolderChoice& choice) {
  if (!choice.option_dir.isEmpty()) return QDir::cleanPath(QDir(choice.option_dir).absolutePath());
  if (!choice.program_dir.isEmpty() && !IsInstalledProgramDir(choice.program_dir)) {
    return QDir::cleanPath(QDir(choice.program_dir).absolutePath());
  }
  return QDir::cleanPath(QDir(choice.user_dir).absolutePath());
}

QString PrepareDataFolder(const QString& dir, QString* error) {
  const QFileInfo info(dir);
  if (info.exists() && !info.isDir()) {
    *error = QString("The data folder \"%1\" is a file, not a folder.").arg(dir);
    return {};
  }
  if (!QDir().mkpath(dir)) {
    *error = QString("The data folder \"%1\" could not be created.").arg(dir);
    return {};
  }
  // Empty when the path cannot be resolved, even though mkpath reported success.
  const QString canonical = QFileInfo(dir).canonicalFilePath();
  if (canonical.isEmpty()) {
    *error = QString("The data folder \"%1\" cannot be used.").arg(dir);
    return {};
  }
  return canonical;
}

}  // namespace brellum
