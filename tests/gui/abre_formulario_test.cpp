// AbreFormulario and key preview: a fresh window per call, released when its modal display
// ends (also by an error), and keys seen by the window before its controls.
#include "gui/abre_formulario.h"

#include <QAction>
#include <QDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <vector>

#include "common/error.h"
#include "gui/key_preview.h"

using zelvo::gui::AbreFormulario;
using zelvo::gui::Form;

namespace {

// A dialog with a line edit and a memo; its key handler records what it saw and what the
// focused control held at that moment, and keeps the X key for itself.
class RecordingForm : public Form {
  public:
    // Qt's parent ownership frees the layout and both controls with the form, so a test never
    // deletes them itself.
    explicit RecordingForm(QWidget* parent = nullptr) : Form(parent) {
        auto* rows = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        memo = new QPlainTextEdit(this);
        rows->addWidget(edit);
        rows->addWidget(memo);
    }

    struct Seen {
        int key;
        QString editText;  // the line edit's text when the handler saw the key
    };
    std::vector<Seen> seen;
    QLineEdit* edit;
    QPlainTextEdit* memo;

  protected:
    // Records before it decides, so editText is the state ahead of the control's own handling.
    // Accepting X marks it as consumed by the form; other keys are left unaccepted and go on to
    // the focused control when preview is on.
    void FormKeyDown(QKeyEvent* key) override {
        seen.push_back({key->key(), edit->text()});
        if (key->key() == Qt::Key_X) key->accept();
    }
};

// A plain dialog that previews keys through its own event filter.
class FilteringDialog : public QDialog {
  public:
    explicit FilteringDialog(int tag, QWidget* parent = nullptr) : QDialog(parent), tag(tag) {
        auto* rows = new QVBoxLayout(this);
        edit = new QLineEdit(this);
        rows->addWidget(edit);
    }
    // Set from the extra argument after the five fixed ones of AbreFormulario, which shows that
    // such arguments reach the constructor.
    int tag;
    QLineEdit* edit;
    std::vector<int> previewed;

  protected:
    // Nothing in this class installs the filter, so entries in previewed show that the opening
    // call did. Presses aimed at the dialog itself are skipped: a key that a control ignores is
    // passed up to its parent and would otherwise count twice.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched != this && event->type() == QEvent::KeyPress) {
            previewed.push_back(static_cast<QKeyEvent*>(event)->key());
        }
        // The base result is returned, so recording a key doesn't take it away from the control.
        return QDialog::eventFilter(watched, event);
    }
};

class ThrowingDialog : public QDialog {
  public:
    using QDialog::QDialog;
    // Throws before any window is shown or event loop started, so the caller meets the error in
    // the middle of its modal display.
    int exec() override { throw zelvo::Error("Falha ao abrir a janela."); }
};

// Carries out pending deleteLater() calls at once, for all objects. Without it a released window
// would live on until control returned to an event loop, and the tests could not see it go.
void flushDeletes() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace

class AbreFormularioTest : public QObject {
    Q_OBJECT

  private slots:
    void modalOpensAFreshWindowEachTimeAndReleasesIt();
    void modalTurnsKeyPreviewOnForAnyDialog();
    void modalReleasesTheWindowWhenItsDisplayFails();
    void notModalDisablesTheMenuItemAndReturns_data();
    void notModalDisablesTheMenuItemAndReturns();
    void previewSeesKeysBeforeTheControl_data();
    void previewSeesKeysBeforeTheControl();
    void previewCoversControlsAddedLater();
    void previewLeavesOtherWindowsAlone();
    void withoutPreviewTheControlComesFirst();
};

void AbreFormularioTest::modalOpensAFreshWindowEachTimeAndReleasesIt() {
    QWidget owner;
    QPointer<FilteringDialog> reference;
    std::vector<FilteringDialog*> opened;
    for (int tag = 1; tag <= 2; ++tag) {
        // Queued before the call below because that call blocks until the dialog closes. The timer
        // fires inside the dialog's own event loop, when reference already points to the new
        // window.
        QTimer::singleShot(0, [&] {
            // These pointers dangle after flushDeletes(), so they are just counted. Comparing them
            // would prove nothing, as the second window may get the address of the first.
            opened.push_back(reference.data());
            QVERIFY(reference->isVisible());
            QCOMPARE(reference->parentWidget(), &owner);
            reference->accept();
        });
        AbreFormulario(reference, &owner, nullptr, false, true, tag);
        QVERIFY(!reference.isNull());  // released once its pending events are handled
        QCOMPARE(reference->tag, tag);
        flushDeletes();
        QVERIFY(reference.isNull());
    }
    QCOMPARE(opened.size(), std::size_t{2});
}

void AbreFormularioTest::modalTurnsKeyPreviewOnForAnyDialog() {
    QPointer<RecordingForm> form;
    bool previewOn = false;
    // Runs while the form is open; the results are kept outside and checked after the call has
    // returned.
    QTimer::singleShot(0, [&] {
        previewOn = form->keyPreview();
        QTest::keyClick(form->edit, Qt::Key_A);
        form->reject();
    });
    AbreFormulario(form, nullptr, nullptr, false, true);
    QVERIFY(previewOn);
    QCOMPARE(form->seen.size(), std::size_t{1});
    QCOMPARE(form->seen[0].key, int(Qt::Key_A));
    flushDeletes();

    QPointer<FilteringDialog> dialog;
    QTimer::singleShot(0, [&] {
        QTest::keyClick(dialog->edit, Qt::Key_B);
        dialog->reject();
    });
    AbreFormulario(dialog, nullptr, nullptr, false, true, 0);
    QCOMPARE(dialog->previewed, std::vector<int>{Qt::Key_B});
    flushDeletes();
}

void AbreFormularioTest::modalReleasesTheWindowWhenItsDisplayFails() {
    QPointer<ThrowingDialog> dialog;
    QVERIFY_THROWS_EXCEPTION(zelvo::Error, AbreFormulario(dialog, nullptr, nullptr, false, true));
    // The error has already reached the caller here, yet the window still exists: its deletion is
    // posted, not immediate.
    QVERIFY(!dialog.isNull());
    flushDeletes();
    QVERIFY(dialog.isNull());
}

void AbreFormularioTest::notModalDisablesTheMenuItemAndReturns_data() {
    QTest::addColumn<bool>("withMenuItem");
    QTest::addColumn<bool>("maximise");
    QTest::newRow("menu item, normal") << true << false;
    QTest::newRow("no menu item, maximised") << false << true;
}

void AbreFormularioTest::notModalDisablesTheMenuItemAndReturns() {
    QFETCH(bool, withMenuItem);
    QFETCH(bool, maximise);
    QAction item("Janela");
    QPointer<FilteringDialog> dialog;
    // Without a menu item, item is never passed on and must stay enabled; with one, it must be
    // disabled. Hence the expected value !withMenuItem below.
    AbreFormulario(dialog, nullptr, withMenuItem ? &item : nullptr, maximise, false, 3);
    QVERIFY(dialog);
    QVERIFY(dialog->isVisible());
    QCOMPARE(dialog->isMaximized(), maximise);
    QCOMPARE(item.isEnabled(), !withMenuItem);
    flushDeletes();
    QVERIFY(dialog);  // a window left open is not released
    // The window was opened without an owner, so no parent would free it.
    delete dialog;
}

void AbreFormularioTest::previewSeesKeysBeforeTheControl_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("editAfter");
    // keyClick without modifiers types the lower-case letter, so Key_A leaves "a". X is accepted
    // by the form and F5 carries no text, so both leave the edit empty.
    QTest::newRow("a key for the control") << int(Qt::Key_A) << "a";
    QTest::newRow("a key the form keeps") << int(Qt::Key_X) << "";
    QTest::newRow("a key the control lets through") << int(Qt::Key_F5) << "";
}

void AbreFormularioTest::previewSeesKeysBeforeTheControl() {
    QFETCH(int, key);
    QFETCH(QString, editAfter);
    RecordingForm form;
    form.setKeyPreview(true);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    form.edit->setFocus();

    QTest::keyClick(form.edit, Qt::Key(key));
    // Seen once, before the control had it, however far the key travelled afterwards.
    QCOMPARE(form.seen.size(), std::size_t{1});
    QCOMPARE(form.seen[0].key, key);
    // For the A row this proves the order: the text was empty when the form saw the key and is "a"
    // afterwards.
    QCOMPARE(form.seen[0].editText, QString());
    QCOMPARE(form.edit->text(), editAfter);
}

void AbreFormularioTest::previewCoversControlsAddedLater() {
    RecordingForm form;
    form.setKeyPreview(true);
    // Preview is already on at this point, and late sits two levels below the form, so neither new
    // controls nor nested ones may be missed.
    auto* box = new QWidget(&form);
    auto* late = new QLineEdit(box);
    form.layout()->addWidget(box);
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));

    QTest::keyClick(late, Qt::Key_X);
    QCOMPARE(form.seen.size(), std::size_t{1});
    QCOMPARE(late->text(), QString());  // kept by the form
    // Return is not accepted by the form's handler, so it is both recorded and turned into a line
    // break by the memo.
    QTest::keyClick(form.memo, Qt::Key_Return);
    QCOMPARE(form.seen.size(), std::size_t{2});
    QCOMPARE(form.memo->toPlainText(), QString("\n"));
}

void AbreFormularioTest::previewLeavesOtherWindowsAlone() {
    RecordingForm form;
    form.setKeyPreview(true);
    form.show();
    // The box is a child object of the form but a window of its own, so being a descendant of the
    // form must not be enough for preview.
    auto* box = new QMessageBox(QMessageBox::Information, "t", "x", QMessageBox::Ok, &form);
    auto* inner = new QLineEdit(box);
    box->show();
    QTest::keyClick(inner, Qt::Key_Q);
    QVERIFY(form.seen.empty());
    QCOMPARE(inner->text(), QString("q"));
    delete box;
}

void AbreFormularioTest::withoutPreviewTheControlComesFirst() {
    RecordingForm form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    QTest::keyClick(form.edit, Qt::Key_A);
    QVERIFY(form.seen.empty());  // the control used the key; nothing reached the form
    QCOMPARE(form.edit->text(), QString("a"));
    // QLineEdit ignores F5, and Qt then offers an ignored key press to the parent widget, which is
    // how the form gets it without preview.
    QTest::keyClick(form.edit, Qt::Key_F5);  // not used by the control: goes on to the form
    QCOMPARE(form.seen.size(), std::size_t{1});
    QCOMPARE(form.seen[0].key, int(Qt::Key_F5));
}

// Supplies the QApplication and runs the private slots in order; a slot ending in _data feeds rows
// to its namesake through QFETCH.
QTEST_MAIN(AbreFormularioTest)
#include "abre_formulario_test.moc"
