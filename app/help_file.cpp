/*
 * Lists the places where the user guide may be and returns the first that is an existing file.
 */
#include "app/help_file.h"

#include <QDir>
#include <QFileInfo>

namespace brellum {

QStringList HelpFileCandidates(const QString& program_dir) {
  const QDir dir(program_dir);
  QStringList candidates = {
      dir.filePath(QString("help/") + kHelpFileName),
      QDir::cleanPath(dir.filePath(QString("../share/brellum/help/") + kHelpFileName)),
  };
#ifdef BRELLUM_SOURCE_HELP_DIR
  candidates.append(QDir(BRELLUM_SOURCE_HELP_DIR).filePath(kHelpFileName));
#endif
  return candidates;
}

QString FindHelpFile(const QString& program_dir) {
  for (const QString& candidate : HelpFileCandidates(program_dir)) {
    // isFile rejects a folder of the same name as well as a missing path.
    if (QFileInfo(candidate).isFile()) return candidate;
  }
  return {};
}

}  // namespace brellum
