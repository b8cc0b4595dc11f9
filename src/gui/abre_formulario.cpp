#include "gui/abre_formulario.h"

namespace zelvo::gui {

ReleaseOnExit::~ReleaseOnExit() {
    if (window_) window_->deleteLater();
}

}  // namespace zelvo::gui
