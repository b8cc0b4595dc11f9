// AbreFormulario: how every command of the main window opens its window.
#pragma once

#include <QAction>
#include <QDialog>
#include <QPointer>
#include <type_traits>
#include <utility>

#include "gui/key_preview.h"

namespace zelvo::gui {

// Destroys a modal window once its pending events are handled, however its display ended.
class ReleaseOnExit {
  public:
    explicit ReleaseOnExit(QWidget* window) : window_(window) {}
    ~ReleaseOnExit();
    ReleaseOnExit(const ReleaseOnExit&) = delete;
    ReleaseOnExit& operator=(const ReleaseOnExit&) = delete;

  private:
    QPointer<QWidget> window_;
};

// Creates a fresh window of class TForm (constructed from `args` followed by `owner` as its
// parent), stores it in `reference` and turns key preview on for it.
// Modal: shows it modally and releases it when the display ends, also when it ends by an
// exception, which goes on to the caller; the modal result is not used.
// Not modal: disables `menuItem` when given, shows the window (maximised when asked) and
// returns at once.
template <class TForm, class... Args>
void AbreFormulario(QPointer<TForm>& reference, QWidget* owner, QAction* menuItem, bool maximise,
                    bool modal, Args&&... args) {
    static_assert(std::is_base_of_v<QDialog, TForm>, "AbreFormulario opens dialogs");
    reference = new TForm(std::forward<Args>(args)..., owner);
    TForm* window = reference;
    if constexpr (std::is_base_of_v<Form, TForm>) {
        window->setKeyPreview(true);
    } else {
        installKeyPreview(window);
    }
    if (modal) {
        ReleaseOnExit release(window);
        window->exec();
        return;
    }
    if (menuItem) menuItem->setEnabled(false);
    if (maximise) {
        window->showMaximized();
    } else {
        window->show();
    }
}

}  // namespace zelvo::gui
