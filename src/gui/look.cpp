#include "gui/look.h"

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QFontDatabase>

#include "gui/pictures.h"

namespace zelvo::gui {

QIcon programIcon() {
    initPictures();
    return QIcon(QStringLiteral(":/aplicacao/ZELVO.png"));
}

void applyProgramLook(QApplication& application) {
    // Wine's font package ships Tahoma without registering it with the system, so it is loaded
    // from there when present.
    for (const char* file :
         {"/usr/share/wine/fonts/tahoma.ttf", "/usr/share/wine/fonts/tahomabd.ttf"}) {
        if (QFile::exists(QString::fromLatin1(file))) {
            QFontDatabase::addApplicationFont(QString::fromLatin1(file));
        }
    }
    QFont font(QStringLiteral("Tahoma"));
    font.setPixelSize(11);
    QApplication::setFont(font);
    QApplication::setWindowIcon(programIcon());
    // A frame's title is drawn on its top line, as the classic group boxes are, instead of
    // floating above it.
    application.setStyleSheet(QStringLiteral(
        "QGroupBox { border: 1px solid #a9a9a9; border-radius: 3px; margin-top: 7px;"
        "  padding-top: 4px; }"
        "QGroupBox::title { subcontrol-origin: margin; subcontrol-position: top left;"
        "  left: 8px; top: 0px; padding: 0px 3px; }"));
}

}  // namespace zelvo::gui
