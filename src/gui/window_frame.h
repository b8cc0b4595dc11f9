// The frame every window of the program has: a fixed single border with only the close box,
// a fixed client size and the Tahoma 11-pixel font the layouts were drawn for.
#pragma once

#include <QSize>
#include <Qt>

class QWidget;

namespace zelvo::gui {

// `kind` is Qt::Window for the main window and Qt::Dialog for the others.
void setFixedFrame(QWidget* window, Qt::WindowType kind, QSize client);

}  // namespace zelvo::gui
