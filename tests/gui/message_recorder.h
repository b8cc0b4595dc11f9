// Records the program's message boxes instead of showing them, for as long as it lives, so a
// window test can check what the user would have been told.
#pragma once

#include <QString>
#include <QStringList>
#include <vector>

#include "gui/message_box.h"

namespace zelvo::gui::testing {

struct Message {
    MessageIcon icon;
    QString text;
};

class MessageRecorder {
  public:
    MessageRecorder() {
        previous_ = setMessageSink([this](QWidget*, MessageIcon icon, const QString& text) {
            messages.push_back({icon, text});
        });
    }
    ~MessageRecorder() { setMessageSink(previous_); }
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QStringList texts() const {
        QStringList out;
        for (const Message& m : messages) out << m.text;
        return out;
    }

    std::vector<Message> messages;

  private:
    MessageSink previous_;
};

}  // namespace zelvo::gui::testing
