#pragma once

#include <QString>

#include <functional>

// A modal message to the operator. Tests replace the handler to record messages instead of showing
// them (a test handler may pump events to stand in for the box's own event loop).
void ShowMessage(const QString& text);

// The same message shown once the current event has been handled: for paths that must not wait for the
// operator (the record path answers the instrument while the box is open). A text already waiting or
// on screen is not queued again.
void ShowMessageLater(const QString& text);

// Whether an operator can see a box: false on the screenless platforms (offscreen, minimal), where a
// box would wait for ever for a click that never comes.
bool OperatorCanSeeBoxes();

using MessageHandler = std::function<void(const QString& text)>;
// Installs a handler (an empty one restores the modal box) and returns the previous one.
MessageHandler SetMessageHandler(MessageHandler handler);

// A modal yes/no question to the operator ("Да" / "Нет"); true for yes. Tests install a handler that
// answers instead of a box.
bool AskQuestion(const QString& text);

using QuestionHandler = std::function<bool(const QString& text)>;
QuestionHandler SetQuestionHandler(QuestionHandler handler);
