// The program's look, set once for the whole application: the Tahoma 8 font the windows were
// laid out for, the program's icon on every window, and frames whose titles sit on their line.
#pragma once

#include <QIcon>

class QApplication;

namespace zelvo::gui {

// The icon of the program's windows and of its entry in the task bar.
QIcon programIcon();

void applyProgramLook(QApplication& application);

}  // namespace zelvo::gui
