/*
 * Checks Money and ComputeLine with Qt Test's data-driven slots: each *_data slot fills a table,
 * and its twin fetches one row at a time and compares. Text enters through Parse and stored
 * doubles through FromDouble. Results come back as ToText2 or ToPlainText strings or as raw units,
 * so the rounding and range rules are pinned at both entry points. Line amounts are fed as
 * doubles, as a table would keep them, and compared as four two-decimal texts.
 */
#include "app/money/money.h"

#include <QTest>

using brellum::Money;

class MoneyTest : public QObject {
  Q_OBJECT

 private slots:
  void parse_data();
  void parse();
  void fromStoredDouble_data();
  void fromStoredDouble();
  void sumsAreExact();
  void rates_data();
  void rates();
  void lineAmounts_data();
  void lineAmounts();
  void linesTooLargeAreRefused();
  void plainText();
};

void MoneyTest::parse_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("ok");
  QTest::addColumn<QString>("two_decimals");
  QTest::newRow("whole") << "12" << true << "12.00";
  QTest::newRow("one decimal") << "19.5" << true << "19.50";
  QTest::newRow("point first") << ".5" << true << "0.50";
  QTest::newRow("point last") << "+7." << true << "7.00";
  QTest::newRow("negative") << "-0.1" << true << "-0.10";
  QTest::newRow("half cent rounds away from zero") << "0.125" << true << "0.13";
  QTest::newRow("negative half cent") << "-0.125" << true << "-0.13";
  // Five decimals: the dropped fifth digit 5 rounds 1.0000 up to 10001 units. ToText2 then divides
  // by 100 with remainder 1, so the text stays 1.00.
  QTest::newRow("fifth decimal rounds the fourth") << "1.00005" << true << "1.00";
  QTest::newRow("leading zeros") << "0007.25" << true << "7.25";
  QTest::newRow("ten integer digits") << "9999999999.99" << true << "9999999999.99";
  QTest::newRow("eleven integer digits") << "10000000000" << false << "";
  // Rounding the fifth decimal gives 99999999999999 + 1 = 10^14 units, exactly the exclusive
  // limit, so the value is refused although the text has only ten integer digits.
  QTest::newRow("rounding past ten digits") << "9999999999.99995" << false << "";
  QTest::newRow("nan") << "nan" << false << "";
  QTest::newRow("inf") << "inf" << false << "";
  // Parse takes no exponent: after the digit 1 the e stops the scan, the text is not read to its
  // end, and it fails before any size check.
  QTest::newRow("exponent") << "1e400" << false << "";
  QTest::newRow("empty") << "" << false << "";
  QTest::newRow("point alone") << "." << false << "";
  QTest::newRow("two points") << "1.2.3" << false << "";
  QTest::newRow("comma") << "1,5" << false << "";
  QTest::newRow("blank inside") << "1 5" << false << "";
}

void MoneyTest::parse() {
  QFETCH(QString, text);
  QFETCH(bool, ok);
  QFETCH(QString, two_decimals);
  const std::optional<Money> value = Money::Parse(text.toStdString());
  QCOMPARE(value.has_value(), ok);
  if (ok) QCOMPARE(QString::fromStdString(value->ToText2()), two_decimals);
}

void MoneyTest::fromStoredDouble_data() {
  QTest::addColumn<double>("stored");
  QTest::addColumn<qint64>("units");
  QTest::addColumn<QString>("two_decimals");
  // Doubles that lie just below or above their decimal come back as that decimal.
  QTest::newRow("0.1") << 0.1 << qint64(1000) << "0.10";
  QTest::newRow("19.99") << 19.99 << qint64(199900) << "19.99";
  QTest::newRow("1.15") << 1.15 << qint64(11500) << "1.15";
  // The shortest text of this double is 2.675, which gives 26750 units; ToText2 then rounds the
  // half cent away from zero to 2.68.
  QTest::newRow("2.675 shows 2.68") << 2.675 << qint64(26750) << "2.68";
  // This sum prints as 0.30000000000000004; the first digit past the fourth decimal is 0, so
  // nothing rounds up and 3000 units remain.
  QTest::newRow("0.1 + 0.2") << (0.1 + 0.2) << qint64(3000) << "0.30";
  QTest::newRow("negative") << -1234.5 << qint64(-12345000) << "-1234.50";
  // 1e-9 prints with an exponent; bringing it to units would drop five digits from a single one,
  // so it reads as zero.
  QTest::newRow("tiny") << 1e-9 << qint64(0) << "0.00";
  QTest::newRow("large") << 1234567890.12 << qint64(12345678901200) << "1234567890.12";
}

void MoneyTest::fromStoredDouble() {
  QFETCH(double, stored);
  QFETCH(qint64, units);
  QFETCH(QString, two_decimals);
  const std::optional<Money> value = Money::FromDouble(stored);
  QVERIFY(value.has_value());
  QCOMPARE(value->Units(), units);
  QCOMPARE(QString::fromStdString(value->ToText2()), two_decimals);
  // And back: the double kept in a table is the one the decimal reads as.
  QCOMPARE(Money::FromDouble(value->ToDouble())->Units(), units);
}

void MoneyTest::sumsAreExact() {
  Money sum;
  // A thousand additions of 1000 units give exactly 1000000 units, which is FromInt(100).
  for (int i = 0; i < 1000; ++i) sum += *Money::Parse("0.1");
  QCOMPARE(QString::fromStdString(sum.ToText2()), QString("100.00"));
  QCOMPARE(sum, Money::FromInt(100));
  // 59.967 is 599670 units; integer division by 100 and back gives 599600, which is 5996 cents.
  QCOMPARE(Money::Parse("59.967")->TruncatedToCents(), Money::FromCents(5996));
  // -599650 units leaves remainder -50 on division by 100, a half cent, so the quotient -5996
  // moves away from zero to -5997.
  QCOMPARE(Money::Parse("-59.965")->RoundedToCents(), Money::FromCents(-5997));
  QVERIFY(!Money::FromDouble(std::numeric_limits<double>::quiet_NaN()));
  QVERIFY(!Money::FromDouble(std::numeric_limits<double>::infinity()));
  // 1e300 prints as 1e+300; a shift of 304 places passes the 18-digit check, so it is refused.
  QVERIFY(!Money::FromDouble(1e300));
}

void MoneyTest::rates_data() {
  QTest::addColumn<QString>("text");
  QTest::addColumn<bool>("valid");
  QTest::newRow("zero") << "0" << true;
  QTest::newRow("hundred") << "100" << true;
  QTest::newRow("7.5") << "7.5" << true;
  QTest::newRow("just over") << "100.01" << false;
  QTest::newRow("250") << "250" << false;
  QTest::newRow("negative") << "-0.01" << false;
}

void MoneyTest::rates() {
  QFETCH(QString, text);
  QFETCH(bool, valid);
  // Every row's text must parse, because the result is dereferenced without a check.
  QCOMPARE(brellum::IsValidRate(*Money::Parse(text.toStdString())), valid);
}

void MoneyTest::lineAmounts_data() {
  // Prices, quantities and rates as a table keeps them (doubles); the amounts
  // in cents as net, tax1, tax2, total.
  QTest::addColumn<double>("price");
  QTest::addColumn<double>("quantity");
  QTest::addColumn<double>("rate1");
  QTest::addColumn<double>("rate2");
  QTest::addColumn<int>("levels");
  QTest::addColumn<int>("mode");
  QTest::addColumn<QString>("expected");

  QTest::newRow("2 x 10, mode 0") << 10.0 << 2.0 << 7.0 << 7.5 << 2 << 0 << "20.00 1.40 1.50 22.90";
  // Mode 1 takes the second tax on net plus first tax: 21.40 × 7.5 % = 1.605, cut to 1.60, against
  // 1.50 on the net alone in mode 0.
  QTest::newRow("2 x 10, mode 1") << 10.0 << 2.0 << 7.0 << 7.5 << 2 << 1 << "20.00 1.40 1.60 23.00";
  QTest::newRow("3 x 19.99 bills every cent") << 19.99 << 3.0 << 0.0 << 0.0 << 2 << 0 << "59.97 0.00 0.00 59.97";
  QTest::newRow("1 x 1.15") << 1.15 << 1.0 << 0.0 << 0.0 << 2 << 0 << "1.15 0.00 0.00 1.15";
  QTest::newRow("3 x 0.35") << 0.35 << 3.0 << 0.0 << 0.0 << 2 << 0 << "1.05 0.00 0.00 1.05";
  QTest::newRow("1 x 0.29") << 0.29 << 1.0 << 0.0 << 0.0 << 2 << 0 << "0.29 0.00 0.00 0.29";
  QTest::newRow("10 % of 2.30") << 2.30 << 1.0 << 10.0 << 0.0 << 2 << 0 << "2.30 0.23 0.00 2.53";
  // 9.99 × 7 % = 0.6993 and 9.99 × 7.5 % = 0.74925 are cut to 0.69 and 0.74, not rounded to 0.70
  // and 0.75.
  QTest::newRow("taxes are cut, not rounded") << 9.99 << 1.0 << 7.0 << 7.5 << 2 << 0 << "9.99 0.69 0.74 11.42";
  QTest::newRow("net is cut below the cent") << 0.333 << 3.0 << 0.0 << 0.0 << 2 << 0 << "0.99 0.00 0.00 0.99";
  // 12.5 × 0.75 = 9.375 is cut to 9.37, and the tax is taken on that cut net: 9.37 × 19 % =
  // 1.7803, so 1.78.
  QTest::newRow("fractional quantity") << 12.5 << 0.75 << 19.0 << 0.0 << 1 << 0 << "9.37 1.78 0.00 11.15";
  QTest::newRow("one level: no second tax") << 10.0 << 2.0 << 7.0 << 7.5 << 1 << 0 << "20.00 1.40 0.00 21.40";
  QTest::newRow("one level, mode 1") << 10.0 << 2.0 << 7.0 << 7.5 << 1 << 1 << "20.00 1.40 0.00 21.40";
  QTest::newRow("no levels") << 10.0 << 2.0 << 7.0 << 7.5 << 0 << 1 << "20.00 0.00 0.00 20.00";
  QTest::newRow("second tax set to 0") << 19.99 << 2.0 << 5.0 << 0.0 << 2 << 1 << "39.98 1.99 0.00 41.97";
  QTest::newRow("rate 100") << 3.33 << 1.0 << 100.0 << 100.0 << 2 << 1 << "3.33 3.33 6.66 13.32";
  // Negatives are cut toward zero too: -59.97 × 7 % = -4.1979 becomes -4.19, not -4.20.
  QTest::newRow("credit line") << 19.99 << -3.0 << 7.0 << 0.0 << 2 << 0 << "-59.97 -4.19 0.00 -64.16";
  QTest::newRow("largest price") << 9999999999.99 << 1.0 << 0.0 << 0.0 << 2 << 0
                                 << "9999999999.99 0.00 0.00 9999999999.99";
}

void MoneyTest::lineAmounts() {
  QFETCH(double, price);
  QFETCH(double, quantity);
  QFETCH(double, rate1);
  QFETCH(double, rate2);
  QFETCH(int, levels);
  QFETCH(int, mode);
  QFETCH(QString, expected);
  auto read = [](double stored) { return *Money::FromDouble(stored); };
  const std::optional<brellum::LineAmounts> line =
      brellum::ComputeLine(read(price), read(quantity), read(rate1), read(rate2), {levels, mode});
  QVERIFY(line);
  const QString got = QString::fromStdString(line->net.ToText2() + " " + line->tax1.ToText2() + " " +
                                             line->tax2.ToText2() + " " + line->total.ToText2());
  QCOMPARE(got, expected);
  // The total must be the exact sum of the three parts, with no rounding of its own.
  QCOMPARE(line->total, line->net + line->tax1 + line->tax2);
}

void MoneyTest::linesTooLargeAreRefused() {
  const Money big = *Money::Parse("9999999999.99");
  // Twice this price is 1999999999998 cents, past the limit of 10^12 cents, so the net itself is
  // refused.
  QVERIFY(!brellum::ComputeLine(big, Money::FromInt(2), Money(), Money(), {2, 0}));
  // Net and tax each fit at 5000000000.00, but the total of 10000000000.00 reaches 10^14 units,
  // and the FromDouble round trip in ComputeLine refuses it.
  QVERIFY(!brellum::ComputeLine(*Money::Parse("5000000000"), Money::FromInt(1), Money::FromInt(100), Money(),
                                {2, 0}));  // the tax pushes the total past ten digits
  QVERIFY(!brellum::ComputeLine(big, big, Money(), Money(), {0, 0}));  // beyond 64 bits as well
  // One cent less keeps the total at 9999999999.98, inside the range.
  QVERIFY(brellum::ComputeLine(*Money::Parse("4999999999.99"), Money::FromInt(1), Money::FromInt(100), Money(),
                               {2, 0}));
  // The sums of a few lines, shown with two decimals.
  Money total = brellum::ComputeLine(*Money::FromDouble(0.1), Money::FromInt(1), Money(), Money(), {})->total;
  // The two lines total exactly 10 and 20 cents, so the sum shows 0.30.
  total += brellum::ComputeLine(*Money::FromDouble(0.2), Money::FromInt(1), Money(), Money(), {})->total;
  QCOMPARE(QString::fromStdString(total.ToText2()), QString("0.30"));
  total = Money::FromInt(10) + *Money::Parse("2.5");
  QCOMPARE(QString::fromStdString(total.ToText2()), QString("12.50"));
}

void MoneyTest::plainText() {
  // None of these texts has a trailing zero in its fraction, so ToPlainText must return each
  // unchanged. For example, -0.0005 is -5 units, whose fraction 5 is padded to 0005.
  for (const char* text : {"1", "2.5", "0.125", "-3", "-0.0005", "1234567890.1234"}) {
    QCOMPARE(QString::fromStdString(Money::Parse(text)->ToPlainText()), QString(text));
  }
  // Trailing zeros of the fraction are dropped, so 2.50 comes back as 2.5.
  QCOMPARE(QString::fromStdString(Money::Parse("2.50")->ToPlainText()), QString("2.5"));
}

QTEST_APPLESS_MAIN(MoneyTest)
#include "money_test.moc"
