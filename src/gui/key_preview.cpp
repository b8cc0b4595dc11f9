#include "gui/key_preview.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QPointer>

namespace zelvo::gui {

namespace {

// Lives inside the previewing window and follows widgets as they join or leave it.
class KeyPreviewTracker : public QObject {
  public:
    explicit KeyPreviewTracker(QWidget* window) : QObject(window), window_(window) {
        setObjectName(QStringLiteral("keyPreviewTracker"));
        window->installEventFilter(this);
        for (QObject* child : window->children()) {
            if (child->isWidgetType()) follow(static_cast<QWidget*>(child));
        }
    }

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded || event->type() == QEvent::ChildPolished) {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child && child->isWidgetType()) follow(static_cast<QWidget*>(child));
        }
        return false;
    }

  private:
    void follow(QWidget* widget) {
        if (widget->isWindow()) {
            forget(widget);
            return;
        }
        widget->installEventFilter(window_);
        widget->installEventFilter(this);
        for (QObject* child : widget->children()) {
            if (child->isWidgetType()) follow(static_cast<QWidget*>(child));
        }
    }

    void forget(QWidget* widget) {
        widget->removeEventFilter(window_);
        widget->removeEventFilter(this);
        for (QObject* child : widget->children()) {
            if (child->isWidgetType()) forget(static_cast<QWidget*>(child));
        }
    }

    QWidget* window_;
};

}  // namespace

void installKeyPreview(QWidget* window) {
    if (window->findChild<KeyPreviewTracker*>(QStringLiteral("keyPreviewTracker"),
                                              Qt::FindDirectChildrenOnly)) {
        return;
    }
    new KeyPreviewTracker(window);
}

Form::Form(QWidget* parent) : QDialog(parent) {}

void Form::setKeyPreview(bool on) {
    keyPreview_ = on;
    if (on) installKeyPreview(this);
}

void Form::FormKeyDown(QKeyEvent*) {}

bool Form::eventFilter(QObject* watched, QEvent* event) {
    if (keyPreview_ && event->type() == QEvent::KeyPress && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        auto* key = static_cast<QKeyEvent*>(event);
        // Propagation to a parent control hands the same event to the filter again.
        if (key == previewed_ && key->timestamp() == previewedTimestamp_ &&
            key->key() == previewedKey_) {
            return false;
        }
        previewed_ = key;
        previewedTimestamp_ = key->timestamp();
        previewedKey_ = key->key();
        key->ignore();
        FormKeyDown(key);
        if (key->isAccepted()) return true;
        key->accept();  // the control gets the key as it would have without the preview
        return false;
    }
    return QDialog::eventFilter(watched, event);
}

void Form::keyPressEvent(QKeyEvent* event) {
    const bool alreadySeen = event == previewed_ && event->timestamp() == previewedTimestamp_ &&
                             event->key() == previewedKey_;
    if (!alreadySeen) {
        event->ignore();
        FormKeyDown(event);
        if (event->isAccepted()) return;
        event->accept();
    }
    QDialog::keyPressEvent(event);
}

}  // namespace zelvo::gui
