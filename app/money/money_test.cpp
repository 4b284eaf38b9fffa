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
  QTest::newRow("fifth decimal rounds the fourth") << "1.00005" << true << "1.00";
  QTest::newRow("leading zeros") << "0007.25" << true << "7.25";
  QTest::newRow("ten integer digits") << "9999999999.99" << true << "9999999999.99";
  QTest::newRow("eleven integer digits") << "10000000000" << false << "";
  QTest::newRow("rounding past ten digits") << "9999999999.99995" << false << "";
  QTest::newRow("nan") << "nan" << false << "";
  QTest::newRow("inf") << "inf" << false << "";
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
  QTest::newRow("2.675 shows 2.68") << 2.675 << qint64(26750) << "2.68";
  QTest::newRow("0.1 + 0.2") << (0.1 + 0.2) << qint64(3000) << "0.30";
  QTest::newRow("negative") << -1234.5 << qint64(-12345000) << "-1234.50";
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
  for (int i = 0; i < 1000; ++i) sum += *Money::Parse("0.1");
  QCOMPARE(QString::fromStdString(sum.ToText2()), QString("100.00"));
  QCOMPARE(sum, Money::FromInt(100));
  QCOMPARE(Money::Parse("59.967")->TruncatedToCents(), Money::FromCents(5996));
  QCOMPARE(Money::Parse("-59.965")->RoundedToCents(), Money::FromCents(-5997));
  QVERIFY(!Money::FromDouble(std::numeric_limits<double>::quiet_NaN()));
  QVERIFY(!Money::FromDouble(std::numeric_limits<double>::infinity()));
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
  QCOMPARE(brellum::IsValidRate(*Money::Parse(text.toStdString())), valid);
}

QTEST_APPLESS_MAIN(MoneyTest)
#include "money_test.moc"
