#include "gui/pictures.h"

#include <QtCore/qglobal.h>

#include <mutex>

// The resource registration must be named at global scope, and a static library needs it
// called explicitly or the linker drops the pictures.
static void registerPictures() {
    Q_INIT_RESOURCE(zelvo_pictures);
}

namespace zelvo::gui {

void initPictures() {
    static std::once_flag once;
    std::call_once(once, registerPictures);
}

}  // namespace zelvo::gui
