#include "gui/window_frame.h"

#include <QFont>
#include <QWidget>

namespace zelvo::gui {

void setFixedFrame(QWidget* window, Qt::WindowType kind, QSize client) {
    window->setWindowFlags(kind | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    window->setFixedSize(client);
    QFont tahoma(QStringLiteral("Tahoma"));
    tahoma.setPixelSize(11);
    window->setFont(tahoma);
}

}  // namespace zelvo::gui
