#pragma once

#include <functional>

#include <QString>

class QWidget;

namespace brellum {

// The main window's message and question boxes, centred on the screen.

enum class QuestionStyle { kWarning, kConfirmation };
enum class Answer { kYes, kNo };

// A plain message with an OK button.
void ShowMessageBox(QWidget* parent, const QString& text);

// A question with the buttons Yes and No; closing the box answers No.
// Enter gives `default_answer`.
Answer AskQuestion(QWidget* parent, const QString& text, QuestionStyle style,
                   Answer default_answer = Answer::kYes);

// Tests answer the boxes instead of a person. `question` is false for a plain
// message (its answer is ignored). Pass nullptr to show real boxes again.
using MessageBoxHandler = std::function<Answer(const QString& text, bool question)>;
void SetMessageBoxHandlerForTesting(MessageBoxHandler handler);

}  // namespace brellum
