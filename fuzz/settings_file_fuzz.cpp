// libFuzzer target: a settings file (brellum.ini) as read at start-up and
// written by Options. Whatever the bytes, reading must not crash, the logo
// must stay within the logo size, and a file the program wrote must read
// back to the same values: no key missing, nothing refused, and every value
// whose bytes the profile rules leave alone (no blanks or CR at its ends, no
// enclosing quotes) read back with the same text and the same bytes.

#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include <QByteArray>
#include <QImage>
#include <QStringList>

#include "app/settings/image_resample.h"
#include "app/settings/ini_file.h"
#include "app/settings/setting_codecs.h"
#include "app/settings/settings.h"

namespace {

using brellum::IniFile;
using brellum::Settings;

void Check(bool ok) {
  if (!ok) std::abort();
}

bool ProfileLeavesAlone(const QByteArray& bytes) {
  if (bytes.isEmpty()) return true;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r'; };
  if (blank(bytes.front()) || blank(bytes.back())) return false;
  const bool quoted = bytes.size() >= 2 && (bytes.front() == '"' || bytes.front() == '\'') &&
                      bytes.back() == bytes.front();
  return !quoted;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  IniFile ini;
  ini.Parse(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
  Settings first;
  QStringList refused;
  first.ReadFrom(&ini, &refused);
  Check(refused.size() <= 1);
  const QImage logo = brellum::DecodePicture(first.Value(u"Image1"));
  Check(logo.width() <= brellum::kMaxLogoSize.width() && logo.height() <= brellum::kMaxLogoSize.height());

  const QByteArray saved = first.ToDocument().Serialize();
  IniFile written;
  written.Parse(saved);
  Settings second;
  QStringList refused_again;
  Check(!second.ReadFrom(&written, &refused_again));
  Check(refused_again.isEmpty());

  // Every value the profile rules leave alone comes back as it was read,
  // and the next save writes the very same bytes for it.
  const QByteArray saved_again = second.ToDocument().Serialize();
  IniFile again;
  again.Parse(saved_again);
  for (const QString& key : Settings::Keys()) {
    const auto line = written.ReadRaw(u"ALL", key);
    const auto line_again = again.ReadRaw(u"ALL", key);
    Check(line && line_again);
    if (key != u"Image1" && !ProfileLeavesAlone(line->bytes)) continue;
    Check(second.Value(key) == first.Value(key));
    Check(line_again->bytes == line->bytes);
  }
  return 0;
}
