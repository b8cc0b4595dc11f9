#include "gui/frmconexao.h"

#include <QAction>
#include <QButtonGroup>
#include <QCoreApplication>
#include <QFile>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <exception>
#include <string>

#include "common/build_settings.h"
#include "common/cp1252.h"
#include "config/config_file.h"
#include "gui/abre_formulario.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "gui/termination.h"
#include "gui/window_frame.h"
#include "sync/connection_confirm.h"

namespace zelvo::gui {

const QString TfrmConexao::kSucesso =
    QStringLiteral("         Conexão realizada com sucesso!            ");
const QString TfrmConexao::kFalha = QStringLiteral(
    "Falha ao tentar conectar o servidor, tente novamente mais tarde ou entre em contato com o "
    "suporte!");

namespace {

TfrmConexao::Terminate& terminateFunction() {
    static TfrmConexao::Terminate terminate = [] { QCoreApplication::exit(0); };
    return terminate;
}

QString fromCp1252(const std::string& text) {
    return QString::fromStdString(cp1252ToUtf8(text));
}

config::ConfigFile configuration(const TfrmPrincipal& frmPrincipal) {
    return config::ConfigFile(QFile::encodeName(frmPrincipal.configFilePath()).toStdString());
}

// The confirm's dealings with the data module, the configuration file and the main window.
class DialogSteps : public sync::ConfirmSteps {
  public:
    DialogSteps(TfrmPrincipal& frmPrincipal, config::ConfigFile config)
        : frmPrincipal_(frmPrincipal), config_(std::move(config)) {}

    void clearFlags() override { frmPrincipal_.dm1().flags.clear(); }
    void setFlag(int connection) override {
        data::ConnectionFlags& flags = frmPrincipal_.dm1().flags;
        flags.Conexao1 = connection == 1;
        flags.Conexao2 = connection == 2;
        flags.Conexao3 = connection == 3;
    }
    sync::LoginKeys loginKeys(int connection) override {
        const config::Login login = config_.login(connection);
        return {login.database, login.user, login.password, login.responseSeconds};
    }
    bool importModule() override { return config_.modules().importModule; }
    bool exportModule() override { return config_.modules().exportModule; }
    void setImportCommands(bool enabled) override {
        frmPrincipal_.actImportacao()->setEnabled(enabled);
        frmPrincipal_.actRelImportacao()->setEnabled(enabled);
        frmPrincipal_.actRelDadosAlterados()->setEnabled(enabled);
    }
    void setExportCommands(bool enabled) override {
        frmPrincipal_.actExportacao()->setEnabled(enabled);
        frmPrincipal_.actLogExportacao()->setEnabled(enabled);
    }
    void enableChangedRecordsCommand() override {
        frmPrincipal_.actRelDadosAlterados()->setEnabled(true);
    }

  private:
    TfrmPrincipal& frmPrincipal_;
    config::ConfigFile config_;
};

}  // namespace

TfrmConexao::Terminate TfrmConexao::setTerminate(Terminate terminate) {
    Terminate previous = std::move(terminateFunction());
    terminateFunction() =
        terminate ? std::move(terminate) : Terminate([] { QCoreApplication::exit(0); });
    return previous;
}

TfrmConexao::TfrmConexao(TfrmPrincipal& frmPrincipal, QWidget* parent)
    : Form(parent), frmPrincipal_(frmPrincipal) {
    setObjectName(QStringLiteral("frmConexao"));
    setWindowTitle(QStringLiteral("Conexão Servidor"));
    setFixedFrame(this, Qt::Dialog, QSize(467, 251));
    setKeyPreview(true);

    auto* upper = new QWidget(this);
    upper->setObjectName(QStringLiteral("pnlSuperior"));
    upper->setGeometry(0, 0, 467, 181);

    rgConexao = new QGroupBox(upper);
    rgConexao->setObjectName(QStringLiteral("rgConexao"));
    rgConexao->setGeometry(24, 16, 419, 49);
    items_ = new QButtonGroup(this);
    const QString captions[] = {QStringLiteral("Conexão 1"), QStringLiteral("Conexão 2"),
                                QStringLiteral("Conexão 3")};
    for (int i = 0; i < 3; ++i) {
        auto* item = new QRadioButton(captions[i], rgConexao);
        item->setObjectName(QStringLiteral("rgConexaoItem%1").arg(i));
        item->setGeometry(16 + i * 136, 16, 120, 20);
        items_->addButton(item, i);
    }
    connect(items_, &QButtonGroup::idClicked, this, &TfrmConexao::rgConexaoClick);

    auto* lblOrigem = new QLabel(QStringLiteral("Empresa Origem:"), upper);
    lblOrigem->setGeometry(24, 84, 200, 16);
    edtOrigem = new QLineEdit(upper);
    edtOrigem->setObjectName(QStringLiteral("edtOrigem"));
    edtOrigem->setGeometry(24, 102, 200, 21);
    edtOrigem->setReadOnly(true);
    auto* lblDestino = new QLabel(QStringLiteral("Empresa Destino:"), upper);
    lblDestino->setGeometry(243, 84, 200, 16);
    edtDestino = new QLineEdit(upper);
    edtDestino->setObjectName(QStringLiteral("edtDestino"));
    edtDestino->setGeometry(243, 102, 200, 21);
    edtDestino->setReadOnly(true);
    lblOrigem->setBuddy(edtOrigem);
    lblDestino->setBuddy(edtDestino);

    auto* lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("pnlInferior"));
    lower->setGeometry(0, 181, 467, 70);
    btnConfirmar = new TeBitBtn2(lower);
    btnConfirmar->setObjectName(QStringLiteral("btnConfirmar"));
    btnConfirmar->setKindPersonalizado(TeBitBtn2::eConfirmar);
    btnConfirmar->setGeometry(QRect(QPoint(136, 12), QSize(90, 46)));
    btnFechar = new TeBitBtn2(lower);
    btnFechar->setObjectName(QStringLiteral("btnFechar"));
    btnFechar->setKindPersonalizado(TeBitBtn2::eFechar);
    btnFechar->setGeometry(QRect(QPoint(241, 12), QSize(90, 46)));
    connect(btnConfirmar, &QPushButton::clicked, this, &TfrmConexao::btnConfirmarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TfrmConexao::btnFecharClick);

    setTabOrder(items_->button(0), edtOrigem);
    setTabOrder(edtOrigem, edtDestino);
    setTabOrder(edtDestino, btnConfirmar);
    setTabOrder(btnConfirmar, btnFechar);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
}

int TfrmConexao::itemIndex() const {
    return items_->checkedId();
}

void TfrmConexao::setItemIndex(int index) {
    if (QAbstractButton* item = items_->button(index)) {
        item->setChecked(true);
        rgConexaoClick();
    }
}

void TfrmConexao::rgConexaoClick() {
    const int connection = itemIndex() + 1;
    if (connection < 1) return;
    try {
        const config::Companies companies = configuration(frmPrincipal_).companies(connection);
        edtOrigem->setText(fromCp1252(companies.origin));
        edtDestino->setText(fromCp1252(companies.destination));
    } catch (const std::exception& error) {
        // An unreadable configuration file: say so; no error may reach the event loop.
        showMessage(this, MessageIcon::Error, QString::fromUtf8(error.what()));
    }
}

void TfrmConexao::btnConfirmarClick() {
    // Nothing chosen: the open connection and the commands stay as they are, and the user can
    // choose and confirm again.
    if (itemIndex() < 0) {
        showMessage(this, MessageIcon::Information, kEscolha());
        return;
    }
    btnConfirmar->setEnabled(false);
    btnFechar->setEnabled(false);
    DialogSteps steps(frmPrincipal_, configuration(frmPrincipal_));
    switch (sync::confirmConnection(frmPrincipal_.dm1().SQLConnection1, itemIndex() + 1,
                                      zelvo::build::kDefaultHost, steps)) {
        case sync::ConfirmOutcome::NoChoice:
            break;
        case sync::ConfirmOutcome::Connected:
            quitOnTerminationRequest();
            showMessage(this, MessageIcon::Information, kSucesso);
            close();
            break;
        case sync::ConfirmOutcome::Failed:
            // No detail of the error is shown: the server's words could name the user.
            showMessage(this, MessageIcon::Information, kFalha);
            terminateFunction()();
            break;
    }
    btnFechar->setEnabled(true);
}

QString TfrmConexao::kEscolha() {
    return tr("Choose connection 1, 2 or 3 and confirm again.");
}

void TfrmConexao::btnFecharClick() {
    close();
}

void TfrmConexao::FormKeyDown(QKeyEvent* key) {
    if (key->key() == Qt::Key_Escape) {
        key->accept();
        close();
    }
}

void abreConexao(TfrmPrincipal& frmPrincipal) {
    QPointer<TfrmConexao> frmConexao;
    AbreFormulario(frmConexao, &frmPrincipal, nullptr, false, true, frmPrincipal);
}

}  // namespace zelvo::gui
