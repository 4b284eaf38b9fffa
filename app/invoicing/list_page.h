#pragma once

#include <vector>

#include <QList>
#include <QString>
#include <QWidget>

class QPushButton;
class QSplitter;
class QHBoxLayout;

namespace brellum {

class LinkLabel;

// One filter label: its caption and the hint shown in the status bar.
struct FilterLabelSpec {
  QString caption;
  QString hint;
};

// "A" to "Z" and "ALL" for a list of `noun` ("customers ", "items ").
QList<FilterLabelSpec> LetterFilterSpecs(const QString& noun);
// "Jan" to "Dec" and "ALL" for the invoices.
QList<FilterLabelSpec> MonthFilterSpecs();

// The frame shared by the three tabs: a strip at the top with the filter
// labels at the left and the command buttons at the right, and below it the
// list grid at the left and the editor at the right with a splitter between.
// The New, Save and Delete buttons live here once: F5, F2 and F9 press them
// on the shown tab (HandleFunctionKey), and they run the page's New(),
// Save() and Delete().
class ListPage : public QWidget {
  Q_OBJECT

 public:
  static constexpr int kStripHeight = 40;
  static constexpr QSize kButtonSize{75, 25};

  explicit ListPage(const char* name, QWidget* parent = nullptr);

  // Adds a command button at the right end of the strip.
  QPushButton* AddButton(const char* name, const QString& caption, const QString& hint);
  // The three commands with their captions "Ne&w F5", "&Save F2", "&Delete F9".
  struct CommandHints {
    const char* new_name;
    QString new_hint;
    const char* save_name;
    QString save_hint;
    const char* delete_name;
    QString delete_hint;
  };
  void AddCommandButtons(const CommandHints& hints);
  // The same commands under other captions (a list inside a tab).
  void AddCommandButtons(const CommandHints& hints, const QString& new_caption, const QString& save_caption,
                         const QString& delete_caption);
  QPushButton* NewButton() const { return new_button_; }
  QPushButton* SaveButton() const { return save_button_; }
  QPushButton* DeleteButton() const { return delete_button_; }

  // F2, F5 or F9 without modifiers: moves the focus to the enabled button and
  // presses it. True when the key was used.
  bool HandleFunctionKey(int key);
  void SetContent(QWidget* grid, QWidget* editor, int grid_width);

  // Replaces the filter labels: one row at top 10 from left 10, each next
  // label `gap` pixels after the previous caption's width in the window font.
  // Labels are blue, underlined, size 13; "ALL" is bold. Hints only show in
  // the status bar.
  void CreateFilterLabels(const QList<FilterLabelSpec>& specs, int gap);

  const std::vector<LinkLabel*>& FilterLabels() const { return filter_labels_; }
  QSplitter* Splitter() const { return splitter_; }


  // Marks the label of the filter in force maroon, the others blue.
  void SetActiveFilter(const QString& caption);

  static const QColor kFilterColor;
  static const QColor kFilterHoverColor;
  static const QColor kFilterActiveColor;

 signals:
  // A filter label was pressed (mouse, or Space/Enter when it has the focus).
  void filterPressed(const QString& caption);
  // A message for the status bar: green, or red when `error`.
  void statusMessage(const QString& text, bool error);
  void statusCleared();

 protected:
  // A page without the strip and the splitter: its owner lays it out, and
  // the buttons are placed by the page itself.
  struct Bare {};
  ListPage(const char* name, Bare, QWidget* parent = nullptr);

  virtual void New() {}
  virtual void Save() {}
  virtual void Delete() {}
  // The page's controls after the strip, in the order they sit on screen;
  // Tab follows the labels, the buttons and then these.
  virtual QList<QWidget*> TabChain() const { return {}; }
  void ApplyTabOrder();

 private:
  QPushButton* new_button_ = nullptr;
  QPushButton* save_button_ = nullptr;
  QPushButton* delete_button_ = nullptr;
  QList<QPushButton*> buttons_;
  QWidget* filter_area_ = nullptr;
  QHBoxLayout* button_row_ = nullptr;
  QSplitter* splitter_ = nullptr;
  std::vector<LinkLabel*> filter_labels_;
};

}  // namespace brellum
