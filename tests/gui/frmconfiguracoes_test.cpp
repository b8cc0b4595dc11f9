// The settings dialog: what it shows on opening, what it writes on confirming, and how each
// way of closing it leaves the file and the main window's settings command.
#include "gui/frmconfiguracoes.h"

#include <sys/resource.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QStyle>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "common/build_settings.h"
#include "common/cp1252.h"
#include "common/scrambler.h"
#include "config/config_file.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "message_recorder.h"

using zelvo::config::Group;
using zelvo::gui::MessageIcon;
using zelvo::gui::TDM1;
using zelvo::gui::TfrmConfiguracoes;
using zelvo::gui::TfrmPrincipal;

using zelvo::gui::testing::Message;
using zelvo::gui::testing::MessageRecorder;

namespace {

const QString kSucesso = QStringLiteral("         Configurações realizada com sucesso!          ");

// A program folder with a main window on it; the configuration file may be written first.
class Program {
  public:
    explicit Program(const QByteArray& ini = QByteArray()) {
        if (!ini.isNull()) write(ini);
        principal =
            std::make_unique<TfrmPrincipal>(dm1, dir.path(), [] { return QDate(2013, 4, 2); });
        principal->actConfiguracoes()->setEnabled(true);
    }
    QString iniPath() const { return dir.filePath("ZELVOsincronismo.ini"); }
    void write(const QByteArray& ini) const {
        QFile file(iniPath());
        if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) qFatal("cannot write ini");
        file.write(ini);
    }
    QByteArray bytes() const {
        QFile file(iniPath());
        if (!file.open(QIODevice::ReadOnly)) return QByteArray();
        return file.readAll();
    }
    // The stored bytes of a key.
    QByteArray value(const char* section, const char* key) const {
        return QByteArray::fromStdString(
            zelvo::config::ConfigFile(iniPath().toStdString()).value(section, key));
    }
    // The keys of each section in file order, section names in upper case.
    std::map<QString, QStringList> keys() const {
        std::map<QString, QStringList> out;
        QString section;
        for (QByteArray line : bytes().split('\n')) {
            line = line.trimmed();
            if (line.startsWith('[')) {
                section = QString::fromLatin1(line.mid(1, line.indexOf(']') - 1)).toUpper();
                out[section];
            } else if (line.contains('=')) {
                out[section] << QString::fromLatin1(line.left(line.indexOf('='))).trimmed();
            }
        }
        return out;
    }
    // A dialog opened as the command would open it, but shown without a modal loop.
    std::unique_ptr<TfrmConfiguracoes> open() {
        auto dialog = std::make_unique<TfrmConfiguracoes>(*principal);
        dialog->show();
        return dialog;
    }

    QTemporaryDir dir;
    TDM1 dm1;
    std::unique_ptr<TfrmPrincipal> principal;
};

// What a field shows for stored Windows-1252 bytes.
QString shownAs(const std::string& ansi) {
    return QString::fromStdString(zelvo::cp1252ToUtf8(ansi));
}

QByteArray scrambled(const char* password) {
    return QByteArray::fromStdString(zelvo::CifraSenha(password));
}

QLineEdit* edit(const TfrmConfiguracoes& d, const char* name) {
    auto* e = d.findChild<QLineEdit*>(name);
    if (!e) qFatal("no edit %s", name);
    return e;
}

QCheckBox* check(const TfrmConfiguracoes& d, const char* name) {
    auto* c = d.findChild<QCheckBox*>(name);
    if (!c) qFatal("no check box %s", name);
    return c;
}

}  // namespace

class TfrmConfiguracoesTest : public QObject {
    Q_OBJECT

  private slots:
    void windowLooksAsDesigned();
    void tabOrderRunsAsDesigned();
    void firstRunShowsTheDefaults();
    void freshSaveWritesEveryKey();
    void reopeningShowsScrambledPasswordMaskedAndDefaultHost();
    void typedPasswordReplacesTheStoredOne();
    void loadingReadsEveryField_data();
    void loadingReadsEveryField();
    void closingWithoutSaving_data();
    void closingWithoutSaving();
    void refusedWriteKeepsTheDialogAndTheOldFile();
    void textOutsideTheCodePageIsRefusedBeforeWriting();
    void commandOpensAFreshDialogEachTime();
};

void TfrmConfiguracoesTest::windowLooksAsDesigned() {
    Program program;
    auto d = program.open();
    QCOMPARE(d->windowTitle(), QString("Configurações"));
    QCOMPARE(d->size(), QSize(623, 463));
    QCOMPARE(d->minimumSize(), d->maximumSize());
    QVERIFY(!(d->windowFlags() & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(d->windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(d->keyPreview());

    QCOMPARE(d->pgcConexoes->count(), 3);
    QCOMPARE(d->pgcConexoes->tabText(0), QString("Conexão 1"));
    QCOMPARE(d->pgcConexoes->tabText(1), QString("Conexão 2"));
    QCOMPARE(d->pgcConexoes->tabText(2), QString("Conexão 3"));
    QCOMPARE(d->pgcConexoes->currentIndex(), 0);
    QCOMPARE(d->CheckExp->text(), QString("Exportação"));
    QCOMPARE(d->CheckImp->text(), QString("Importação"));
    QCOMPARE(d->btnConfirmar->kindPersonalizado(), zelvo::gui::TeBitBtn2::eConfirmar);
    QCOMPARE(d->btnFechar->kindPersonalizado(), zelvo::gui::TeBitBtn2::eFechar);

    // Labels and group boxes carry the designed texts.
    QStringList labels;
    for (auto* label : d->findChildren<QLabel*>()) labels << label->text();
    for (const char* text :
         {"Server Name:", "DataBase File:", "User Name:", "Senha:", "Origem:", "Destino:"}) {
        QVERIFY2(labels.contains(text), text);
    }
    QStringList groups;
    for (auto* group : d->findChildren<QGroupBox*>()) groups << group->title();
    for (const char* title : {"Configuração Conexão 1", "Configuração Conexão 2",
                              "Configuração Conexão 3", "Configurações Tabelas"}) {
        QVERIFY2(groups.contains(title), title);
    }

    // Pages 1 and 2 show nine boxes with their captions; page 3 only the accounting entries.
    const std::vector<std::pair<const char*, const char*>> boxes = {
        {"CheckClientes", "Cadastro de Clientes"},  {"CheckForneced", "Cadastro de Fornecedores"},
        {"CheckContabil", "Lançamentos Contábeis"}, {"CheckCobranca", "Cobrança"},
        {"CheckPagar", "Contas a Pagar"},           {"CheckReceber", "Contas a Receber"},
        {"CheckSaidas", "Notas Fiscais de Saída"},  {"CheckEntradas", "Notas Fiscais de Entrada"},
        {"CheckBancos", "Movimentação Banco"}};
    for (int page = 1; page <= 2; ++page) {
        d->pgcConexoes->setCurrentIndex(page - 1);
        for (const auto& [stem, caption] : boxes) {
            const QByteArray name = QByteArray(stem) + QByteArray::number(page);
            QCheckBox* box = check(*d, name.constData());
            QCOMPARE(box->text(), QString(caption));
            QVERIFY2(box->isVisible(), name.constData());
        }
    }
    d->pgcConexoes->setCurrentIndex(2);
    QCheckBox* lanc = check(*d, "checkLancContabil3");
    QCOMPARE(lanc->text(), QString("Lançamentos Contábeis"));
    QVERIFY(lanc->isVisible());
    int visibleOnPage3 = 0;
    for (auto* box : d->pgcConexoes->widget(2)->findChildren<QCheckBox*>()) {
        if (box->isVisible()) ++visibleOnPage3;
    }
    QCOMPARE(visibleOnPage3, 1);
    QVERIFY(d->findChild<QLineEdit*>("edtOrigem3"));
    QVERIFY(d->findChild<QLineEdit*>("edtDestino3"));

    // Password fields mask every character with an asterisk.
    for (const char* name : {"edtSenha1", "edtSenha2", "edtSenha3"}) {
        QLineEdit* senha = edit(*d, name);
        QCOMPARE(senha->echoMode(), QLineEdit::Password);
        QCOMPARE(senha->style()->styleHint(QStyle::SH_LineEdit_PasswordCharacter, nullptr, senha),
                 int('*'));
    }
}

void TfrmConfiguracoesTest::tabOrderRunsAsDesigned() {
    Program program;
    auto d = program.open();
    // The page control takes the focus on its tab bar.
    QStringList expected = {"edtServerName", "CheckExp", "CheckImp", "qt_tabwidget_tabbar"};
    expected << "edtDataBase1"
             << "edtUserName1"
             << "edtSenha1"
             << "edtEmpOrigem1"
             << "edtEmpDestino1"
             << "CheckClientes1"
             << "CheckForneced1"
             << "CheckContabil1"
             << "CheckCobranca1"
             << "CheckPagar1"
             << "CheckReceber1"
             << "CheckSaidas1"
             << "CheckEntradas1"
             << "CheckBancos1"
             << "btnConfirmar"
             << "btnFechar";
    // One round of the focus chain from the server name, keeping the controls Tab stops at on
    // the page shown.
    QStringList walked;
    QWidget* w = d->edtServerName;
    do {
        if (w->isVisibleTo(d.get()) && (w->focusPolicy() & Qt::TabFocus) &&
            w->focusProxy() == nullptr) {
            walked << w->objectName();
        }
        w = w->nextInFocusChain();
    } while (w != d->edtServerName);
    QCOMPARE(walked, expected);
}

void TfrmConfiguracoesTest::firstRunShowsTheDefaults() {
    Program program;  // no configuration file
    auto d = program.open();
    QCOMPARE(edit(*d, "edtDataBase1")->text(), QString("/firebird/"));
    QCOMPARE(edit(*d, "edtDataBase2")->text(), QString("/firebird/"));
    QCOMPARE(edit(*d, "edtDataBase3")->text(), QString("/firebird/rarerezirided.eve"));
    QCOMPARE(d->edtServerName->text(), QString::fromUtf8(zelvo::build::kDefaultHost));
    for (const char* name : {"edtUserName1", "edtSenha1", "edtEmpOrigem1", "edtEmpDestino2",
                             "edtOrigem3", "edtDestino3"}) {
        QVERIFY2(edit(*d, name)->text().isEmpty(), name);
    }
    QVERIFY(!d->CheckExp->isChecked());
    QVERIFY(!d->CheckImp->isChecked());
    for (auto* box : d->findChildren<QCheckBox*>()) QVERIFY(!box->isChecked());
}

void TfrmConfiguracoesTest::freshSaveWritesEveryKey() {
    MessageRecorder recorder;
    Program program;
    auto d = program.open();
    d->edtServerName->setText("servidor.local");
    edit(*d, "edtUserName1")->setText("SYSDBA");
    edit(*d, "edtSenha1")->setText("segredo");
    edit(*d, "edtEmpOrigem1")->setText("12");
    edit(*d, "edtEmpDestino1")->setText("34");
    edit(*d, "edtDataBase2")->setText("/firebird/outra.fdb");
    edit(*d, "edtOrigem3")->setText("ÁÇ");
    check(*d, "CheckSaidas1")->setChecked(true);
    check(*d, "CheckEntradas1")->setChecked(false);
    check(*d, "CheckCobranca1")->setChecked(true);
    check(*d, "CheckClientes2")->setChecked(true);
    check(*d, "checkLancContabil3")->setChecked(true);
    d->CheckImp->setChecked(true);

    QTest::mouseClick(d->btnConfirmar, Qt::LeftButton);

    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].text, kSucesso);
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Information);
    QCOMPARE(d->result(), int(QDialog::Accepted));
    QVERIFY(!d->isVisible());
    QVERIFY(!program.principal->actConfiguracoes()->isEnabled());
    QVERIFY(!program.principal->actMudaStatus()->isEnabled());

    const auto keys = program.keys();
    QCOMPARE(keys.size(), size_t(4));
    QCOMPARE(keys.at("CONEXAO1").size(), 17);
    QCOMPARE(keys.at("CONEXAO2").size(), 17);
    QCOMPARE(keys.at("CONEXAO3").size(), 7);
    QCOMPARE(keys.at("MODULO").size(), 2);
    // In the written order.
    QCOMPARE(keys.at("CONEXAO1"),
             QStringList({"SERVERNAME1", "BASE1", "NAME1", "CHAVE1", "ORIGEM1", "DESTINO1",
                          "CLIENTES", "FORNECED", "SIRBMOV", "SIPGMOV", "CTLANCAM", "COB2",
                          "COBRANCA", "SIBOLETO", "ENTRADAS", "SAIDAS", "BANCOS"}));
    QCOMPARE(keys.at("CONEXAO3"), QStringList({"SERVERNAME3", "BASE3", "NAME3", "CHAVE3", "ORIGEM3",
                                               "DESTINO3", "CTLANCAM"}));
    QCOMPARE(keys.at("MODULO"), QStringList({"IMPORTACAO", "EXPORTACAO"}));

    struct Expected {
        const char* section;
        const char* key;
        QByteArray value;
    };
    const std::vector<Expected> values = {
        {"CONEXAO1", "SERVERNAME1", "servidor.local"},
        {"CONEXAO2", "SERVERNAME2", "servidor.local"},
        {"CONEXAO3", "SERVERNAME3", "servidor.local"},
        {"CONEXAO1", "BASE1", "/firebird/"},
        {"CONEXAO2", "BASE2", "/firebird/outra.fdb"},
        {"CONEXAO3", "BASE3", "/firebird/rarerezirided.eve"},
        {"CONEXAO1", "NAME1", "SYSDBA"},
        {"CONEXAO1", "CHAVE1", scrambled("segredo")},
        {"CONEXAO2", "CHAVE2", ""},
        {"CONEXAO1", "ORIGEM1", "12"},
        {"CONEXAO1", "DESTINO1", "34"},
        {"CONEXAO3", "ORIGEM3", "\xC1\xC7"},  // Windows-1252 on disk
        {"CONEXAO1", "SAIDAS", "S"},
        {"CONEXAO1", "ENTRADAS", "N"},
        {"CONEXAO1", "COB2", "S"},
        {"CONEXAO1", "COBRANCA", "S"},
        {"CONEXAO1", "SIBOLETO", "S"},
        {"CONEXAO1", "CLIENTES", "N"},
        {"CONEXAO2", "CLIENTES", "S"},
        {"CONEXAO2", "COB2", "N"},
        {"CONEXAO3", "CTLANCAM", "S"},
        {"MODULO", "IMPORTACAO", "S"},
        {"MODULO", "EXPORTACAO", "N"},
    };
    for (const Expected& e : values) {
        QCOMPARE(program.value(e.section, e.key), e.value);
    }
}

void TfrmConfiguracoesTest::reopeningShowsScrambledPasswordMaskedAndDefaultHost() {
    MessageRecorder recorder;
    Program program;
    {
        auto d = program.open();
        d->edtServerName->setText("outro.servidor");
        edit(*d, "edtSenha1")->setText("segredo");
        edit(*d, "edtSenha3")->setText("abc");
        d->btnConfirmar->click();
    }
    auto d = program.open();
    QCOMPARE(edit(*d, "edtSenha1")->text(), shownAs(zelvo::CifraSenha("segredo")));
    QVERIFY(edit(*d, "edtSenha1")->text() != QString("segredo"));
    QCOMPARE(edit(*d, "edtSenha1")->echoMode(), QLineEdit::Password);
    QCOMPARE(edit(*d, "edtSenha3")->text(), shownAs(zelvo::CifraSenha("abc")));
    QVERIFY(edit(*d, "edtSenha2")->text().isEmpty());
    QCOMPARE(d->edtServerName->text(), QString::fromUtf8(zelvo::build::kDefaultHost));
}

void TfrmConfiguracoesTest::typedPasswordReplacesTheStoredOne() {
    MessageRecorder recorder;
    Program program;
    {
        auto d = program.open();
        edit(*d, "edtSenha1")->setText("primeira");
        d->btnConfirmar->click();
    }
    QCOMPARE(program.value("CONEXAO1", "CHAVE1"), scrambled("primeira"));
    {
        // Left as loaded: the stored password stays.
        auto d = program.open();
        edit(*d, "edtSenha2")->setText("nova");
        d->btnConfirmar->click();
    }
    QCOMPARE(program.value("CONEXAO1", "CHAVE1"), scrambled("primeira"));
    QCOMPARE(program.value("CONEXAO2", "CHAVE2"), scrambled("nova"));
    {
        // Typed over: the new password is stored.
        auto d = program.open();
        edit(*d, "edtSenha1")->setText("segunda");
        d->btnConfirmar->click();
    }
    QCOMPARE(program.value("CONEXAO1", "CHAVE1"), scrambled("segunda"));
    QCOMPARE(program.value("CONEXAO2", "CHAVE2"), scrambled("nova"));
    QCOMPARE(recorder.messages.size(), size_t(3));
    QCOMPARE(recorder.messages[2].text, kSucesso);
}

void TfrmConfiguracoesTest::loadingReadsEveryField_data() {
    QTest::addColumn<QByteArray>("ini");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");  // text, or "1"/"0" for a check box

    const QByteArray full =
        "[CONEXAO1]\r\nSERVERNAME1=gravado\r\nBASE1=/dados/um.fdb\r\nNAME1=ana\r\nCHAVE1=xyz\r\n"
        "ORIGEM1=12\r\nDESTINO1=Jo\xE3o\r\nCLIENTES=S\r\nFORNECED=s\r\nSIRBMOV=Sim\r\n"
        "SIPGMOV=S\r\nCTLANCAM=N\r\nCOB2=N\r\nCOBRANCA=N\r\nSIBOLETO=S\r\nENTRADAS=S\r\n"
        "SAIDAS=N\r\nBANCOS=S\r\n[conexao2]\r\nbase2=/dados/dois.fdb\r\nCOB2=S\r\nCOBRANCA=N\r\n"
        "[CONEXAO3]\r\nORIGEM3=77\r\nCTLANCAM=S\r\n[MODULO]\r\nIMPORTACAO=S\r\nEXPORTACAO=s\r\n";
    struct Row {
        const char* name;
        const char* control;
        const char* shown;
    };
    const Row rows[] = {
        {"base", "edtDataBase1", "/dados/um.fdb"},
        {"user", "edtUserName1", "ana"},
        {"password as stored", "edtSenha1", "xyz"},
        {"origin", "edtEmpOrigem1", "12"},
        {"destination in Windows-1252", "edtEmpDestino1", "João"},
        {"lower-case section and key", "edtDataBase2", "/dados/dois.fdb"},
        {"missing base empties the field", "edtDataBase3", ""},
        {"origin of connection 3", "edtOrigem3", "77"},
        {"server name not loaded", "edtServerName", zelvo::build::kDefaultHost},
        {"customers S", "CheckClientes1", "1"},
        {"suppliers lower-case s is off", "CheckForneced1", "0"},
        {"receivables Sim is off", "CheckReceber1", "0"},
        {"payables", "CheckPagar1", "1"},
        {"accounting N", "CheckContabil1", "0"},
        {"billing by SIBOLETO alone", "CheckCobranca1", "1"},
        {"incoming", "CheckEntradas1", "1"},
        {"outgoing", "CheckSaidas1", "0"},
        {"bank", "CheckBancos1", "1"},
        {"billing by COB2 on page 2", "CheckCobranca2", "1"},
        {"missing flag is off", "CheckClientes2", "0"},
        {"page 3 accounting", "checkLancContabil3", "1"},
        {"import switch", "CheckImp", "1"},
        {"export switch lower-case s", "CheckExp", "0"},
    };
    for (const Row& row : rows) {
        QTest::newRow(row.name) << full << QString(row.control) << QString::fromUtf8(row.shown);
    }
}

void TfrmConfiguracoesTest::loadingReadsEveryField() {
    QFETCH(QByteArray, ini);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    Program program(ini);
    auto d = program.open();
    if (auto* box = d->findChild<QCheckBox*>(control)) {
        QCOMPARE(box->isChecked() ? QString("1") : QString("0"), shown);
    } else {
        auto* field = d->findChild<QLineEdit*>(control);
        QVERIFY2(field, qPrintable(control));
        QCOMPARE(field->text(), shown);
    }
}

void TfrmConfiguracoesTest::closingWithoutSaving_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<bool>("disables");
    QTest::newRow("Esc") << "esc" << true;
    QTest::newRow("close button") << "button" << true;
    QTest::newRow("window's close box") << "box" << false;
}

void TfrmConfiguracoesTest::closingWithoutSaving() {
    QFETCH(QString, how);
    QFETCH(bool, disables);
    MessageRecorder recorder;
    const QByteArray ini = "[CONEXAO1]\r\nORIGEM1=12\r\n[MODULO]\r\nEXPORTACAO=N\r\n";
    Program program(ini);
    auto d = program.open();
    d->activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(d.get()));
    edit(*d, "edtEmpOrigem1")->setText("99");
    edit(*d, "edtSenha1")->setText("nova");
    d->CheckExp->setChecked(true);
    edit(*d, "edtEmpOrigem1")->setFocus();

    if (how == "esc") {
        QTest::keyClick(edit(*d, "edtEmpOrigem1"), Qt::Key_Escape);
    } else if (how == "button") {
        QTest::mouseClick(d->btnFechar, Qt::LeftButton);
    } else {
        d->close();
    }

    QVERIFY(!d->isVisible());
    QCOMPARE(d->result(), int(QDialog::Rejected));
    QCOMPARE(program.bytes(), ini);
    QVERIFY(recorder.messages.empty());
    QCOMPARE(program.principal->actConfiguracoes()->isEnabled(), !disables);
    QCOMPARE(program.principal->actMudaStatus()->isEnabled(), !disables);
}

void TfrmConfiguracoesTest::refusedWriteKeepsTheDialogAndTheOldFile() {
    MessageRecorder recorder;
    const QByteArray ini = "[CONEXAO1]\r\nORIGEM1=12\r\nCHAVE1=\r\n[MODULO]\r\nEXPORTACAO=S\r\n";
    Program program(ini);
    auto d = program.open();
    edit(*d, "edtEmpOrigem1")->setText("99");

    // A file size limit refuses the write for any user, root included.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit saved{};
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit small = saved;
    small.rlim_cur = 64;
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &small), 0);
    d->btnConfirmar->click();
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &saved), 0);

    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QVERIFY2(recorder.messages[0].text.startsWith("Unable to write to " + program.iniPath()),
             qPrintable(recorder.messages[0].text));
    QVERIFY(d->isVisible());
    QCOMPARE(program.bytes(), ini);
    QVERIFY(program.principal->actConfiguracoes()->isEnabled());
    QCOMPARE(edit(*d, "edtEmpOrigem1")->text(), QString("99"));

    // Once the system lets it, the same dialog saves.
    d->btnConfirmar->click();
    QCOMPARE(recorder.messages.back().text, kSucesso);
    QCOMPARE(program.value("CONEXAO1", "ORIGEM1"), QByteArray("99"));
}

void TfrmConfiguracoesTest::textOutsideTheCodePageIsRefusedBeforeWriting() {
    MessageRecorder recorder;
    const QByteArray ini = "[CONEXAO1]\r\nORIGEM1=12\r\n";
    Program program(ini);
    auto d = program.open();
    edit(*d, "edtUserName2")
        ->setText(QString::fromUtf8("usu\xE2\x82\xAC\xE4\xB8\xAD"));  // € ok, 中 not
    d->btnConfirmar->click();
    QCOMPARE(recorder.messages.size(), size_t(1));
    QCOMPARE(recorder.messages[0].icon, MessageIcon::Error);
    QVERIFY2(recorder.messages[0].text.contains("User Name:") &&
                 recorder.messages[0].text.contains("Conexão 2"),
             qPrintable(recorder.messages[0].text));
    QVERIFY(d->isVisible());
    QCOMPARE(program.bytes(), ini);
}

void TfrmConfiguracoesTest::commandOpensAFreshDialogEachTime() {
    MessageRecorder recorder;
    Program program;
    program.principal->setOpener(TfrmPrincipal::Command::Configuracoes,
                                 [&] { zelvo::gui::abreConfiguracoes(*program.principal); });
    std::vector<QPointer<TfrmConfiguracoes>> seen;
    for (int round = 0; round < 2; ++round) {
        program.principal->actConfiguracoes()->setEnabled(true);
        QTimer::singleShot(0, [&] {
            auto* d = qobject_cast<TfrmConfiguracoes*>(QApplication::activeModalWidget());
            QVERIFY(d);
            seen.push_back(d);
            d->btnFechar->click();
        });
        program.principal->actConfiguracoes()->trigger();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!program.principal->actConfiguracoes()->isEnabled());
    }
    QCOMPARE(seen.size(), size_t(2));
    QVERIFY(seen[0].isNull());  // released when it closed
    QVERIFY(seen[1].isNull());
    QVERIFY(!QFile::exists(program.iniPath()));
}

QTEST_MAIN(TfrmConfiguracoesTest)
#include "frmconfiguracoes_test.moc"
