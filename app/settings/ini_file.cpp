#include "app/settings/ini_file.h"

#include <QFile>
#include <QSaveFile>

namespace brellum {
namespace {

bool IsBlank(QChar c) { return c == u' ' || c == u'\t'; }

QStringView TrimBlanks(QStringView s) {
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.mid(begin, end - begin);
}

// The section name when the line is a section header.
std::optional<QStringView> SectionName(QStringView line) {
  QStringView t = TrimBlanks(line);
  if (!t.startsWith(u'[')) return std::nullopt;
  qsizetype close = t.indexOf(u']');
  if (close < 0) close = t.size();
  return TrimBlanks(t.mid(1, close - 1));
}

bool KeyMatches(QStringView line, QStringView key, QStringView* value) {
  qsizetype eq = line.indexOf(u'=');
  if (eq < 0) return false;
  if (TrimBlanks(line.left(eq)).compare(key, Qt::CaseInsensitive) != 0) return false;
  *value = line.mid(eq + 1);
  return true;
}

}  // namespace

bool IniFile::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  lines_ = QString::fromUtf8(data).split(u'\n');
  for (QString& line : lines_) {
    if (line.endsWith(u'\r')) line.chop(1);
  }
  // A final line break leaves no line behind it.
  if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
  return true;
}

bool IniFile::Save(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  QByteArray data;
  for (const QString& line : lines_) {
    data += line.toUtf8();
    data += '\n';
  }
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

int IniFile::FindKey(QStringView section, QStringView key, int* section_end) const {
  *section_end = -1;
  bool inside = false;
  for (int i = 0; i < lines_.size(); ++i) {
    const QString& line = lines_[i];
    if (auto name = SectionName(line)) {
      // Only the first section of that name counts, like the profile routines.
      if (inside) return -1;
      inside = name->compare(section, Qt::CaseInsensitive) == 0;
      if (inside) *section_end = i + 1;
      continue;
    }
    if (!inside) continue;
    if (!TrimBlanks(line).isEmpty()) *section_end = i + 1;
    QStringView value;
    if (KeyMatches(line, key, &value)) return i;
  }
  return -1;
}

std::optional<QString> IniFile::ReadRaw(QStringView section, QStringView key) const {
  int end;
  const int i = FindKey(section, key, &end);
  if (i < 0) return std::nullopt;
  QStringView value;
  KeyMatches(lines_[i], key, &value);
  return value.toString();
}

std::optional<QString> IniFile::ReadString(QStringView section, QStringView key) const {
  std::optional<QString> raw = ReadRaw(section, key);
  if (!raw) return std::nullopt;
  QStringView v = TrimBlanks(*raw);
  if (v.size() >= 2 && (v.front() == u'"' || v.front() == u'\'') && v.back() == v.front()) {
    v = v.mid(1, v.size() - 2);
  }
  return v.left(kMaxValueLength).toString();
}

void IniFile::WriteString(QStringView section, QStringView key, const QString& value) {
  QString line = key.toString() + u'=' + value;
  int end;
  const int i = FindKey(section, key, &end);
  if (i >= 0) {
    lines_[i] = std::move(line);
  } else if (end >= 0) {
    lines_.insert(end, std::move(line));
  } else {
    lines_.append(u'[' + section.toString() + u']');
    lines_.append(std::move(line));
  }
}

}  // namespace brellum
