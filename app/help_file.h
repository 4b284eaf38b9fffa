#pragma once

#include <QString>
#include <QStringList>

namespace brellum {

inline constexpr char kHelpFileName[] = "brellum_guide.html";

// Where the user guide may be, best first: beside the program (help/), in
// an installed tree (../share/brellum/help/) and, for a program run from its
// build folder, in the source tree.
QStringList HelpFileCandidates(const QString& program_dir);

// The first candidate that exists, or "" when the guide is nowhere.
QString FindHelpFile(const QString& program_dir);

}  // namespace brellum
