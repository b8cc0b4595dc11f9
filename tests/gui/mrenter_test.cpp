// The Enter-key navigation component: which keys move the focus in which controls, AutoSkip,
// the focus highlight, and the hooks other code keeps.
#include "gui/mrenter.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QVBoxLayout>
#include <QtTest>
#include <memory>
#include <vector>

#include "gui/frm_principal.h"

using zelvo::gui::TMREnter;

namespace {

// A line edit of a class of its own, so that its class name differs from QLineEdit's.
class LinhaPropria : public QLineEdit {
    Q_OBJECT

  public:
    using QLineEdit::QLineEdit;
};

// A window with a column of controls: a line edit, a second one, a check box, a combo box, a
// date edit, a memo and a button, in this tab order.
struct Window {
    QWidget window;
    QLineEdit* first = new QLineEdit(&window);
    QLineEdit* second = new QLineEdit(&window);
    QCheckBox* check = new QCheckBox(QStringLiteral("Marca"), &window);
    QComboBox* combo = new QComboBox(&window);
    QDateEdit* date = new QDateEdit(QDate(2013, 4, 2), &window);
    QPlainTextEdit* memo = new QPlainTextEdit(&window);
    LinhaPropria* own = new LinhaPropria(&window);
    QPushButton* button = new QPushButton(QStringLiteral("OK"), &window);

    Window() {
        auto* column = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{first, second, check, combo, date, memo,
                                                          own, button}) {
            column->addWidget(w);
        }
        combo->addItems({QStringLiteral("um"), QStringLiteral("dois"), QStringLiteral("três")});
        combo->setCurrentIndex(1);
        button->setFocusPolicy(Qt::StrongFocus);
    }

    // Shows the window active with the focus in `control`.
    bool open(QWidget* control) {
        window.show();
        window.activateWindow();
        if (!QTest::qWaitForWindowActive(&window)) return false;
        control->setFocus(Qt::OtherFocusReason);
        return QApplication::focusWidget() == control;
    }

    QWidget* control(const QString& name) const {
        if (name == "first") return first;
        if (name == "second") return second;
        if (name == "check") return check;
        if (name == "combo") return combo;
        if (name == "date") return date;
        if (name == "memo") return memo;
        if (name == "own") return own;
        if (name == "button") return button;
        return nullptr;
    }
};

QColor baseOf(const QWidget* widget) {
    return widget->palette().color(QPalette::Base);
}

// Counts the key presses that reach an application filter installed before the component.
class KeyCounter : public QObject {
  public:
    int presses = 0;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress) ++presses;
        return false;
    }
};

}  // namespace

class TMREnterTest : public QObject {
    Q_OBJECT

  private slots:
    void classListsHoldTheDesignedNames();
    void keysMoveTheFocus_data();
    void keysMoveTheFocus();
    void arrowsDoNotChangeTheControlBeingLeft();
    void listedNamesMatchExactlyWithoutCase_data();
    void listedNamesMatchExactlyWithoutCase();
    void disabledComponentHandlesNoKey();
    void autoSkip_data();
    void autoSkip();
    void highlightFollowsTheFocus();
    void highlightOffChangesNoColour();
    void destroyedHighlightIsForgotten();
    void otherFiltersAndHooksKeepWorking();
    void idleAndHintHooksAreCalled();
    void mainWindowComponentSettings();
    void mainWindowServesEveryWindow();
};

void TMREnterTest::classListsHoldTheDesignedNames() {
    const QStringList defaults = TMREnter::defaultClassList();
    QCOMPARE(defaults.size(), 55);
    QCOMPARE(defaults.first(), QString("TMaskEdit"));
    QCOMPARE(defaults.last(), QString("TDateEdit"));
    QCOMPARE(defaults.count("TDBDateEdit"), 2);
    QCOMPARE(defaults.count("TDBCheckDocEdit"), 2);
    QVERIFY(defaults.contains("TStringGrid"));

    const QStringList main = TMREnter::mainWindowClassList();
    // The designed 100 names come first, the Qt controls after them.
    QCOMPARE(main.indexOf("TcxCheckBox"), 99);
    QVERIFY(!main.contains("TStringGrid"));
    QCOMPARE(main.count("TRadioGroup"), 2);
    QStringList withoutGrid = defaults;
    withoutGrid.removeAll("TStringGrid");
    QCOMPARE(main.mid(0, 54), withoutGrid);
    for (const char* qt : {"QLineEdit", "QDateEdit", "QCheckBox", "QRadioButton", "QComboBox",
                           "QTabWidget", "QTabBar"}) {
        QVERIFY2(main.contains(qt), qt);
    }
    for (const char* memo : {"QPlainTextEdit", "QTextEdit", "TMemo", "TcxMemo"}) {
        QVERIFY2(!main.contains(memo, Qt::CaseInsensitive), memo);
    }

    TMREnter fresh;
    QCOMPARE(fresh.classList(), defaults);
    QVERIFY(fresh.autoSkip());
    QVERIFY(fresh.enabled());
    QVERIFY(fresh.keyBoardArrows());
    QVERIFY(fresh.focusEnabled());
    QCOMPARE(fresh.focusColor(), QColor(255, 255, 0));
}

void TMREnterTest::keysMoveTheFocus_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("arrows");
    QTest::addColumn<QString>("to");

    const int none = Qt::NoModifier;
    QTest::newRow("Enter in a line edit")
        << "first" << int(Qt::Key_Return) << none << true << "second";
    QTest::newRow("keypad Enter") << "first" << int(Qt::Key_Enter) << int(Qt::KeypadModifier)
                                  << true << "second";
    QTest::newRow("Shift+Enter goes back")
        << "second" << int(Qt::Key_Return) << int(Qt::ShiftModifier) << true << "first";
    QTest::newRow("Enter in a check box")
        << "check" << int(Qt::Key_Return) << none << true << "combo";
    QTest::newRow("Enter in a combo box")
        << "combo" << int(Qt::Key_Return) << none << true << "date";
    QTest::newRow("Enter in a date edit leaves it")
        << "date" << int(Qt::Key_Return) << none << true << "memo";
    QTest::newRow("Down in a line edit")
        << "first" << int(Qt::Key_Down) << none << true << "second";
    QTest::newRow("Up in a line edit") << "second" << int(Qt::Key_Up) << none << true << "first";
    QTest::newRow("Up in a check box") << "check" << int(Qt::Key_Up) << none << true << "second";
    QTest::newRow("Down with arrows off stays")
        << "first" << int(Qt::Key_Down) << none << false << "first";
    QTest::newRow("Up with arrows off stays")
        << "second" << int(Qt::Key_Up) << none << false << "second";
    QTest::newRow("Enter with arrows off still moves")
        << "first" << int(Qt::Key_Return) << none << false << "second";
    QTest::newRow("Alt+Down is the system's")
        << "first" << int(Qt::Key_Down) << int(Qt::AltModifier) << true << "first";
    QTest::newRow("Enter in a memo stays")
        << "memo" << int(Qt::Key_Return) << none << true << "memo";
    QTest::newRow("Down in a memo stays") << "memo" << int(Qt::Key_Down) << none << true << "memo";
    QTest::newRow("Enter in a subclass not listed stays")
        << "own" << int(Qt::Key_Return) << none << true << "own";
    QTest::newRow("Backspace stays")
        << "second" << int(Qt::Key_Backspace) << none << true << "second";
}

void TMREnterTest::keysMoveTheFocus() {
    QFETCH(QString, from);
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, arrows);
    QFETCH(QString, to);

    TMREnter component;
    component.setClassList(TMREnter::mainWindowClassList());
    component.setKeyBoardArrows(arrows);
    Window w;
    QVERIFY(w.open(w.control(from)));
    QTest::keyClick(w.control(from), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    QCOMPARE(QApplication::focusWidget(), w.control(to));
}

void TMREnterTest::arrowsDoNotChangeTheControlBeingLeft() {
    TMREnter component;
    component.setClassList(TMREnter::mainWindowClassList());
    Window w;

    QVERIFY(w.open(w.date));
    QTest::keyClick(w.date, Qt::Key_Up);
    QCOMPARE(QApplication::focusWidget(), w.combo);
    QCOMPARE(w.date->date(), QDate(2013, 4, 2));
    QTest::keyClick(w.combo, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), w.date);
    QCOMPARE(w.combo->currentIndex(), 1);

    // A memo keeps its line breaks and its own arrows.
    w.memo->setFocus();
    QTest::keyClicks(w.memo, "linha 1");
    QTest::keyClick(w.memo, Qt::Key_Return);
    QTest::keyClicks(w.memo, "linha 2");
    QCOMPARE(w.memo->toPlainText(), QString("linha 1\nlinha 2"));
    QCOMPARE(QApplication::focusWidget(), w.memo);

    // In a line edit, Enter moves on without the edit reporting a Return of its own.
    QSignalSpy returns(w.first, &QLineEdit::returnPressed);
    w.first->setFocus();
    QTest::keyClick(w.first, Qt::Key_Return);
    QCOMPARE(returns.count(), 0);
}

void TMREnterTest::listedNamesMatchExactlyWithoutCase_data() {
    QTest::addColumn<QStringList>("list");
    QTest::addColumn<bool>("ownMoves");
    QTest::addColumn<bool>("lineEditMoves");

    const QString own = QString::fromLatin1(LinhaPropria::staticMetaObject.className());
    QTest::newRow("only the base class listed") << QStringList{"QLineEdit"} << false << true;
    QTest::newRow("the subclass listed") << QStringList{own} << true << false;
    QTest::newRow("names in another case")
        << QStringList{own.toUpper(), "qlineedit"} << true << true;
    QTest::newRow("a name that only begins alike")
        << QStringList{"QLine", own + "X"} << false << false;
    QTest::newRow("empty list") << QStringList{} << false << false;
}

void TMREnterTest::listedNamesMatchExactlyWithoutCase() {
    QFETCH(QStringList, list);
    QFETCH(bool, ownMoves);
    QFETCH(bool, lineEditMoves);

    TMREnter component;
    component.setClassList(list);
    Window w;
    QVERIFY(w.open(w.own));
    QTest::keyClick(w.own, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget() != w.own, ownMoves);

    w.first->setFocus();
    QTest::keyClick(w.first, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget() != w.first, lineEditMoves);
}

void TMREnterTest::disabledComponentHandlesNoKey() {
    TMREnter component;
    component.setClassList(TMREnter::mainWindowClassList());
    component.setEnabled(false);
    Window w;
    QVERIFY(w.open(w.first));
    QTest::keyClick(w.first, Qt::Key_Return);
    QTest::keyClick(w.first, Qt::Key_Down);
    QCOMPARE(QApplication::focusWidget(), w.first);
}

void TMREnterTest::autoSkip_data() {
    QTest::addColumn<bool>("autoSkip");
    QTest::addColumn<int>("maxLength");
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("caret");
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("after");
    QTest::addColumn<bool>("movedOn");

    const int e = Qt::Key_E;
    QTest::newRow("the fifth character fills the field and moves on")
        << true << 5 << "abcd" << 4 << e << "abcde" << true;
    QTest::newRow("AutoSkip off types and stays")
        << false << 5 << "abcd" << 4 << e << "abcde" << false;
    QTest::newRow("caret earlier in the field")
        << true << 5 << "abcd" << 2 << e << "abecd" << false;
    QTest::newRow("field without a maximum")
        << true << 32767 << "abcd" << 4 << e << "abcde" << false;
    QTest::newRow("maximum of one") << true << 1 << "" << 0 << e << "e" << true;
    QTest::newRow("Left arrow at the last place stays")
        << true << 5 << "abcd" << 4 << int(Qt::Key_Left) << "abcd" << false;
    QTest::newRow("Backspace at the last place")
        << true << 5 << "abcd" << 4 << int(Qt::Key_Backspace) << "abc" << false;
    QTest::newRow("Delete at the last place")
        << true << 5 << "abcde" << 4 << int(Qt::Key_Delete) << "abcd" << false;
}

void TMREnterTest::autoSkip() {
    QFETCH(bool, autoSkip);
    QFETCH(int, maxLength);
    QFETCH(QString, before);
    QFETCH(int, caret);
    QFETCH(int, key);
    QFETCH(QString, after);
    QFETCH(bool, movedOn);

    TMREnter component;
    component.setClassList(TMREnter::mainWindowClassList());
    component.setAutoSkip(autoSkip);
    Window w;
    w.first->setMaxLength(maxLength);
    w.first->setText(before);
    QVERIFY(w.open(w.first));
    w.first->setCursorPosition(caret);
    QTest::keyClick(w.first, Qt::Key(key));
    QCOMPARE(w.first->text(), after);
    QCOMPARE(QApplication::focusWidget(),
             movedOn ? static_cast<QWidget*>(w.second) : static_cast<QWidget*>(w.first));
}

void TMREnterTest::highlightFollowsTheFocus() {
    TMREnter component;
    component.setClassList(TMREnter::mainWindowClassList());
    const QColor highlight(255, 255, 225);
    component.setFocusColor(highlight);
    Window w;
    const QColor untouched = baseOf(w.second);
    w.first->setStyleSheet(QString());
    QPalette red = w.first->palette();
    red.setColor(QPalette::Base, Qt::red);
    w.first->setPalette(red);

    QVERIFY(w.open(w.first));
    QCOMPARE(baseOf(w.first), highlight);
    QCOMPARE(component.focusControl(), w.first);
    QCOMPARE(baseOf(w.second), untouched);

    // To the next edit: the one left turns white, not back to its red.
    QTest::keyClick(w.first, Qt::Key_Return);
    QCOMPARE(baseOf(w.first), QColor(Qt::white));
    QCOMPARE(baseOf(w.second), highlight);

    // To a check box: no control is highlighted until the next edit box.
    QTest::keyClick(w.second, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.check);
    QCOMPARE(baseOf(w.second), QColor(Qt::white));
    QCOMPARE(component.focusControl(), nullptr);

    // A date edit is an edit box too.
    w.date->setFocus();
    QCOMPARE(baseOf(w.date), highlight);
    w.button->setFocus();
    QCOMPARE(baseOf(w.date), QColor(Qt::white));
    QCOMPARE(component.focusControl(), nullptr);
}

void TMREnterTest::highlightOffChangesNoColour() {
    TMREnter component;
    Window w;
    QVERIFY(w.open(w.first));
    QCOMPARE(baseOf(w.first), QColor(255, 255, 0));

    component.setFocusEnabled(false);
    const QColor second = baseOf(w.second);
    w.second->setFocus();
    // Neither the white of the edit left nor the highlight of the new one.
    QCOMPARE(baseOf(w.first), QColor(255, 255, 0));
    QCOMPARE(baseOf(w.second), second);

    // Back on: the edit remembered from before turns white, the focused one is painted.
    component.setFocusEnabled(true);
    QCOMPARE(baseOf(w.first), QColor(Qt::white));
    QCOMPARE(baseOf(w.second), QColor(255, 255, 0));
}

void TMREnterTest::destroyedHighlightIsForgotten() {
    TMREnter component;
    auto w = std::make_unique<Window>();
    QVERIFY(w->open(w->first));
    QCOMPARE(component.focusControl(), w->first);
    delete w->first;
    QCOMPARE(component.focusControl(), nullptr);
    w.reset();

    Window other;
    QVERIFY(other.open(other.second));
    QCOMPARE(component.focusControl(), other.second);
    QCOMPARE(baseOf(other.second), QColor(255, 255, 0));
}

void TMREnterTest::otherFiltersAndHooksKeepWorking() {
    KeyCounter earlier;
    qApp->installEventFilter(&earlier);
    {
        TMREnter component;
        component.setClassList(TMREnter::mainWindowClassList());
        std::vector<int> seen;
        component.OnMessage = [&seen](QObject*, QEvent* event, bool& handled) {
            if (event->type() != QEvent::KeyPress) return;
            const int key = static_cast<QKeyEvent*>(event)->key();
            seen.push_back(key);
            if (key == Qt::Key_X) handled = true;  // the hook may keep a key from the control
        };
        Window w;
        QVERIFY(w.open(w.first));
        QTest::keyClick(w.first, Qt::Key_A);
        QTest::keyClick(w.first, Qt::Key_X);
        QCOMPARE(w.first->text(), QString("a"));
        QVERIFY(seen.size() >= 2);
        QCOMPARE(seen[0], int(Qt::Key_A));
        QCOMPARE(seen[1], int(Qt::Key_X));
        const int before = earlier.presses;
        QTest::keyClick(w.first, Qt::Key_B);
        QVERIFY(earlier.presses > before);
        QCOMPARE(w.first->text(), QString("ab"));
    }
    qApp->removeEventFilter(&earlier);
}

void TMREnterTest::idleAndHintHooksAreCalled() {
    TMREnter component;
    int idles = 0;
    component.OnIdle = [&idles](bool& done) {
        ++idles;
        done = true;
    };
    QStringList hints;
    component.OnHint = [&hints](const QString& hint) { hints << hint; };

    // An event loop with nothing to do waits, and is idle before it does.
    QEventLoop loop;
    QTimer::singleShot(50, &loop, &QEventLoop::quit);
    loop.exec();
    QVERIFY(idles > 0);

    Window w;
    w.first->setToolTip(QStringLiteral("Nome do cliente"));
    QVERIFY(w.open(w.first));
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
    QCoreApplication::sendEvent(w.first, &enter);
    QCoreApplication::sendEvent(w.first, &enter);  // same hint: told once
    QCoreApplication::sendEvent(w.second, &enter);
    QCOMPARE(hints, QStringList({"Nome do cliente", ""}));
}

void TMREnterTest::mainWindowComponentSettings() {
    std::unique_ptr<TMREnter> component(zelvo::gui::createMainWindowMREnter(nullptr));
    QCOMPARE(component->objectName(), QString("MREnter"));
    QVERIFY(!component->autoSkip());
    QVERIFY(component->enabled());
    QVERIFY(component->keyBoardArrows());
    QVERIFY(component->focusEnabled());
    QCOMPARE(component->classList(), TMREnter::mainWindowClassList());
    QCOMPARE(component->focusColor(), QApplication::palette().color(QPalette::ToolTipBase));
}

void TMREnterTest::mainWindowServesEveryWindow() {
    QTemporaryDir folder;
    zelvo::gui::TDM1 dm1;
    auto principal = std::make_unique<zelvo::gui::TfrmPrincipal>(dm1, folder.path());
    TMREnter* component = principal->MREnter();
    QVERIFY(component);
    QCOMPARE(component->classList(), TMREnter::mainWindowClassList());
    QVERIFY(!component->autoSkip());

    // A dialog of its own, opened while the main window lives: Enter moves between its fields.
    {
        Window w;
        QVERIFY(w.open(w.first));
        QTest::keyClick(w.first, Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), w.second);
        QCOMPARE(baseOf(w.second), component->focusColor());
    }
    // Gone with the main window: keys reach the controls as typed.
    principal.reset();
    Window w;
    QVERIFY(w.open(w.first));
    QTest::keyClick(w.first, Qt::Key_Return);
    QCOMPARE(QApplication::focusWidget(), w.first);
}

QTEST_MAIN(TMREnterTest)
#include "mrenter_test.moc"
