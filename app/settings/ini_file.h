#pragma once

#include <optional>

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringView>

namespace brellum {

// A small INI document read and written the way the classic private-profile
// routines do it: section and key names compare without regard to letter case,
// the first occurrence of a key wins, and a value read with ReadValue() loses
// the blanks around it and one pair of enclosing single or double quotes and
// is cut to kMaxValueLength characters. ReadRaw() returns a value exactly as it
// stands on its line, without any limit. Save() writes a temporary file and
// renames it over the target, so the target is either the old or the new file.
//
// The document is kept as the file's bytes. Text is UTF-8, but a file edited
// elsewhere may hold other bytes: a value read gives its text (invalid bytes
// show as replacement characters) together with its own bytes, and writing
// those bytes back leaves the line exactly as it was.
class IniFile {
 public:
  static constexpr int kMaxValueLength = 2047;

  struct Value {
    QString text;
    QByteArray bytes;  // what `text` was read from
  };

  // Replaces the document with the file's lines. False when it cannot be read.
  bool Load(const QString& path);
  // Replaces the document with the lines of `data` (LF or CR LF line ends).
  void Parse(const QByteArray& data);
  // The document as a file holds it: every line followed by LF.
  QByteArray Serialize() const;
  bool Save(const QString& path) const;

  std::optional<Value> ReadValue(QStringView section, QStringView key) const;
  std::optional<Value> ReadRaw(QStringView section, QStringView key) const;
  std::optional<QString> ReadString(QStringView section, QStringView key) const;
  // Replaces the key's first line in the section, or adds it at the end of the
  // section, creating the section at the end of the document when missing.
  void WriteString(QStringView section, QStringView key, const QString& value);
  void WriteBytes(QStringView section, QStringView key, const QByteArray& value);

  const QList<QByteArray>& Lines() const { return lines_; }

 private:
  // Index of the key's line, or -1. `section_end` receives the index after the
  // section's last entry line (-1 when the section does not exist).
  int FindKey(QStringView section, QStringView key, int* section_end) const;

  QList<QByteArray> lines_;
};

}  // namespace brellum
