/*
 * Qt Test cases for the settings store and the value codecs. They cover key lookup, creating and
 * repairing the INI file, round trips through the file, how profile reads trim and cut values,
 * foreign bytes kept across saves, refusal of impossible logos, and the memo, option-list and
 * picture encodings. Each slot uses the same file in one temporary folder, and init() deletes it
 * before every slot, so no case sees another's file. The line helpers edit the file as UTF-8 text,
 * the way a user would.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include "app/settings/ini_file.h"
#include "app/settings/setting_codecs.h"
#include "app/settings/settings.h"

using brellum::IniFile;
using brellum::OptionList;
using brellum::Settings;

namespace {

// The marker as a QString, so expected values can be built by concatenation.
const QString kSep = QString::fromUtf16(brellum::kIniSeparator);

// Returns an empty list when the file cannot be opened, so a missing file shows up as failed
// comparisons.
QStringList ReadLines(const QString& path) {
  QFile f(path);
  if (!f.open(QIODevice::ReadOnly)) return {};
  QStringList lines = QString::fromUtf8(f.readAll()).split(u'\n');
  // Drops the empty part after the final newline, so the count is one per written line.
  if (!lines.isEmpty() && lines.last().isEmpty()) lines.removeLast();
  return lines;
}

void WriteLines(const QString& path, const QStringList& lines) {
  QFile f(path);
  QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
  // Every line gets a trailing newline, matching the layout that ReadLines expects.
  f.write((lines.join(u'\n') + u'\n').toUtf8());
}

// Pixels vary in all three channels; the % 256 keeps each channel in range for any size.
QImage Gradient(int w, int h) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
  return image;
}

}  // namespace

class SettingsTest : public QObject {
  Q_OBJECT

 private:
  // Created with the test object and removed with it; every slot's file lives here.
  QTemporaryDir dir_;
  QString Path() const { return Settings::FileName(dir_.path()); }

 private slots:
  // Runs before each test function, so every slot starts with no settings file.
  void init() { QFile::remove(Path()); }

  void KeyTableAndLookup() {
    QCOMPARE(Settings::Keys().size(), Settings::kCount);
    // Edit25, Edit31 and Edit32 are gaps in the table's numbering, and the empty key matches
    // nothing.
    for (const char* missing : {"Edit25", "Edit31", "Edit32", "NoSuchKey", ""}) {
      QCOMPARE(Settings::IndexOf(QString::fromLatin1(missing)), -1);
    }
    QCOMPARE(Settings::Keys().first(), QStringLiteral("Edit1"));
    QCOMPARE(Settings::Keys().at(17), QStringLiteral("Image1"));
    QCOMPARE(Settings::Keys().last(), QStringLiteral("SeSkinEdit2"));
    Settings s;
    // Lookups ignore letter case in both SetValue and Value.
    s.SetValue(u"edit51", QStringLiteral("EUR"));
    QCOMPARE(s.Value(u"EDIT51"), QStringLiteral("EUR"));
    QCOMPARE(s.Value(u"sEsKiNeDiT1"), QStringLiteral("2004"));
    QCOMPARE(s.Value(u"Edit25"), QString());
    s.SetValue(u"Edit25", QStringLiteral("x"));  // ignored, no crash
    QCOMPARE(Settings::FileName(QStringLiteral("/data")), QStringLiteral("/data/brellum.ini"));
  }

  // The stale value must vanish, because Load resets before finding that there is no file.
  void FreshFileGetsAllDefaults() {
    Settings s;
    s.SetValue(u"Edit1", QStringLiteral("stale"));
    QVERIFY(s.Load(Path()));
    const QStringList lines = ReadLines(Path());
    // One header line plus one line per key, in table order.
    QCOMPARE(lines.size(), Settings::kCount + 1);
    QCOMPARE(lines.first(), QStringLiteral("[ALL]"));
    for (int i = 0; i < Settings::kCount; ++i) {
      QCOMPARE(lines[i + 1], Settings::Keys()[i] + u'=' + Settings::DefaultValue(i));
      QCOMPARE(s.Value(i), Settings::DefaultValue(i));
    }
    const std::pair<const char16_t*, const char*> expected[] = {
        {u"Edit50", "1000"}, {u"Edit51", "$"},    {u"Edit8", "GST"},     {u"SpinEdit1", "7"},
        {u"Edit9", "PST"},   {u"SpinEdit2", "7.5"}, {u"CheckBox1", "0"}, {u"Image1", "0,0,"},
    };
    for (const auto& [key, value] : expected) QCOMPARE(s.Value(QStringView(key)), QString::fromLatin1(value));
    // The shipping list ends with its last option and the default row 1.
    QVERIFY(s.Value(u"StringGrid2").endsWith(QStringLiteral("Truck") + kSep + u'1' + kSep));
  }

  void MissingKeyGetsOnlyItsDefault() {
    Settings s;
    s.SetValue(u"Edit1", QStringLiteral("Acme Ltd"));
    s.SetValue(u"Edit50", QStringLiteral("5000"));
    s.SetValue(u"Edit51", QStringLiteral("€"));
    s.SetValue(u"Image1", brellum::EncodePicture(Gradient(4, 3)));
    QVERIFY(s.Save(Path()));
    QStringList lines = ReadLines(Path());
    // Deleting the Edit50 line makes the file lack exactly one key.
    lines.removeIf([](const QString& l) { return l.startsWith(QStringLiteral("Edit50=")); });
    WriteLines(Path(), lines);

    Settings loaded;
    QVERIFY(loaded.Load(Path()));
    QCOMPARE(loaded.Value(u"Edit50"), QStringLiteral("1000"));
    QCOMPARE(loaded.Value(u"Edit1"), QStringLiteral("Acme Ltd"));
    QCOMPARE(loaded.Value(u"Edit51"), QStringLiteral("€"));
    // The logo comes through the raw read, and a 4x3 gradient passes the logo check.
    QCOMPARE(loaded.Value(u"Image1"), s.Value(u"Image1"));
    // The repair is written back; the customised values stay in the file.
    IniFile ini;
    QVERIFY(ini.Load(Path()));
    QCOMPARE(ini.ReadString(u"ALL", u"Edit50"), std::optional<QString>(QStringLiteral("1000")));
    QCOMPARE(ini.ReadString(u"ALL", u"Edit1"), std::optional<QString>(QStringLiteral("Acme Ltd")));
  }

  void ValuesRoundTripThroughTheFile_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::newRow("memo") << "Memo1" << brellum::EncodeMemo(QStringLiteral("Line one\nLine two"));
    QTest::newRow("options")
        << "StringGrid1" << brellum::EncodeOptionList({{QStringLiteral("Cash"), QStringLiteral("Wire")}, 2});
    QTest::newRow("picture") << "Image1" << brellum::EncodePicture(Gradient(150, 100));
    QTest::newRow("unicode") << "Edit1" << QStringLiteral("Müller & Søn — 東京");
    QTest::newRow("empty") << "Edit10" << QString();
    // The value must keep everything after the first equals sign.
    QTest::newRow("equals sign") << "Edit2" << QStringLiteral("a=b=c");
  }
  void ValuesRoundTripThroughTheFile() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    Settings s;
    s.SetValue(key, value);
    // A text mentioning the logo's key must not be taken for the logo's line.
    s.SetValue(u"Edit11", QStringLiteral("Image1=1,1,255,"));
    QVERIFY(s.Save(Path()));
    Settings loaded;
    QVERIFY(loaded.Load(Path()));
    QCOMPARE(loaded.Value(key), value);
    // For the other rows the logo must still be the empty picture, not Edit11's text.
    if (key != u"Image1") QCOMPARE(loaded.Value(u"Image1"), QStringLiteral("0,0,"));
  }

  void ProfileReadRules_data() {
    QTest::addColumn<QString>("raw");
    QTest::addColumn<QString>("expected");
    // Outer blanks are trimmed, and a matching pair of quotes around the whole value is removed;
    // unbalanced, mixed or inner quotes stay. Values are cut at 2047 characters.
    QTest::newRow("blanks") << "   spaced out \t" << "spaced out";
    QTest::newRow("double quotes") << "  \" kept blanks \"  " << " kept blanks ";
    QTest::newRow("single quotes") << "'single'" << "single";
    QTest::newRow("unbalanced") << "\"open" << "\"open";
    QTest::newRow("mixed") << "\"mixed'" << "\"mixed'";
    QTest::newRow("inner quotes") << "say \"hi\"" << "say \"hi\"";
    QTest::newRow("at limit") << QString(2047, u'x') << QString(2047, u'x');
    QTest::newRow("over limit") << QString(3000, u'y') << QString(2047, u'y');
  }
  void ProfileReadRules() {
    QFETCH(QString, raw);
    QFETCH(QString, expected);
    // Saves a file of defaults, then replaces the Edit10 line with a hand-written one.
    QVERIFY(Settings().Save(Path()));
    QStringList lines = ReadLines(Path());
    const int i = lines.indexOf(QStringLiteral("Edit10=We appreciate your business!"));
    // Index 0 is the section header, so a found key line is at 1 or later.
    QVERIFY(i > 0);
    lines[i] = QStringLiteral("edit10 = ") + raw;  // key case and blanks around "=" do not matter
    WriteLines(Path(), lines);
    Settings loaded;
    QVERIFY(loaded.Load(Path()));
    QCOMPARE(loaded.Value(u"Edit10"), expected);
  }

  // A 150 x 100 logo is more than ten times the profile read's limit, so only the raw read gets it
  // whole.
  void LongLogoIsReadWhole() {
    Settings s;
    const QString logo = brellum::EncodePicture(Gradient(150, 100));
    QVERIFY(logo.size() > 10 * IniFile::kMaxValueLength);
    s.SetValue(u"Image1", logo);
    QVERIFY(s.Save(Path()));
    Settings loaded;
    QVERIFY(loaded.Load(Path()));
    QCOMPARE(loaded.Value(u"Image1"), logo);
  }

  void SaveFailureIsReported() {
    Settings s;
    // The parent folder does not exist, so the write fails and Save must say so.
    QVERIFY(!s.Save(dir_.filePath(QStringLiteral("missing/brellum.ini"))));
  }

  void IniWriterKeepsOtherSectionsAndOrder() {
    IniFile ini;
    ini.WriteString(u"ALL", u"A", QStringLiteral("1"));
    ini.WriteString(u"Other", u"A", QStringLiteral("x"));
    ini.WriteString(u"all", u"B", QStringLiteral("2"));
    ini.WriteString(u"ALL", u"a", QStringLiteral("3"));
    // Section and key names match without regard to case. A write to an existing key takes its
    // place and its new spelling ("a=3" replaces "A=1"), and the section keeps its first spelling.
    QCOMPARE(ini.Lines(), (QList<QByteArray>{"[ALL]", "a=3", "B=2", "[Other]", "A=x"}));
    QCOMPARE(ini.ReadString(u"other", u"a"), std::optional<QString>(QStringLiteral("x")));
    // A missing key and a missing section both give no value.
    QCOMPARE(ini.ReadString(u"ALL", u"C"), std::nullopt);
    QCOMPARE(ini.ReadString(u"None", u"A"), std::nullopt);
  }

  // A file edited elsewhere may hold bytes that are not UTF-8. Loading and
  // saving without a change must give back the very same file, and a change
  // to one value must leave every other value's bytes alone.
  void ForeignBytesSurviveASave_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QByteArray>("bytes");
    // Each row puts bytes that are not valid UTF-8 into one value; the rows cover plain fields,
    // marker-encoded memo and option values, and the logo.
    QTest::newRow("latin-1") << "Edit1" << QByteArray("Caf\xe9 M\xfcller");
    QTest::newRow("lone continuation") << "Edit2" << QByteArray("a\x80z");
    QTest::newRow("cut sequence") << "Edit3" << QByteArray("euro \xe2\x82");
    QTest::newRow("overlong slash") << "Edit4" << QByteArray("\xc0\xaf");
    QTest::newRow("surrogate") << "Edit5" << QByteArray("\xed\xa0\x80");
    QTest::newRow("ff fe") << "Edit51" << QByteArray("\xff\xfe");
    QTest::newRow("memo") << "Memo1" << QByteArray("Garantie \xe9<BRL_INI_Sep.>ligne 2<BRL_INI_Sep.>");
    QTest::newRow("options") << "StringGrid2" << QByteArray("Poste\xa0<BRL_INI_Sep.>UPS<BRL_INI_Sep.>1<BRL_INI_Sep.>");
    // The head still reads as 1 x 1, so the logo check accepts it and nothing is refused.
    QTest::newRow("logo") << "Image1" << QByteArray("1,1,25\xb5,");
  }
  void ForeignBytesSurviveASave() {
    QFETCH(QString, key);
    QFETCH(QByteArray, bytes);
    // A file as the program writes it, with the foreign bytes in one value
    // and valid UTF-8 in another.
    Settings plain;
    // Valid non-ASCII UTF-8 in another key, to show that it is not disturbed.
    plain.SetValue(u"Edit10", QStringLiteral("Danke schön"));
    QVERIFY(plain.Save(Path()));
    IniFile ini;
    QVERIFY(ini.Load(Path()));
    // Written as raw bytes, with no UTF-8 encoding in between.
    ini.WriteBytes(u"ALL", key, bytes);
    QVERIFY(ini.Save(Path()));
    // The exact bytes the file must have again after an unchanged load and save.
    const QByteArray original = ini.Serialize();

    Settings loaded;
    QStringList refused;
    QVERIFY(loaded.Load(Path(), &refused));
    QVERIFY2(refused.isEmpty(), qPrintable(refused.join(' ')));
    QCOMPARE(loaded.Value(key), QString::fromUtf8(bytes));
    QVERIFY(loaded.Save(Path()));
    QFile file(Path());
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), original);
    file.close();

    // Another value changed: only its line differs.
    loaded.SetValue(u"Edit11", QStringLiteral("Überfällig"));
    QVERIFY(loaded.Save(Path()));
    IniFile after;
    QVERIFY(after.Load(Path()));
    // Same number of lines; only Edit11 may differ, and it is written in UTF-8.
    QCOMPARE(after.Lines().size(), ini.Lines().size());
    for (int i = 0; i < ini.Lines().size(); ++i) {
      if (ini.Lines()[i].startsWith("Edit11=")) {
        QCOMPARE(after.Lines()[i], QString("Edit11=Überfällig").toUtf8());
      } else {
        QCOMPARE(after.Lines()[i], ini.Lines()[i]);
      }
    }
    // The value itself changed: it is written as the text shown, in UTF-8.
    loaded.SetValue(key, loaded.Value(key) + u'!');
    QVERIFY(loaded.Save(Path()));
    QVERIFY(after.Load(Path()));
    QCOMPARE(after.ReadRaw(u"ALL", key)->bytes, (QString::fromUtf8(bytes) + u'!').toUtf8());
  }

  void ReadingKeepsTheBytesOfTheValue_data() {
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("plain") << QByteArray("Edit1=a\xe9") << QByteArray("a\xe9");
    // Key case and blanks are ignored, and the quote pair is removed while the blanks inside it
    // stay.
    QTest::newRow("blanks and quotes") << QByteArray(" edit1 = \" \xe9 \"  ") << QByteArray(" \xe9 ");
    QTest::newRow("CR LF line end") << QByteArray("Edit1=\xe9\r") << QByteArray("\xe9");
    // Any carriage returns at the end of the line are dropped, not just one.
    QTest::newRow("stray CRs at the end") << QByteArray("Edit1=\xe9\r\r") << QByteArray("\xe9");
    // The limit falls inside the final two-unit character, which is dropped whole rather than
    // split.
    QTest::newRow("cut before a pair") << QByteArray("Edit1=") + QByteArray(2046, 'y') + "\xf0\x9f\x98\x80"
                                       << QByteArray(2046, 'y');
    // 3000 bytes are cut to kMaxValueLength.
    QTest::newRow("over the limit is cut") << QByteArray("Edit1=") + QByteArray(3000, 'y')
                                           << QByteArray(IniFile::kMaxValueLength, 'y');
  }
  void ReadingKeepsTheBytesOfTheValue() {
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, bytes);
    IniFile ini;
    // The section is spelled in lower case, and a line after Edit1 keeps its value from being the
    // file's last line.
    ini.Parse("[all]\n" + line + "\nEdit2=x\n");
    const std::optional<IniFile::Value> value = ini.ReadValue(u"ALL", u"Edit1");
    QVERIFY(value);
    QCOMPARE(value->bytes, bytes);
    QCOMPARE(value->text, QString::fromUtf8(bytes));
  }

  // A logo value that claims a huge picture made the program allocate it and
  // write it back as a 33 MB file; such values are refused on loading.
  void ImpossibleLogoIsRefusedOnLoading_data() {
    QTest::addColumn<QString>("value");
    // A fragment expected in the refusal sentence.
    QTest::addColumn<QString>("problem");  // "" when the value is taken
    QTest::newRow("4096 square") << "4096,4096," << "4096 x 4096 pixels";
    QTest::newRow("one too wide") << "151,1,0," << "151 x 1 pixels";
    QTest::newRow("one too tall") << "1,101,0," << "1 x 101 pixels";
    QTest::newRow("negative") << "-5,3," << "no picture's size";
    QTest::newRow("not numbers") << "wide,high," << "does not read";
    // 200000 extra characters pass the length cap, so the value is refused before parsing.
    QTest::newRow("endless") << "1,1,255," + QString(200000, u'7') << "characters long";
    QTest::newRow("largest logo") << brellum::EncodePicture(Gradient(150, 100)) << "";
    QTest::newRow("empty picture") << "0,0," << "";
    QTest::newRow("blank") << "" << "";
    // Only the head is checked, so a value with too few pixels still loads.
    QTest::newRow("short of pixels") << "2,2,255," << "";
  }
  void ImpossibleLogoIsRefusedOnLoading() {
    QFETCH(QString, value);
    QFETCH(QString, problem);
    Settings stored;
    stored.SetValue(u"Edit1", QStringLiteral("Kept Ltd"));
    // SetValue does not check values, so the impossible logo reaches the file.
    stored.SetValue(u"Image1", value);
    QVERIFY(stored.Save(Path()));

    Settings loaded;
    QStringList refused;
    QVERIFY(loaded.Load(Path(), &refused));
    // Refusing the logo leaves the other values loaded.
    QCOMPARE(loaded.Value(u"Edit1"), QStringLiteral("Kept Ltd"));
    if (problem.isEmpty()) {
      QCOMPARE(refused, QStringList());
      QCOMPARE(loaded.Value(u"Image1"), value);
      return;
    }
    QCOMPARE(refused.size(), 1);
    // The sentence must name the problem, the logo and the file.
    QVERIFY2(refused[0].contains(problem) && refused[0].contains("logo") &&
                 refused[0].contains(QDir::toNativeSeparators(Path())),
             qPrintable(refused[0]));
    QCOMPARE(loaded.Value(u"Image1"), QStringLiteral("0,0,"));
    // Loading leaves the file alone; the next save writes the empty logo.
    QVERIFY(QFileInfo(Path()).size() > value.size());
    QVERIFY(loaded.Save(Path()));
    // After a save the file holds only the empty logo and is small again.
    QVERIFY(QFileInfo(Path()).size() < 4096);
    QVERIFY(ReadLines(Path()).contains(QStringLiteral("Image1=0,0,")));
  }

  void StoredPictureIsCappedAtTheLogoSize_data() {
    QTest::addColumn<QSize>("source");
    QTest::addColumn<QSize>("stored");
    // Fitting keeps the shape: a square is limited by the height, giving 100 x 100, and 300 x 150
    // is limited by the width, giving 150 x 75.
    QTest::newRow("4096 square") << QSize(4096, 4096) << QSize(100, 100);
    QTest::newRow("wide") << QSize(300, 150) << QSize(150, 75);
    QTest::newRow("fits") << QSize(150, 100) << QSize(150, 100);
  }
  void StoredPictureIsCappedAtTheLogoSize() {
    QFETCH(QSize, source);
    QFETCH(QSize, stored);
    const QString value = brellum::EncodePicture(Gradient(source.width(), source.height()));
    QVERIFY(value.startsWith(QStringLiteral("%1,%2,").arg(stored.width()).arg(stored.height())));
    QCOMPARE(brellum::DecodePicture(value).size(), stored);
    // For each of these sizes the encoder's output passes the loader's check.
    QCOMPARE(brellum::PictureValueProblem(value), QString());
  }

  void MemoEncoding_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("stored");
    QTest::newRow("one line") << "Warranty Policy" << "Warranty Policy" + kSep;
    QTest::newRow("two lines") << "first\nsecond" << "first" + kSep + "second" + kSep;
    QTest::newRow("empty line inside") << "a\n\nb" << "a" + kSep + kSep + "b" + kSep;
    // A trailing break gives two markers; decoding removes only one final break, which restores
    // "a\n".
    QTest::newRow("trailing break") << "a\n" << "a" + kSep + kSep;
    QTest::newRow("empty") << "" << "";
  }
  void MemoEncoding() {
    QFETCH(QString, text);
    QFETCH(QString, stored);
    QCOMPARE(brellum::EncodeMemo(text), stored);
    QCOMPARE(brellum::DecodeMemo(stored), text);
  }

  void MemoDefaultWithoutMarkerIsOneLine() {
    QCOMPARE(brellum::DecodeMemo(QStringLiteral("Warranty Policy")), QStringLiteral("Warranty Policy"));
  }

  void OptionListDecoding_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<int>("default_row");
    // Indexes 51 and 52 are the StringGrid defaults, each with row 1 marked.
    QTest::newRow("default payment") << Settings::DefaultValue(51)
                                     << QStringList{"Cash", "Check", "Credit Card", "Visa", "Master Card",
                                                    "Discover", "Amex", "Dinner's Club", "Eurocard",
                                                    "Money Order", "Debit Card", "Other"}
                                     << 1;
    QTest::newRow("default shipping")
        << Settings::DefaultValue(52)
        << QStringList{"Regular Mail", "Priority Mail", "UPS", "FedEx", "Air Mail", "Pick Up", "Truck"} << 1;
    QTest::newRow("third marked") << "a" + kSep + "b" + kSep + "c" + kSep + "3" + kSep << QStringList{"a", "b", "c"}
                                  << 3;
    QTest::newRow("none marked") << "a" + kSep + "b" + kSep + "0" + kSep << QStringList{"a", "b"} << 0;
    // The number is removed even though row 9 is out of range, and the list gets no default.
    QTest::newRow("out of range") << "a" + kSep + "9" + kSep << QStringList{"a"} << 0;
    // The last part is not a number, so every part is an option.
    QTest::newRow("no number kept as option") << "a" + kSep + "b" + kSep << QStringList{"a", "b"} << 0;
    QTest::newRow("empty") << "" << QStringList{} << 0;
  }
  void OptionListDecoding() {
    QFETCH(QString, stored);
    QFETCH(QStringList, options);
    QFETCH(int, default_row);
    const OptionList list = brellum::DecodeOptionList(stored);
    QCOMPARE(list.options, options);
    QCOMPARE(list.default_row, default_row);
  }

  void OptionListEncoding() {
    QCOMPARE(brellum::EncodeOptionList({{QStringLiteral("x"), QStringLiteral("y")}, 2}),
             "x" + kSep + "y" + kSep + "2" + kSep);
    // Without a default the number is 0, so the last option is not read as a number.
    const OptionList unmarked{{QStringLiteral("x"), QStringLiteral("7")}, 0};
    // The encoder appends 0, so on decoding the 0 is taken as the number and "7" stays an option.
    QCOMPARE(brellum::DecodeOptionList(brellum::EncodeOptionList(unmarked)), unmarked);
    // The default list encodes back to exactly its stored text.
    QCOMPARE(brellum::EncodeOptionList(brellum::DecodeOptionList(Settings::DefaultValue(51))),
             Settings::DefaultValue(51));
  }

  void PictureEncoding() {
    QImage image(2, 2, QImage::Format_RGB32);
    image.setPixel(0, 0, qRgb(255, 0, 0));
    image.setPixel(1, 0, qRgb(0, 255, 0));
    image.setPixel(0, 1, qRgb(0, 0, 255));
    image.setPixel(1, 1, qRgb(1, 2, 3));
    // Red, green and blue give 255, 255·256 = 65280 and 255·65536 = 16711680; (1,2,3) gives
    // 197121.
    const QString stored = QStringLiteral("2,2,255,65280,16711680,197121,");
    QCOMPARE(brellum::EncodePicture(image), stored);
    QCOMPARE(brellum::DecodePicture(stored), image);
    QCOMPARE(brellum::EncodePicture(QImage()), QStringLiteral("0,0,"));
    QVERIFY(brellum::DecodePicture(QStringLiteral("0,0,")).isNull());
  }

  void DamagedPictureDecodesSafely_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QRgb>("last_pixel");
    // An invalid QSize means a null image is expected.
    QTest::newRow("bad number is black") << "1,2,255,oops," << QSize(1, 2) << qRgb(0, 0, 0);
    // Pixels with no number left stay black.
    QTest::newRow("too few pixels") << "2,1,255," << QSize(2, 1) << qRgb(0, 0, 0);
    QTest::newRow("garbage") << "abc" << QSize() << QRgb(0);
    QTest::newRow("negative") << "-5,3," << QSize() << QRgb(0);
    // Refused by the size check before any image is allocated.
    QTest::newRow("huge") << "100000,100000," << QSize() << QRgb(0);
    QTest::newRow("beyond a logo") << "151,1,255," << QSize() << QRgb(0);
    QTest::newRow("empty") << "" << QSize() << QRgb(0);
  }
  void DamagedPictureDecodesSafely() {
    QFETCH(QString, stored);
    QFETCH(QSize, size);
    QFETCH(QRgb, last_pixel);
    const QImage image = brellum::DecodePicture(stored);
    if (!size.isValid()) {
      QVERIFY(image.isNull());
      return;
    }
    QCOMPARE(image.size(), size);
    // Every non-null row starts with 255, which decodes to pure red.
    QCOMPARE(image.pixel(0, 0), qRgb(255, 0, 0));
    QCOMPARE(image.pixel(size.width() - 1, size.height() - 1), last_pixel);
  }
};

// Runs the slots in order without a GUI application object.
QTEST_GUILESS_MAIN(SettingsTest)
#include "settings_test.moc"
