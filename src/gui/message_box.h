// Plain message boxes with an OK button, the only way the windows talk to the user besides
// their own widgets. Tests swap the boxes for a recorder so that no box ever blocks a test run.
#pragma once

#include <QString>
#include <functional>

class QWidget;

namespace zelvo::gui {

enum class MessageIcon { Information, Warning, Error };

// Receives every message the windows show: the window it belongs to (may be null), the icon,
// and the text exactly as the program composed it.
using MessageSink = std::function<void(QWidget* parent, MessageIcon icon, const QString& text)>;

// Shows `text` in a modal message box with `icon` and an OK button, or hands it to the sink set
// with setMessageSink.
void showMessage(QWidget* parent, MessageIcon icon, const QString& text);

// Routes every later message to `sink` instead of a message box; an empty sink brings the boxes
// back. Returns the sink that was in place, so a caller can put it back.
MessageSink setMessageSink(MessageSink sink);

// The title of every message box: the program's name.
QString messageTitle();

}  // namespace zelvo::gui
