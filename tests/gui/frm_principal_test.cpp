// The main window: its looks, which commands are available after each event of its life, the
// date panel, LeIni, and what a command does around the window it opens.
#include "gui/frm_principal.h"

#include <QAction>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QtTest>
#include <stdexcept>
#include <vector>

#include "common/error.h"
#include "gui/abre_formulario.h"
#include "gui/look.h"
#include "gui/message_box.h"
#include "message_recorder.h"

using zelvo::gui::MessageIcon;
using zelvo::gui::TDM1;
using zelvo::gui::TfrmPrincipal;
using Command = TfrmPrincipal::Command;

using zelvo::gui::testing::Message;
using zelvo::gui::testing::MessageRecorder;

namespace {

// Writes the configuration file into a fresh program folder; a null text leaves it absent.
class ProgramFolder {
  public:
    explicit ProgramFolder(const QByteArray& ini = QByteArray()) {
        if (!ini.isNull()) write(ini);
    }
    void write(const QByteArray& ini) {
        QFile file(dir_.filePath("ZELVOsincronismo.ini"));
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write ini");
        file.write(ini);
    }
    QString path() const { return dir_.path(); }

  private:
    QTemporaryDir dir_;
};

// Records the key events that reach a window.
class KeyRecorder : public QObject {
  public:
    struct Key {
        QEvent::Type type;
        int key;
        friend bool operator==(const Key&, const Key&) = default;
    };
    std::vector<Key> keys;

  protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
            keys.push_back({event->type(), static_cast<QKeyEvent*>(event)->key()});
        }
        return false;
    }
};

const std::vector<KeyRecorder::Key> kAtivaAltKeys = {
    {QEvent::KeyPress, Qt::Key_Alt},
    {QEvent::KeyRelease, Qt::Key_Alt},
    {QEvent::KeyPress, Qt::Key_Down},
    {QEvent::KeyRelease, Qt::Key_Down},
};

// Enabled state of every action, in a fixed order, as a string of 1 and 0 so a failing
// comparison shows the whole picture: Conectar, Importação, Exportação, Relatório Importação,
// Relatório Exportação, Configurações, Situação, Fechar, Dados Alterados.
QString enabledStates(const TfrmPrincipal& w) {
    QString out;
    for (QAction* a : {w.actConexao(), w.actImportacao(), w.actExportacao(), w.actRelImportacao(),
                       w.actLogExportacao(), w.actConfiguracoes(), w.actMudaStatus(), w.actFechar(),
                       w.actRelDadosAlterados()}) {
        out += a->isEnabled() ? '1' : '0';
    }
    return out;
}

QDate aTuesday() {
    return QDate(2013, 4, 2);
}

}  // namespace

class TfrmPrincipalTest : public QObject {
    Q_OBJECT

  private slots:
    void windowLooksAsDesigned();
    void ribbonShowsItsButtonsInOrder();
    void statusBarHasFourFixedPanels();
    void startUpSetsCommandsFromTheConfigurationFile_data();
    void startUpSetsCommandsFromTheConfigurationFile();
    void panelOneShowsDateAndWeekday_data();
    void panelOneShowsDateAndWeekday();
    void f8EnablesSettingsAndSituation_data();
    void f8EnablesSettingsAndSituation();
    void situationFollowsSettings();
    void commandRulesAfterItsWindowCloses_data();
    void commandRulesAfterItsWindowCloses();
    void commandWithoutWindowDoesNothing();
    void errorInACommandIsShownAndEndsIt();
    void conectarStaysDisabledAfterSettingsAreSavedWithoutRestart();
    void leIniReadsTheActiveConnectionsOrigin_data();
    void leIniReadsTheActiveConnectionsOrigin();
    void ativaAltPostsKeysToTheOwnWindowOnly();
    void ativaAltRestoresAMinimisedWindow();
    void activationRunsAtivaAlt();
    void panelTwoIsWritable();
};

void TfrmPrincipalTest::windowLooksAsDesigned() {
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    QCOMPARE(w.windowTitle(), QString("ZELVO Sincronismo"));
    // The ribbon and the status bar, with no empty area between them.
    QCOMPARE(w.size(), QSize(868, 126 + 23));
    QCOMPARE(w.minimumSize(), w.maximumSize());
    QVERIFY(!w.windowIcon().isNull());
    QVERIFY(!(w.windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(w.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(w.windowFlags() & Qt::WindowCloseButtonHint);
    QCOMPARE(w.font().family(), QString("Tahoma"));
    QCOMPARE(w.font().pixelSize(), 11);

    auto* ribbon = w.findChild<QTabWidget*>("Ribbon");
    QVERIFY(ribbon);
    QCOMPARE(ribbon->height(), 126);
    QCOMPARE(ribbon->count(), 1);
    QCOMPARE(ribbon->tabText(0), QString("Principal"));

    // The actions carry the names and captions of the design, and no shortcut.
    const std::vector<std::pair<QString, QString>> actions = {
        {"actConexao", "Conectar"},
        {"actImportação", "Importação (Receber)"},
        {"actExportação", "Exportação (Enviar)"},
        {"actRelImportacao", "Relatório Importação"},
        {"actLogExportacao", "Relatório Exportação"},
        {"actConfigurações", "Configurações"},
        {"actMudaStatus", "Situação"},
        {"actFechar", "Fechar"},
        {"actRelDadosAlterados", "Dados Alterados"},
    };
    for (const auto& [name, caption] : actions) {
        auto* action = w.findChild<QAction*>(name);
        QVERIFY2(action, qPrintable(name));
        QCOMPARE(action->text(), caption);
        QVERIFY(action->shortcut().isEmpty());
        QVERIFY2(!action->icon().isNull(), qPrintable(name + " has no picture"));
        QCOMPARE(action->icon().availableSizes().value(0), QSize(32, 32));
    }
}

void TfrmPrincipalTest::ribbonShowsItsButtonsInOrder() {
    // The program's font, as main() sets it: the captions are measured in it.
    zelvo::gui::applyProgramLook(*qApp);
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    auto* group = w.findChild<QToolBar*>("grpPrincipal");
    QVERIFY(group);
    QStringList all, visible;
    for (QAction* slot : group->actions()) {
        auto* button = qobject_cast<QToolButton*>(group->widgetForAction(slot));
        QVERIFY(button);
        all << button->text();
        if (button->isVisible()) visible << button->text();
        QCOMPARE(button->iconSize(), QSize(32, 32));
    }
    // The run logs and the changed-records report are within reach; Situação, which does
    // nothing, stays out of sight.
    QCOMPARE(all, QStringList({"Conectar Servidor", "Importação (Receber)", "Exportação (Enviar)",
                               "Relatório Importação", "Relatório Exportação", "Dados Alterados",
                               "Configurações", "Situação", "Fechar"}));
    QCOMPARE(visible, QStringList({"Conectar Servidor", "Importação (Receber)",
                                   "Exportação (Enviar)", "Relatório Importação",
                                   "Relatório Exportação", "Dados Alterados", "Configurações",
                                   "Fechar"}));
    // Each button fills the band's height and shows its whole caption; the group has a caption.
    for (QAction* slot : group->actions()) {
        auto* button = qobject_cast<QToolButton*>(group->widgetForAction(slot));
        QCOMPARE(button->height(), 76);
        if (!button->isVisible()) continue;
        QVERIFY2(button->width() >= button->fontMetrics().horizontalAdvance(button->text()),
                 qPrintable(QStringLiteral("%1: %2").arg(button->text()).arg(button->width())));
    }
    auto* caption = w.findChild<QLabel*>("lblGrupo");
    QVERIFY(caption && caption->isVisible() && !caption->text().isEmpty());
    // Enabling the action again must not give the button back the action's shorter caption.
    w.actConexao()->setEnabled(false);
    w.actConexao()->setEnabled(true);
    QCOMPARE(qobject_cast<QToolButton*>(group->widgetForAction(group->actions().first()))->text(),
             QString("Conectar Servidor"));
}

void TfrmPrincipalTest::statusBarHasFourFixedPanels() {
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.Status()->objectName(), QString("Status"));
    QCOMPARE(w.Status()->height(), 23);
    const std::array<int, 4> widths = {100, 100, 500, 200};
    int x = 0;
    for (int i = 0; i < 4; ++i) {
        auto* panel = w.Status()->findChild<QLabel*>(QString("Panel%1").arg(i));
        QVERIFY(panel);
        QCOMPARE(panel->width(), widths[i]);
        QCOMPARE(panel->x(), x);
        x += widths[i];
    }
    QCOMPARE(w.panelText(0), QString("ZELVO Sistemas"));
    QCOMPARE(w.panelText(2), QString());
    QCOMPARE(w.panelText(3), QString("Versão 1.0.3.1 - 04/04/2013"));
}

void TfrmPrincipalTest::startUpSetsCommandsFromTheConfigurationFile_data() {
    QTest::addColumn<QByteArray>("ini");  // null: no file
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("panel1");

    const QString date = "02/04/2013 - Ter";
    // Conectar, Importação, Exportação, Rel. Importação, Rel. Exportação, Configurações,
    // Situação, Fechar, Dados Alterados.
    QTest::newRow("no file") << QByteArray() << "000001110"
                             << "Data";
    QTest::newRow("empty file") << QByteArray("") << "100001110" << date;
    QTest::newRow("export module on")
        << QByteArray("[MODULO]\r\nEXPORTACAO=S\r\nIMPORTACAO=N\r\n") << "100000010" << date;
    QTest::newRow("import module on")
        << QByteArray("[MODULO]\r\nEXPORTACAO=N\r\nIMPORTACAO=S\r\n") << "100000010" << date;
    QTest::newRow("lower-case s and empty do not count")
        << QByteArray("[MODULO]\r\nEXPORTACAO=s\r\nIMPORTACAO=\r\n") << "100001110" << date;
    QTest::newRow("Sim does not count")
        << QByteArray("[MODULO]\r\nEXPORTACAO=Sim\r\n") << "100001110" << date;
    QTest::newRow("names in lower case are found")
        << QByteArray("[modulo]\r\nimportacao=S\r\n") << "100000010" << date;
    QTest::newRow("switch in another section does not count")
        << QByteArray("[CONEXAO1]\r\nEXPORTACAO=S\r\n") << "100001110" << date;
}

void TfrmPrincipalTest::startUpSetsCommandsFromTheConfigurationFile() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, enabled);
    QFETCH(QString, panel1);

    MessageRecorder recorder;
    ProgramFolder folder(ini);
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    QCOMPARE(enabledStates(w), enabled);
    QCOMPARE(w.panelText(1), panel1);
    QCOMPARE(recorder.messages.size(), std::size_t{0});  // a missing file is not reported
}

void TfrmPrincipalTest::panelOneShowsDateAndWeekday_data() {
    QTest::addColumn<QDate>("today");
    QTest::addColumn<QString>("text");
    QTest::newRow("Sunday") << QDate(2013, 3, 31) << "31/03/2013 - Dom";
    QTest::newRow("Monday") << QDate(2013, 4, 1) << "01/04/2013 - Seg";
    QTest::newRow("Tuesday") << QDate(2013, 4, 2) << "02/04/2013 - Ter";
    QTest::newRow("Wednesday") << QDate(2013, 4, 3) << "03/04/2013 - Qua";
    QTest::newRow("Thursday") << QDate(2013, 4, 4) << "04/04/2013 - Qui";
    QTest::newRow("Friday") << QDate(2013, 4, 5) << "05/04/2013 - Sex";
    QTest::newRow("Saturday") << QDate(2013, 4, 6) << "06/04/2013 - Sáb";
    QTest::newRow("leap day, Saturday") << QDate(2020, 2, 29) << "29/02/2020 - Sáb";
}

void TfrmPrincipalTest::panelOneShowsDateAndWeekday() {
    QFETCH(QDate, today);
    QFETCH(QString, text);
    ProgramFolder folder("[MODULO]\r\n");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), [today] { return today; });
    QCOMPARE(w.panelText(1), text);
    QCOMPARE(TfrmPrincipal::dateText(today), text);
}

void TfrmPrincipalTest::f8EnablesSettingsAndSituation_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<bool>("enables");
    QTest::newRow("F8") << int(Qt::Key_F8) << Qt::KeyboardModifiers(Qt::NoModifier) << true;
    QTest::newRow("Shift+F8") << int(Qt::Key_F8) << Qt::KeyboardModifiers(Qt::ShiftModifier)
                              << true;
    QTest::newRow("Ctrl+Alt+F8") << int(Qt::Key_F8)
                                 << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier)
                                 << true;
    QTest::newRow("F7") << int(Qt::Key_F7) << Qt::KeyboardModifiers(Qt::NoModifier) << false;
    QTest::newRow("F9") << int(Qt::Key_F9) << Qt::KeyboardModifiers(Qt::NoModifier) << false;
}

void TfrmPrincipalTest::f8EnablesSettingsAndSituation() {
    QFETCH(int, key);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(bool, enables);

    ProgramFolder folder("[MODULO]\r\nEXPORTACAO=S\r\n");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(enabledStates(w), QString("100000010"));
    QTest::keyClick(&w, Qt::Key(key), modifiers);
    QCOMPARE(enabledStates(w), enables ? QString("100001110") : QString("100000010"));
}

void TfrmPrincipalTest::situationFollowsSettings() {
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    // The settings dialog locks its own command when it closes.
    w.actConfiguracoes()->setEnabled(false);
    QVERIFY(!w.actMudaStatus()->isEnabled());
    w.actConfiguracoes()->setEnabled(true);
    QVERIFY(w.actMudaStatus()->isEnabled());
}

void TfrmPrincipalTest::commandRulesAfterItsWindowCloses_data() {
    QTest::addColumn<int>("command");
    QTest::addColumn<QString>("enabledAfter");
    // Start: everything enabled (as after a connection with both modules on).
    QTest::newRow("Conectar") << int(Command::Conexao) << "111111111";
    QTest::newRow("Importação") << int(Command::Importacao) << "100111111";
    QTest::newRow("Exportação") << int(Command::Exportacao) << "100111111";
    QTest::newRow("Relatório Importação") << int(Command::RelImportacao) << "111111111";
    QTest::newRow("Relatório Exportação") << int(Command::LogExportacao) << "100111111";
    QTest::newRow("Configurações") << int(Command::Configuracoes) << "111111111";
}

void TfrmPrincipalTest::commandRulesAfterItsWindowCloses() {
    QFETCH(int, command);
    QFETCH(QString, enabledAfter);

    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    for (QAction* a : w.actions()) a->setEnabled(true);

    // A real modal window that the user closes at once, without doing anything.
    QPointer<QDialog> dialog;
    int opened = 0;
    bool stateUnchangedWhileOpen = false;
    w.setOpener(Command(command), [&] {
        ++opened;
        QTimer::singleShot(0, [&] {
            stateUnchangedWhileOpen = enabledStates(w) == "111111111";
            dialog->reject();
        });
        zelvo::gui::AbreFormulario(dialog, &w, nullptr, false, true);
    });
    KeyRecorder keys;
    w.installEventFilter(&keys);

    QAction* actions[] = {w.actConexao(),       w.actImportacao(),    w.actExportacao(),
                          w.actRelImportacao(), w.actLogExportacao(), w.actConfiguracoes()};
    actions[command]->trigger();
    QCOMPARE(opened, 1);
    QVERIFY(stateUnchangedWhileOpen);
    QCOMPARE(enabledStates(w), enabledAfter);
    // The window has been released, and AtivaAlt ran after it closed.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(dialog.isNull());
    QCoreApplication::sendPostedEvents(&w);
    QCOMPARE(keys.keys, kAtivaAltKeys);
}

void TfrmPrincipalTest::commandWithoutWindowDoesNothing() {
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    for (QAction* a : w.actions()) a->setEnabled(true);
    KeyRecorder keys;
    w.installEventFilter(&keys);
    for (QAction* a : w.actions()) {
        if (a != w.actFechar()) a->trigger();
    }
    QCoreApplication::sendPostedEvents(&w);
    QCOMPARE(enabledStates(w), QString("111111111"));
    QVERIFY(keys.keys.empty());
}

void TfrmPrincipalTest::errorInACommandIsShownAndEndsIt() {
    MessageRecorder recorder;
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    for (QAction* a : w.actions()) a->setEnabled(true);
    w.setOpener(Command::Exportacao,
                [] { throw zelvo::Error("Tabela CLIENTES.dbf não encontrada em /x."); });
    KeyRecorder keys;
    w.installEventFilter(&keys);

    w.actExportacao()->trigger();
    QCOMPARE(recorder.messages.size(), std::size_t{1});
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QCOMPARE(recorder.messages[0].text, QString("Tabela CLIENTES.dbf não encontrada em /x."));
    // The command stopped where the error happened: nothing disabled, no AtivaAlt.
    QCOMPARE(enabledStates(w), QString("111111111"));
    QCoreApplication::sendPostedEvents(&w);
    QVERIFY(keys.keys.empty());
}

void TfrmPrincipalTest::conectarStaysDisabledAfterSettingsAreSavedWithoutRestart() {
    ProgramFolder folder;
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    QCOMPARE(enabledStates(w), QString("000001110"));
    // The settings dialog writes the file and locks its own command.
    w.setOpener(Command::Configuracoes, [&] {
        folder.write("[MODULO]\r\nEXPORTACAO=S\r\nIMPORTACAO=S\r\n");
        w.actConfiguracoes()->setEnabled(false);
    });
    w.actConfiguracoes()->trigger();
    QCOMPARE(enabledStates(w), QString("000000010"));
    QCOMPARE(w.panelText(1), QString("Data"));
}

void TfrmPrincipalTest::leIniReadsTheActiveConnectionsOrigin_data() {
    QTest::addColumn<int>("active");
    QTest::addColumn<QByteArray>("origin");
    QTest::newRow("none") << 0 << QByteArray("");
    QTest::newRow("connection 1") << 1 << QByteArray("153");
    QTest::newRow("connection 2") << 2 << QByteArray("2\xC7");  // Windows-1252 bytes as stored
    QTest::newRow("connection 3") << 3 << QByteArray("33");
}

void TfrmPrincipalTest::leIniReadsTheActiveConnectionsOrigin() {
    QFETCH(int, active);
    QFETCH(QByteArray, origin);
    ProgramFolder folder(
        "[CONEXAO1]\r\nORIGEM1=153\r\nDESTINO1=9\r\n"
        "[CONEXAO2]\r\nORIGEM2=2\xC7\r\n"
        "[CONEXAO3]\r\nORIGEM3=33\r\n");
    TDM1 dm1;
    dm1.flags.Conexao1 = active == 1;
    dm1.flags.Conexao2 = active == 2;
    dm1.flags.Conexao3 = active == 3;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    QCOMPARE(QByteArray::fromStdString(w.LeIni()), origin);

    // Read afresh on every call.
    folder.write(
        "[CONEXAO1]\r\nORIGEM1=7\r\n[CONEXAO2]\r\nORIGEM2=8\r\n[CONEXAO3]\r\nORIGEM3=9\r\n");
    const QByteArray changed[] = {"", "7", "8", "9"};
    QCOMPARE(QByteArray::fromStdString(w.LeIni()), changed[active]);
}

void TfrmPrincipalTest::ativaAltPostsKeysToTheOwnWindowOnly() {
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    KeyRecorder keys;
    w.installEventFilter(&keys);
    w.AtivaAlt();
    QVERIFY(keys.keys.empty());  // posted, not delivered on the spot
    QCoreApplication::sendPostedEvents(&w);
    QCOMPARE(keys.keys, kAtivaAltKeys);
}

void TfrmPrincipalTest::ativaAltRestoresAMinimisedWindow() {
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    w.showMinimized();
    QVERIFY(w.isMinimized());
    w.AtivaAlt();
    QVERIFY(!w.isMinimized());
}

void TfrmPrincipalTest::activationRunsAtivaAlt() {
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    KeyRecorder keys;
    w.installEventFilter(&keys);
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    QTRY_VERIFY(keys.keys.size() >= kAtivaAltKeys.size());
    const std::vector<KeyRecorder::Key> first(keys.keys.begin(),
                                              keys.keys.begin() + kAtivaAltKeys.size());
    QCOMPARE(first, kAtivaAltKeys);
}

void TfrmPrincipalTest::panelTwoIsWritable() {
    ProgramFolder folder("");
    TDM1 dm1;
    TfrmPrincipal w(dm1, folder.path(), aTuesday);
    w.setPanelText(2, "Aguarde ... os dados estão sendo sincronizados!");
    QCOMPARE(w.panelText(2), QString("Aguarde ... os dados estão sendo sincronizados!"));
    w.setPanelText(2, QString());
    QCOMPARE(w.panelText(2), QString());
    QCOMPARE(w.panelText(1), QString("02/04/2013 - Ter"));
}

QTEST_MAIN(TfrmPrincipalTest)
#include "frm_principal_test.moc"
