#include "app/settings/ini_file.h"

#include <QFile>
#include <QSaveFile>

namespace brellum {
namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

QByteArrayView TrimBlanks(QByteArrayView s) {
  qsizetype begin = 0;
  qsizetype end = s.size();
  while (begin < end && IsBlank(s[begin])) ++begin;
  while (end > begin && IsBlank(s[end - 1])) --end;
  return s.sliced(begin, end - begin);
}

// Names compare byte for byte, letters without regard to case (the
// program's section and key names are plain ASCII).
bool SameName(QByteArrayView name, QByteArrayView wanted) {
  return name.size() == wanted.size() && name.compare(wanted, Qt::CaseInsensitive) == 0;
}

// The section name when the line is a section header.
std::optional<QByteArrayView> SectionName(QByteArrayView line) {
  QByteArrayView t = TrimBlanks(line);
  if (!t.startsWith('[')) return std::nullopt;
  qsizetype close = t.indexOf(']');
  if (close < 0) close = t.size();
  return TrimBlanks(t.sliced(1, close - 1));
}

bool KeyMatches(QByteArrayView line, QByteArrayView key, QByteArrayView* value) {
  const qsizetype eq = line.indexOf('=');
  if (eq < 0) return false;
  if (!SameName(TrimBlanks(line.first(eq)), key)) return false;
  *value = line.sliced(eq + 1);
  return true;
}

}  // namespace

bool IniFile::Load(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QByteArray data = file.readAll();
  if (file.error() != QFileDevice::NoError) return false;
  Parse(data);
  return true;
}

void IniFile::Parse(const QByteArray& data) {
  lines_ = data.split('\n');
  // Every CR before the LF belongs to the line end: a value never ends in
  // one, so what is written back reads back the same.
  for (QByteArray& line : lines_) {
    while (line.endsWith('\r')) line.chop(1);
  }
  // A final line break leaves no line behind it.
  if (!lines_.isEmpty() && lines_.last().isEmpty()) lines_.removeLast();
}

QByteArray IniFile::Serialize() const {
  QByteArray data;
  qsizetype size = 0;
  for (const QByteArray& line : lines_) size += line.size() + 1;
  data.reserve(size);
  for (const QByteArray& line : lines_) {
    data += line;
    data += '\n';
  }
  return data;
}

bool IniFile::Save(const QString& path) const {
  QSaveFile file(path);
  if (!file.open(QIODevice::WriteOnly)) return false;
  const QByteArray data = Serialize();
  if (file.write(data) != data.size()) {
    file.cancelWriting();
    return false;
  }
  return file.commit();
}

int IniFile::FindKey(QStringView section_name, QStringView key_name, int* section_end) const {
  const QByteArray section = section_name.toUtf8();
  const QByteArray key = key_name.toUtf8();
  *section_end = -1;
  bool inside = false;
  for (int i = 0; i < lines_.size(); ++i) {
    const QByteArray& line = lines_[i];
    if (auto name = SectionName(line)) {
      // Only the first section of that name counts, like the profile routines.
      if (inside) return -1;
      inside = SameName(*name, section);
      if (inside) *section_end = i + 1;
      continue;
    }
    if (!inside) continue;
    if (!TrimBlanks(line).isEmpty()) *section_end = i + 1;
    QByteArrayView value;
    if (KeyMatches(line, key, &value)) return i;
  }
  return -1;
}

std::optional<IniFile::Value> IniFile::ReadRaw(QStringView section, QStringView key) const {
  int end;
  const int i = FindKey(section, key, &end);
  if (i < 0) return std::nullopt;
  QByteArrayView value;
  KeyMatches(lines_[i], key.toUtf8(), &value);
  return Value{QString::fromUtf8(value), value.toByteArray()};
}

std::optional<IniFile::Value> IniFile::ReadValue(QStringView section, QStringView key) const {
  int end;
  const int i = FindKey(section, key, &end);
  if (i < 0) return std::nullopt;
  QByteArrayView v;
  KeyMatches(lines_[i], key.toUtf8(), &v);
  v = TrimBlanks(v);
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    v = v.sliced(1, v.size() - 2);
  }
  Value value{QString::fromUtf8(v), v.toByteArray()};
  if (value.text.size() > kMaxValueLength) {
    // A cut value is no longer what the file holds; it is written back as cut.
    // Never between the two halves of a character outside the BMP.
    qsizetype cut = kMaxValueLength;
    if (value.text[cut - 1].isHighSurrogate()) --cut;
    value.text.truncate(cut);
    value.bytes = value.text.toUtf8();
  }
  return value;
}

std::optional<QString> IniFile::ReadString(QStringView section, QStringView key) const {
  std::optional<Value> value = ReadValue(section, key);
  if (!value) return std::nullopt;
  return std::move(value->text);
}

void IniFile::WriteString(QStringView section, QStringView key, const QString& value) {
  WriteBytes(section, key, value.toUtf8());
}

void IniFile::WriteBytes(QStringView section, QStringView key, const QByteArray& value) {
  QByteArray line = key.toUtf8() + '=' + value;
  int end;
  const int i = FindKey(section, key, &end);
  if (i >= 0) {
    lines_[i] = std::move(line);
  } else if (end >= 0) {
    lines_.insert(end, std::move(line));
  } else {
    lines_.append('[' + section.toUtf8() + ']');
    lines_.append(std::move(line));
  }
}

}  // namespace brellum
