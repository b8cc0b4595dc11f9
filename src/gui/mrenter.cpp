#include "gui/mrenter.h"

#include <QAbstractEventDispatcher>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPalette>
#include <QPlainTextEdit>
#include <QTextEdit>
#include <QWidget>

namespace zelvo::gui {

namespace {

// QLineEdit's own default maximum: a field that was given no maximum.
constexpr int kNoMaximum = 32767;

// The controls that take typed text: the ones that get the highlight.
bool isEditBox(const QWidget* widget) {
    return qobject_cast<const QLineEdit*>(widget) ||
           qobject_cast<const QAbstractSpinBox*>(widget) ||
           qobject_cast<const QPlainTextEdit*>(widget) || qobject_cast<const QTextEdit*>(widget);
}

void paint(QWidget* widget, const QColor& color) {
    QPalette palette = widget->palette();
    if (widget->testAttribute(Qt::WA_SetPalette) && palette.color(QPalette::Base) == color) {
        return;
    }
    palette.setColor(QPalette::Base, color);
    widget->setPalette(palette);
}

// Marks the component busy with a key of its own making for as long as it lives.
class Delivering {
  public:
    explicit Delivering(bool& flag) : flag_(flag), before_(flag) { flag_ = true; }
    ~Delivering() { flag_ = before_; }
    Delivering(const Delivering&) = delete;
    Delivering& operator=(const Delivering&) = delete;

  private:
    bool& flag_;
    bool before_;
};

}  // namespace

QStringList TMREnter::defaultClassList() {
    return {
        QStringLiteral("TMaskEdit"),
        QStringLiteral("TEdit"),
        QStringLiteral("TDBEdit"),
        QStringLiteral("TDBCheckBox"),
        QStringLiteral("TTabbedNoteBook"),
        QStringLiteral("TDBCheckDocEdit"),
        QStringLiteral("TMRDBExtEdit"),
        QStringLiteral("TDBDateEdit"),
        QStringLiteral("TwwDBGrid"),
        QStringLiteral("TwwDBEdit"),
        QStringLiteral("TwwDBComboBox"),
        QStringLiteral("TwwDBSpinEdit"),
        QStringLiteral("TwwDBComboDlg"),
        QStringLiteral("TwwDBLookupCombo"),
        QStringLiteral("TwwDBLookupComboDlg"),
        QStringLiteral("TwwIncrementalSearch"),
        QStringLiteral("TwwDBRitchEdit"),
        QStringLiteral("TwwKeyCombo"),
        QStringLiteral("TRxDBLookupList"),
        QStringLiteral("TRxDBGrid"),
        QStringLiteral("TRxDBLookupCombo"),
        QStringLiteral("TRxDBCalcEdit"),
        QStringLiteral("TRxDBComboBox"),
        QStringLiteral("TRxDBComboEdit"),
        QStringLiteral("TDBDateEdit"),
        QStringLiteral("TRxCalcEdit"),
        QStringLiteral("TCurrencyEdit"),
        QStringLiteral("TRxLookupEdit"),
        QStringLiteral("TStringGrid"),
        QStringLiteral("TDrawGrid"),
        QStringLiteral("TDBGrid"),
        QStringLiteral("TeDBExZeroPesquisa"),
        QStringLiteral("TeDBEdtExNumero"),
        QStringLiteral("TeDBEditData"),
        QStringLiteral("TeDBEditNumero"),
        QStringLiteral("TeDBEditZero"),
        QStringLiteral("TeDBEdit"),
        QStringLiteral("TeDBEdtExZero"),
        QStringLiteral("TDBCheckDocEdit"),
        QStringLiteral("TeDBExEdit"),
        QStringLiteral("TeDBExZero"),
        QStringLiteral("TDbButton"),
        QStringLiteral("TDBBitBtn"),
        QStringLiteral("TDBRadioButton"),
        QStringLiteral("TDBLabel3D"),
        QStringLiteral("TDbMaskEdit"),
        QStringLiteral("TeDateEdit"),
        QStringLiteral("TeDBDateEdit"),
        QStringLiteral("TDBZeroEdit"),
        QStringLiteral("TDBTimeEdit"),
        QStringLiteral("TDBNumEdit"),
        QStringLiteral("TDBFind"),
        QStringLiteral("TDBLookupComboBox"),
        QStringLiteral("TDComboBox"),
        QStringLiteral("TDateEdit"),
    };
}

QStringList TMREnter::mainWindowClassList() {
    QStringList names = defaultClassList();
    names.removeAll(QStringLiteral("TStringGrid"));
    names << QStringLiteral("TDBRadioGroup") << QStringLiteral("TeDBComboBox")
          << QStringLiteral("TPageControl") << QStringLiteral("TTabSheet")
          << QStringLiteral("TRealEdit") << QStringLiteral("TBitCheckBox")
          << QStringLiteral("TExEditM") << QStringLiteral("TComboBox")
          << QStringLiteral("TDateTimePicker") << QStringLiteral("TRadioGroup")
          << QStringLiteral("TeExEdit") << QStringLiteral("TEdPesquisa") << QStringLiteral("TNEdit")
          << QStringLiteral("TDBRadio") << QStringLiteral("TDBEdPesquisa")
          << QStringLiteral("TDBComboBox") << QStringLiteral("TRadioButton95")
          << QStringLiteral("TEvDBNumEdit") << QStringLiteral("TEvDateEdit")
          << QStringLiteral("TEvCheckBox") << QStringLiteral("TEvNumEdit")
          << QStringLiteral("TCheckDocEdit") << QStringLiteral("TEvDBDateEdit")
          << QStringLiteral("TEvDBCheckBox") << QStringLiteral("TeVEditBtn")
          << QStringLiteral("TEvDBEditBtn") << QStringLiteral("TEvZeroEdit")
          << QStringLiteral("TJvSpinEdit") << QStringLiteral("TJvDateEdit")
          << QStringLiteral("TcxDBLookupComboBox") << QStringLiteral("TcxCustomDropDownInnerEdit")
          << QStringLiteral("TcxCustomInnerTextEdit") << QStringLiteral("TcxDBRadioGroupButton")
          << QStringLiteral("TcxCustomComboBoxInnerEdit") << QStringLiteral("TJvDBComboEdit")
          << QStringLiteral("TJvDBCheckBox") << QStringLiteral("TJvDBDateEdit")
          << QStringLiteral("TJvDBMaskEdit") << QStringLiteral("TJvDBCalcEdit")
          << QStringLiteral("TcxCustomRadioGroupButton") << QStringLiteral("TcxPageControl")
          << QStringLiteral("TJvPageControl") << QStringLiteral("TRadioGroup")
          << QStringLiteral("TCheckBox") << QStringLiteral("TExtendEdit")
          << QStringLiteral("TcxCheckBox");
    // The Qt controls that stand for the ones above in this program's windows. A page control
    // takes the focus on its tab bar.
    names << QStringLiteral("QLineEdit") << QStringLiteral("QDateEdit")
          << QStringLiteral("QDateTimeEdit") << QStringLiteral("QSpinBox")
          << QStringLiteral("QCheckBox") << QStringLiteral("QRadioButton")
          << QStringLiteral("QComboBox") << QStringLiteral("QTabWidget")
          << QStringLiteral("QTabBar");
    return names;
}

TMREnter::TMREnter(QObject* owner)
    : QObject(owner), focusColor_(Qt::yellow), classList_(defaultClassList()) {
    setObjectName(QStringLiteral("MREnter"));
    QCoreApplication* app = QCoreApplication::instance();
    Q_ASSERT(app);
    // Installed last, so it runs before the application's earlier filters, which all keep
    // seeing every event.
    app->installEventFilter(this);
    if (auto* gui = qobject_cast<QApplication*>(app)) {
        connect(gui, &QApplication::focusChanged, this, &TMREnter::updateHighlight);
    }
    if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
        connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, this, &TMREnter::idle);
    }
}

TMREnter::~TMREnter() {
    if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

void TMREnter::setFocusColor(const QColor& color) {
    focusColor_ = color;
    updateHighlight();
}

void TMREnter::setFocusEnabled(bool on) {
    focusEnabled_ = on;
    updateHighlight();
}

bool TMREnter::handles(const char* className) const {
    const QString name = QString::fromLatin1(className);
    for (const QString& listed : classList_) {
        if (listed.compare(name, Qt::CaseInsensitive) == 0) return true;
    }
    return false;
}

bool TMREnter::eventFilter(QObject* watched, QEvent* event) {
    bool handled = false;
    switch (event->type()) {
        case QEvent::KeyPress:
            // Only the control with the focus: a key the control lets go on to its parents is
            // seen again here for each of them.
            if (enabled_ && !delivering_ && watched->isWidgetType() &&
                watched == QApplication::focusWidget()) {
                handled = handleKey(static_cast<QWidget*>(watched), event);
            }
            break;
        case QEvent::Enter:
            if (watched->isWidgetType()) enterWidget(static_cast<QWidget*>(watched));
            break;
        default:
            break;
    }
    if (OnMessage) OnMessage(watched, event, handled);
    return handled;
}

namespace {

// Moves the focus as Tab (or Shift+Tab) would, by the window's focus chain. The key goes to the
// window rather than the control, so that controls with a Tab of their own (the sections of a
// date edit) are left all the same.
void moveFocus(QWidget* control, bool forward) {
    QKeyEvent tab(QEvent::KeyPress, forward ? Qt::Key_Tab : Qt::Key_Backtab,
                  forward ? Qt::NoModifier : Qt::ShiftModifier);
    QCoreApplication::sendEvent(control->window(), &tab);
}

}  // namespace

bool TMREnter::handleKey(QWidget* control, QEvent* event) {
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & Qt::AltModifier) return false;
    if (!handles(control->metaObject()->className())) return false;

    switch (key->key()) {
        case Qt::Key_Backspace:
            return false;
        case Qt::Key_Return:
        case Qt::Key_Enter: {
            Delivering busy(delivering_);
            moveFocus(control, !(key->modifiers() & Qt::ShiftModifier));
            key->accept();
            return true;
        }
        case Qt::Key_Down:
        case Qt::Key_Up: {
            if (!keyBoardArrows_) return false;
            Delivering busy(delivering_);
            moveFocus(control, key->key() == Qt::Key_Down);
            key->accept();
            return true;
        }
        default:
            break;
    }

    if (!autoSkip_) return false;
    auto* edit = qobject_cast<QLineEdit*>(control);
    if (!edit) return false;
    const int maximum = edit->maxLength();
    if (maximum <= 0 || maximum >= kNoMaximum) return false;
    // Only a key that types a character into the last free place; moving the caret, Delete
    // or a shortcut must not throw the user out of the field.
    const QString text = key->text();
    if (text.isEmpty() || !text.at(0).isPrint() || (key->modifiers() & Qt::ControlModifier)) {
        return false;
    }
    if (edit->hasSelectedText() || edit->cursorPosition() + 1 != maximum) return false;

    QPointer<QLineEdit> guard(edit);
    {
        Delivering busy(delivering_);
        QCoreApplication::sendEvent(edit, key);
        if (guard && guard->hasFocus() && guard->text().size() >= maximum) {
            moveFocus(guard, true);
        }
    }
    key->accept();
    return true;
}

void TMREnter::updateHighlight() {
    QWidget* active = QApplication::focusWidget();
    if (!focusControl_ && isEditBox(active)) focusControl_ = active;
    if (!focusEnabled_ || !focusControl_) return;
    if (focusControl_ == active) {
        paint(focusControl_, focusColor_);
        return;
    }
    paint(focusControl_, Qt::white);
    focusControl_ = isEditBox(active) ? active : nullptr;
    if (focusControl_) paint(focusControl_, focusColor_);
}

void TMREnter::idle() {
    if (!OnIdle) return;
    bool done = true;
    OnIdle(done);
    if (!done) {
        if (QAbstractEventDispatcher* dispatcher = QAbstractEventDispatcher::instance()) {
            dispatcher->wakeUp();
        }
    }
}

void TMREnter::enterWidget(QWidget* widget) {
    const QString hint = widget->toolTip();
    if (hint == hint_) return;
    hint_ = hint;
    if (OnHint) OnHint(hint_);
}

TMREnter* createMainWindowMREnter(QObject* owner) {
    auto* component = new TMREnter(owner);
    component->setAutoSkip(false);
    component->setEnabled(true);
    component->setClassList(TMREnter::mainWindowClassList());
    component->setKeyBoardArrows(true);
    component->setFocusColor(QApplication::palette().color(QPalette::ToolTipBase));
    component->setFocusEnabled(true);
    return component;
}

}  // namespace zelvo::gui
