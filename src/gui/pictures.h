// The pictures compiled into the program: command-button pictures under ":/botoes/<NAME>.png"
// and the main window's command pictures under ":/comandos/<NAME>.png", names in upper case.
#pragma once

namespace zelvo::gui {

// Makes the compiled-in pictures reachable. Safe to call any number of times.
void initPictures();

}  // namespace zelvo::gui
