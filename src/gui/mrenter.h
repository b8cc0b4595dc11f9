// TMREnter: Enter and the vertical arrows move the focus between the input fields of every
// window of the program, and the focused edit box is painted in a highlight colour.
//
// One instance watches the whole application: it is an event filter of qApp, so it sees every
// event before the control it is meant for, in every window, dialogs included. Other event
// filters of the application keep working alongside it; the hooks OnMessage, OnIdle and OnHint
// are called after its own work.
//
// Keys are handled only for the control that has the focus, only when the exact class name of
// that control (QMetaObject::className, namespace included) is in ClassList, compared without
// regard to case. A subclass is not handled unless its own name is listed. Key presses with Alt
// held (the system's own keys) are left alone.
//   Backspace  left alone.
//   Enter      the focus moves to the next control, as Tab would move it (Shift+Enter: back).
//   Down       with KeyBoardArrows on, as Enter.
//   Up         with KeyBoardArrows on, the focus moves to the previous control. The key is not
//              also handed to the control being left, where it would change a date or the
//              choice of a combo box.
//   other      with AutoSkip on, in a line edit with a maximum length: a character that fills
//              the field is typed, then the focus moves on.
//
// Edit boxes (line edits, spin and date edits, multi-line text edits) get FocusColor as their
// base colour while they have the focus, and white when they lose it; the colour they had
// before is not kept. With FocusEnabled off no colour is changed at all.
#pragma once

#include <QColor>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <functional>

class QEvent;
class QWidget;

namespace zelvo::gui {

class TMREnter : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool AutoSkip READ autoSkip WRITE setAutoSkip)
    Q_PROPERTY(bool Enabled READ enabled WRITE setEnabled)
    Q_PROPERTY(QStringList ClassList READ classList WRITE setClassList)
    Q_PROPERTY(bool KeyBoardArrows READ keyBoardArrows WRITE setKeyBoardArrows)
    Q_PROPERTY(QColor FocusColor READ focusColor WRITE setFocusColor)
    Q_PROPERTY(bool FocusEnabled READ focusEnabled WRITE setFocusEnabled)
    Q_PROPERTY(QString About READ about WRITE setAbout STORED false)

  public:
    // Called for every event the application delivers, after the component's own handling.
    // Setting `handled` keeps the event from its receiver.
    using TMessageEvent = std::function<void(QObject* receiver, QEvent* event, bool& handled)>;
    // Called when the application has nothing left to do and is about to wait. Leaving `done`
    // false asks for another call before waiting.
    using TIdleEvent = std::function<void(bool& done)>;
    // Called when the hint under the mouse changes (the tool tip of the control it entered).
    using THintEvent = std::function<void(const QString& hint)>;
    // Kept for completeness; never called.
    using THelpEvent = std::function<bool(int command, int data)>;

    // AutoSkip, Enabled, KeyBoardArrows and FocusEnabled on, FocusColor yellow, ClassList the
    // default names. Starts watching the application at once (a QApplication must exist).
    explicit TMREnter(QObject* owner = nullptr);
    ~TMREnter() override;

    // The 55 class names a new component lists (two of them twice).
    static QStringList defaultClassList();
    // The main window's 100 names followed by the Qt controls the program's windows use, so
    // that the behaviour reaches every dialog. Multi-line memos are not among them: Enter must
    // keep breaking their lines.
    static QStringList mainWindowClassList();

    bool autoSkip() const { return autoSkip_; }
    void setAutoSkip(bool on) { autoSkip_ = on; }
    bool enabled() const { return enabled_; }
    void setEnabled(bool on) { enabled_ = on; }
    QStringList classList() const { return classList_; }
    // Copies the names, replacing the list.
    void setClassList(const QStringList& names) { classList_ = names; }
    bool keyBoardArrows() const { return keyBoardArrows_; }
    void setKeyBoardArrows(bool on) { keyBoardArrows_ = on; }
    QColor focusColor() const { return focusColor_; }
    void setFocusColor(const QColor& color);
    bool focusEnabled() const { return focusEnabled_; }
    void setFocusEnabled(bool on);
    QString about() const { return about_; }
    void setAbout(const QString& about) { about_ = about; }

    TMessageEvent OnMessage;
    TIdleEvent OnIdle;
    THintEvent OnHint;
    THelpEvent OnHelp;

    // The edit box now painted in FocusColor (or last painted, while FocusEnabled is off); null
    // when none, also once that control has been destroyed.
    QWidget* focusControl() const { return focusControl_; }

    // Whether keys pressed in a control of this exact class name are handled.
    bool handles(const char* className) const;

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    bool handleKey(QWidget* control, QEvent* event);
    void updateHighlight();
    void idle();
    void enterWidget(QWidget* widget);

    QPointer<QWidget> focusControl_;
    QColor focusColor_;
    bool focusEnabled_ = true;
    QString about_;
    bool autoSkip_ = true;
    bool keyBoardArrows_ = true;
    QStringList classList_;
    bool enabled_ = true;
    QString hint_;
    // Set while the component delivers a key of its own making, which it must not handle again.
    bool delivering_ = false;
};

// The main window's component: AutoSkip off, the tool-tip background as highlight colour, the
// main window's class list.
TMREnter* createMainWindowMREnter(QObject* owner);

}  // namespace zelvo::gui
