/*
 * Checks that Alt+R presses whichever of two buttons sharing R should own it. The other button
 * sits on a tab page, and the cases vary the page shown and whether that button is enabled.
 */
#include "app/widgets/mnemonic_yield.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

using brellum::MnemonicYield;

class MnemonicYieldTest : public QObject {
  Q_OBJECT

 private slots:
  void theLetterGoesToTheButtonThatCanBePressed_data();
  void theLetterGoesToTheButtonThatCanBePressed();
};

void MnemonicYieldTest::theLetterGoesToTheButtonThatCanBePressed_data() {
  // Page 1 holds the other button; showing page 0 hides it.
  QTest::addColumn<int>("page");  // the page shown: the other button is on page 1
  QTest::addColumn<bool>("enabled");
  QTest::addColumn<QString>("pressed");
  QTest::newRow("other on a hidden page") << 0 << true << "owner";
  QTest::newRow("other shown") << 1 << true << "other";
  QTest::newRow("other shown but disabled") << 1 << false << "owner";
}

void MnemonicYieldTest::theLetterGoesToTheButtonThatCanBePressed() {
  QFETCH(int, page);
  QFETCH(bool, enabled);
  QFETCH(QString, pressed);
  QWidget window;
  auto* layout = new QVBoxLayout(&window);
  auto* owner = new QPushButton("&Reports", &window);
  auto* pages = new QTabWidget(&window);
  pages->addTab(new QWidget, "First");
  auto* second = new QWidget;
  auto* other = new QPushButton("Add to invento&ry", second);
  pages->addTab(second, "Second");
  layout->addWidget(owner);
  layout->addWidget(pages);
  new MnemonicYield(owner, other);
  // Shown first, then changed: the yield follows the changes.
  pages->setCurrentIndex(1 - page);
  window.show();
  QVERIFY(QTest::qWaitForWindowActive(&window));
  pages->setCurrentIndex(page);
  other->setEnabled(enabled);

  QSignalSpy owner_pressed(owner, &QPushButton::pressed);
  QSignalSpy other_pressed(other, &QPushButton::pressed);
  // Sent to the window, so that the shortcut system routes the letter to the button that holds it.
  QTest::keyClick(&window, Qt::Key_R, Qt::AltModifier);
  QCOMPARE(owner_pressed.count(), pressed == "owner" ? 1 : 0);
  QCOMPARE(other_pressed.count(), pressed == "other" ? 1 : 0);
  // Clearing the shortcut must not change the text, so the underline remains.
  QCOMPARE(owner->text(), QString("&Reports"));  // still underlined
}

QTEST_MAIN(MnemonicYieldTest)
#include "mnemonic_yield_test.moc"
