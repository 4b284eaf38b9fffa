#include "app/settings/settings.h"

#include <array>

#include <QDir>
#include <QFileInfo>

#include "app/settings/ini_file.h"
#include "app/settings/setting_codecs.h"

namespace brellum {
namespace {

// The one section that every key is read from and written to.
constexpr char16_t kSection[] = u"ALL";

struct Entry {
  const char16_t* key;
  const char16_t* value;
};

// The array order is the index used by Value(int), read_ and kImageIndex. The StringGrid defaults
// are encoded option lists with row 1 as the default, and the Memo defaults carry no marker.
constexpr std::array<Entry, Settings::kCount> kTable = {{
    {u"Edit1", u"My Company, Inc"},
    {u"Edit2", u"1111 West Street"},
    {u"Edit3", u"San Diego, CA 92109"},
    {u"Edit4", u"USA"},
    {u"Edit5", u"(111) 123-7070"},
    {u"Edit6", u"(111) 123-7071"},
    {u"Edit7", u"sales@mycompany.com"},
    {u"Edit8", u"GST"},
    {u"SpinEdit1", u"7"},
    {u"Edit9", u"PST"},
    {u"SpinEdit2", u"7.5"},
    {u"RadioGroup1", u"0"},
    {u"Edit10", u"We appreciate your business!"},
    {u"Edit11", u"Your payment is overdue!"},
    {u"Memo1", u"Warranty Policy"},
    {u"Memo2", u"Returns Policy"},
    {u"CheckBox1", u"0"},
    {u"Image1", u"0,0,"},
    {u"Edit12", u"Invoice No."},
    {u"Edit13", u"Bill To"},
    {u"Edit14", u"Ship To"},
    {u"Edit15", u"Date:"},
    {u"Edit16", u"Order #:"},
    {u"Edit17", u"Sales rep:"},
    {u"Edit18", u"Terms:"},
    {u"Edit19", u"Shipped by:"},
    {u"Edit20", u"Ship date:"},
    {u"Edit21", u"Tracking #:"},
    {u"Edit22", u"Qty:"},
    {u"Edit23", u"Item ID"},
    {u"Edit24", u"Description"},
    {u"Edit26", u"Unit Price"},
    {u"Edit27", u"TOTAL"},
    {u"Edit28", u"Notes"},
    {u"Edit29", u"SubTotal"},
    {u"Edit30", u"Shipping"},
    {u"Edit33", u"TOTAL"},
    {u"Edit34", u"Invoice"},
    {u"Edit35", u"Estimate"},
    {u"Edit36", u"Receipt"},
    {u"Edit37", u"Quote"},
    {u"Edit38", u"Statement"},
    {u"Edit39", u"Purchase Order"},
    {u"Edit40", u"Credit Memo"},
    {u"Edit41", u"Bill"},
    {u"Edit42", u"Draft"},
    {u"Edit43", u"Pay Later"},
    {u"Edit44", u"Net"},
    {u"Edit45", u"Due On Receipt"},
    {u"Edit46", u"Paid by"},
    {u"Edit47", u"days"},
    {u"StringGrid1",
     u"Cash<BRL_INI_Sep.>Check<BRL_INI_Sep.>Credit Card<BRL_INI_Sep.>Visa<BRL_INI_Sep.>"
     u"Master Card<BRL_INI_Sep.>Discover<BRL_INI_Sep.>Amex<BRL_INI_Sep.>"
     u"Dinner's Club<BRL_INI_Sep.>Eurocard<BRL_INI_Sep.>Money Order<BRL_INI_Sep.>"
     u"Debit Card<BRL_INI_Sep.>Other<BRL_INI_Sep.>1<BRL_INI_Sep.>"},
    {u"StringGrid2",
     u"Regular Mail<BRL_INI_Sep.>Priority Mail<BRL_INI_Sep.>UPS<BRL_INI_Sep.>"
     u"FedEx<BRL_INI_Sep.>Air Mail<BRL_INI_Sep.>Pick Up<BRL_INI_Sep.>Truck<BRL_INI_Sep.>"
     u"1<BRL_INI_Sep.>"},
    {u"CheckBox2", u"1"},
    {u"CheckBox3", u"1"},
    {u"Edit50", u"1000"},
    {u"Edit51", u"$"},
    {u"SeSkinCheckBox1", u"0"},
    {u"SeSkinEdit1", u"2004"},
    {u"SeSkinEdit2", u"My Tax Registration"},
}};

// Must match the position of "Image1" in kTable.
constexpr int kImageIndex = 17;

// Used only when the settings file does not exist yet; it writes every key in table order.
IniFile DefaultsDocument() {
  IniFile ini;
  for (const Entry& e : kTable) ini.WriteString(kSection, e.key, QString::fromUtf16(e.value));
  return ini;
}

}  // namespace

// Built on first use from kTable, so its order and size match the table.
const QStringList& Settings::Keys() {
  static const QStringList keys = [] {
    QStringList list;
    for (const Entry& e : kTable) list.append(QString::fromUtf16(e.key));
    return list;
  }();
  return keys;
}

QString Settings::DefaultValue(int index) {
  if (index < 0 || index >= kCount) return {};
  return QString::fromUtf16(kTable[index].value);
}

// A linear scan; -1 is what makes Value and SetValue ignore an unknown key through their range
// checks.
int Settings::IndexOf(QStringView key) {
  const QStringList& keys = Keys();
  for (int i = 0; i < kCount; ++i) {
    if (keys[i].compare(key, Qt::CaseInsensitive) == 0) return i;
  }
  return -1;
}

QString Settings::FileName(const QString& data_dir) {
  return QDir(data_dir).filePath(QStringLiteral("brellum.ini"));
}

Settings::Settings() { ResetToDefaults(); }

// read_ is cleared so that bytes from an earlier file are never written back for the values now in
// memory.
void Settings::ResetToDefaults() {
  read_ = {};
  values_.clear();
  for (int i = 0; i < kCount; ++i) values_.append(DefaultValue(i));
}

QString Settings::Value(QStringView key) const { return Value(IndexOf(key)); }

QString Settings::Value(int index) const {
  if (index < 0 || index >= kCount) return {};
  return values_[index];
}

void Settings::SetValue(QStringView key, const QString& value) { SetValue(IndexOf(key), value); }

void Settings::SetValue(int index, const QString& value) {
  if (index < 0 || index >= kCount) return;
  values_[index] = value;
}

// A failed ini.Load returns false with every value at its default, because of the reset at the
// start.
bool Settings::Load(const QString& ini_path, QStringList* refused) {
  ResetToDefaults();
  // The values are already the defaults, so only the file needs writing; the result is whether
  // that write worked.
  if (!QFileInfo::exists(ini_path)) return DefaultsDocument().Save(ini_path);

  IniFile ini;
  if (!ini.Load(ini_path)) return false;
  QStringList problems;
  const bool repaired = ReadFrom(&ini, &problems);
  if (refused) {
    for (const QString& problem : problems) {
      // Each problem from ReadFrom is a fragment, made into a sentence naming the file.
      refused->append(QStringLiteral("In the settings file \"%1\", %2").arg(QDir::toNativeSeparators(ini_path), problem));
    }
  }
  // A refused logo alone causes no save, so the file keeps that value until the next Save.
  return repaired ? ini.Save(ini_path) : true;
}

bool Settings::ReadFrom(IniFile* ini, QStringList* refused) {
  ResetToDefaults();
  // A missing key gets its own default; every other value stays as the user left it.
  bool repaired = false;
  const QStringList& keys = Keys();
  for (int i = 0; i < kCount; ++i) {
    if (std::optional<IniFile::Value> value = ini->ReadValue(kSection, keys[i])) {
      values_[i] = value->text;
      read_[i] = std::move(value);
    } else {
      // The missing key is added to the document with its default, which values_ still holds after
      // the reset.
      ini->WriteString(kSection, keys[i], values_[i]);
      repaired = true;
    }
  }
  // The logo is far longer than a profile read returns, so it is taken from its line as is.
  if (std::optional<IniFile::Value> image = ini->ReadRaw(kSection, keys[kImageIndex])) {
    const QString problem = PictureValueProblem(image->text);
    if (problem.isEmpty()) {
      values_[kImageIndex] = image->text;
      read_[kImageIndex] = std::move(image);
    } else {
      // read_ is cleared as well, so the next save writes "0,0," as text instead of the refused
      // raw bytes.
      values_[kImageIndex] = DefaultValue(kImageIndex);
      read_[kImageIndex].reset();
      if (refused) {
        refused->append(QStringLiteral("the logo (%1) was not loaded: %2. Choose the logo again in Options.")
                            .arg(keys[kImageIndex], problem));
      }
    }
  }
  return repaired;
}

IniFile Settings::ToDocument() const {
  IniFile ini;
  const QStringList& keys = Keys();
  for (int i = 0; i < kCount; ++i) {
    // The original bytes are reused only while the text is unchanged; bytes that are not UTF-8
    // decode to a text that cannot encode back to them.
    if (read_[i] && read_[i]->text == values_[i]) {
      ini.WriteBytes(kSection, keys[i], read_[i]->bytes);
    } else {
      ini.WriteString(kSection, keys[i], values_[i]);
    }
  }
  return ini;
}

bool Settings::Save(const QString& ini_path) const { return ToDocument().Save(ini_path); }

// Created on the first call and kept for the rest of the run.
Settings& AppSettings() {
  static Settings settings;
  return settings;
}

}  // namespace brellum
