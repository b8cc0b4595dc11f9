// Key preview: a window sees every key pressed in it before the control that has the focus.
#pragma once

#include <QDialog>

class QKeyEvent;

namespace zelvo::gui {

// Makes `window` an event filter of every widget inside it, those there now and those added
// later, so the window's eventFilter sees each key before the focused control does. Widgets
// that are windows of their own (a message box parented to the window) are left out. Calling
// it again for the same window changes nothing.
void installKeyPreview(QWidget* window);

// A dialog with the classic key handler: FormKeyDown sees every key pressed in the dialog, with
// key preview on before the focused control.
class Form : public QDialog {
    Q_OBJECT

  public:
    explicit Form(QWidget* parent = nullptr);

    bool keyPreview() const { return keyPreview_; }
    void setKeyPreview(bool on);

  protected:
    // The dialog's key handler. Accept the event to keep it from the control and from the
    // dialog's own handling (Esc, Enter); leave it ignored to let it go on.
    virtual void FormKeyDown(QKeyEvent* key);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

  private:
    bool keyPreview_ = false;
    // The key event the preview has already handed to FormKeyDown, so that it is not handed
    // over again when the focused control lets it go on to the dialog.
    const QKeyEvent* previewed_ = nullptr;
    quint64 previewedTimestamp_ = 0;
    int previewedKey_ = 0;
};

}  // namespace zelvo::gui
