#include "gui/frmexportacao.h"

#include <QDate>
#include <QDateEdit>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProgressBar>
#include <exception>
#include <filesystem>
#include <optional>

#include "common/dates.h"
#include "config/config_file.h"
#include "gui/abre_formulario.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "gui/window_frame.h"
#include "sync/export/exportacao.h"

namespace zelvo::gui {

namespace {

constexpr int kClientWidth = 602;
constexpr int kClientHeight = 334;
constexpr int kUpperHeight = 264;

Date toDate(const QDate& date) {
    return Date{date.year(), date.month(), date.day()};
}

}  // namespace

TfrmExportacao::TfrmExportacao(TDM1& dm1, const QString& programFolder, StatusPanel statusPanel,
                               Clock today, QWidget* parent)
    : RunDialog(parent),
      dm1_(dm1),
      programFolder_(programFolder),
      statusPanel_(std::move(statusPanel)),
      today_(today ? std::move(today) : Clock([] { return QDate::currentDate(); })) {
    setObjectName(QStringLiteral("frmExportacao"));
    setWindowTitle(QStringLiteral("Exportação (Enviar)"));
    setFixedFrame(this, Qt::Dialog, QSize(kClientWidth, kClientHeight));
    setKeyPreview(true);

    auto* upper = new QWidget(this);
    upper->setObjectName(QStringLiteral("pnlSuperior"));
    upper->setGeometry(0, 0, kClientWidth, kUpperHeight);

    grpDados = new QGroupBox(QStringLiteral("Dados a serem enviados:"), upper);
    grpDados->setObjectName(QStringLiteral("grpDados"));
    grpDados->setGeometry(16, 8, 570, 168);

    QWidget* previous = createGroupChecks({16, 24, 186, 26, 176, 20});

    lblPeriodo = new QLabel(QStringLiteral("Período p/Exportação (Lan. Contábeis):"), grpDados);
    lblPeriodo->setObjectName(QStringLiteral("lblPeriodo"));
    lblPeriodo->setGeometry(16, 112, 220, 20);
    auto makeDate = [&](const char* name, int x) {
        auto* edit = new QDateEdit(grpDados);
        edit->setObjectName(QString::fromLatin1(name));
        edit->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
        edit->setCalendarPopup(true);
        edit->setGeometry(x, 134, 110, 22);
        return edit;
    };
    edtDataIni = makeDate("edtDataIni", 16);
    edtDataFim = makeDate("edtDataFim", 136);
    setTabOrder(previous, edtDataIni);
    setTabOrder(edtDataIni, edtDataFim);

    createProgress(upper, QRect(16, 186, 570, 20), QRect(16, 210, 570, 22));
    ProgressBar->setTextVisible(false);

    MemoRetorno = new QPlainTextEdit(upper);
    MemoRetorno->setObjectName(QStringLiteral("MemoRetorno"));
    MemoRetorno->setGeometry(8, 8, kClientWidth - 16, kUpperHeight - 16);
    MemoRetorno->setReadOnly(true);
    MemoRetorno->setLineWrapMode(QPlainTextEdit::NoWrap);
    QFont courier(QStringLiteral("Courier New"));
    courier.setStyleHint(QFont::TypeWriter);
    courier.setPixelSize(12);
    MemoRetorno->setFont(courier);

    auto* lower = new QWidget(this);
    lower->setObjectName(QStringLiteral("pnlInferior"));
    lower->setGeometry(0, kUpperHeight, kClientWidth, kClientHeight - kUpperHeight);
    createButtons(lower, QPoint(200, 12), QPoint(312, 12), 46, edtDataFim);

    if (parent) {
        const QRect owner = parent->window()->geometry();
        move(owner.center() - QPoint(width() / 2, height() / 2));
    }

    FormCreate();
}

TfrmExportacao::~TfrmExportacao() = default;

void TfrmExportacao::FormCreate() {
    MemoRetorno->hide();
    const config::ConfigFile configuration(
        std::filesystem::path(QFile::encodeName(programFolder_).toStdString()) / config::kFileName);
    std::optional<config::GroupFlags> groups;
    try {
        groups = configuration.exportGroups(dm1_.flags.active());
    } catch (const std::exception& error) {
        gui::showMessage(this, MessageIcon::Error, QString::fromUtf8(error.what()));
    }
    if (groups) setGroupChecks(*groups);
    HouveExportacao = false;
    const QDate yesterday = today_().addDays(-1);
    edtDataIni->setDate(yesterday);
    edtDataFim->setDate(yesterday);
}

void TfrmExportacao::btnConfirmarClick() {
    if (running_ || !btnConfirmar->isEnabled()) return;
    const Date dataIni = toDate(edtDataIni->date());
    const Date dataFim = toDate(edtDataFim->date());
    // Refused before anything is marked; the user corrects the period and confirms again.
    if (dataFim < dataIni) {
        gui::showMessage(this, MessageIcon::Warning,
                         QStringLiteral("O período para exportação é inválido: a data inicial "
                                        "(%1) é posterior à data final (%2). Corrija o período "
                                        "e confirme novamente.")
                             .arg(edtDataIni->date().toString(QStringLiteral("dd/MM/yyyy")),
                                  edtDataFim->date().toString(QStringLiteral("dd/MM/yyyy"))));
        return;
    }

    sync::ExportRequest request;
    request.programFolder = QFile::encodeName(programFolder_).toStdString();
    request.activeConnection = dm1_.flags.active();
    request.dataIni = dataIni;
    request.dataFim = dataFim;
    request.groups = checkedGroups();

    btnConfirmar->setEnabled(false);
    btnFechar->setEnabled(false);
    running_ = true;
    sync::ExportRun run(dm1_.SQLConnection1, *this);
    bool failed = false;
    try {
        run.run(request);
    } catch (const std::exception& error) {
        failed = true;
        gui::showMessage(this, MessageIcon::Error, QString::fromUtf8(error.what()));
    } catch (...) {
        failed = true;
        gui::showMessage(this, MessageIcon::Error,
                         QStringLiteral("A exportação foi interrompida por um erro desconhecido."));
    }
    running_ = false;
    HouveExportacao = HouveExportacao || run.HouveExportacao;
    // Close works after an error too, and panel 2 no longer says the run is going on.
    btnFechar->setEnabled(true);
    if (failed && statusPanel_) statusPanel_(runFailedText());
    if (run.showSummary() && !run.arquivo.empty()) {
        QStringList lines;
        for (const std::string& line : run.arquivo) lines << QString::fromUtf8(line);
        showSummary(lines);
    }
    if (closeAsked_) close();
}

void TfrmExportacao::btnFecharClick() {
    close();
    dm1_.AdsConnection1.disconnect();
    if (statusPanel_) statusPanel_(QString());
}

void TfrmExportacao::FormKeyDown(QKeyEvent* key) {
    if (statusPanel_) statusPanel_(QString());
    if (key->key() == Qt::Key_Escape) {
        key->accept();
        close();
    }
}

void TfrmExportacao::setStatusPanel(const std::string& text) {
    if (statusPanel_) statusPanel_(QString::fromUtf8(text));
}

void abreExportacao(TfrmPrincipal& frmPrincipal) {
    QPointer<TfrmExportacao> frmExportacao;
    AbreFormulario(frmExportacao, &frmPrincipal, nullptr, false, true, frmPrincipal.dm1(),
                   frmPrincipal.programFolder(),
                   TfrmExportacao::StatusPanel([&frmPrincipal](const QString& text) {
                       frmPrincipal.setPanelText(2, text);
                   }),
                   TfrmExportacao::Clock());
}

}  // namespace zelvo::gui
