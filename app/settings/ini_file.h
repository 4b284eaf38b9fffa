#pragma once

#include <optional>

#include <QString>
#include <QStringList>
#include <QStringView>

namespace brellum {

// A small INI document read and written the way the classic private-profile
// routines do it: section and key names compare without regard to letter case,
// the first occurrence of a key wins, and a value read with ReadString() loses
// the blanks around it and one pair of enclosing single or double quotes and
// is cut to kMaxValueLength characters. ReadRaw() returns a value exactly as it
// stands on its line, without any limit. Save() writes a temporary file and
// renames it over the target, so the target is either the old or the new file.
class IniFile {
 public:
  static constexpr int kMaxValueLength = 2047;

  // Replaces the document with the file's lines. False when it cannot be read.
  bool Load(const QString& path);
  bool Save(const QString& path) const;

  std::optional<QString> ReadString(QStringView section, QStringView key) const;
  std::optional<QString> ReadRaw(QStringView section, QStringView key) const;
  // Replaces the key's first line in the section, or adds it at the end of the
  // section, creating the section at the end of the document when missing.
  void WriteString(QStringView section, QStringView key, const QString& value);

  const QStringList& Lines() const { return lines_; }

 private:
  // Index of the key's line, or -1. `section_end` receives the index after the
  // section's last entry line (-1 when the section does not exist).
  int FindKey(QStringView section, QStringView key, int* section_end) const;

  QStringList lines_;
};

}  // namespace brellum
