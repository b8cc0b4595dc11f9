#include "gui/message_box.h"

#include <QMessageBox>

namespace zelvo::gui {

namespace {

MessageSink& currentSink() {
    static MessageSink sink;
    return sink;
}

}  // namespace

QString messageTitle() {
    return QStringLiteral("ZELVO Sincronismo");
}

void showMessage(QWidget* parent, MessageIcon icon, const QString& text) {
    if (const MessageSink& sink = currentSink()) {
        sink(parent, icon, text);
        return;
    }
    // Some texts break their line with a lone carriage return, which a Qt label would not
    // show as a break.
    QString shown = text;
    shown.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    shown.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    QMessageBox::Icon boxIcon = QMessageBox::Information;
    if (icon == MessageIcon::Warning) boxIcon = QMessageBox::Warning;
    if (icon == MessageIcon::Error) boxIcon = QMessageBox::Critical;
    QMessageBox box(boxIcon, messageTitle(), shown, QMessageBox::Ok, parent);
    box.exec();
}

MessageSink setMessageSink(MessageSink sink) {
    MessageSink previous = std::move(currentSink());
    currentSink() = std::move(sink);
    return previous;
}

}  // namespace zelvo::gui
