#include "gui/frm_principal.h"

#include <QAction>
#include <QCoreApplication>
#include <QFile>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QScreen>
#include <QStatusBar>
#include <QTabWidget>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>
#include <exception>

#include "common/dates.h"
#include "config/config_file.h"
#include "gui/look.h"
#include "gui/message_box.h"
#include "gui/mrenter.h"
#include "gui/pictures.h"
#include "gui/window_frame.h"

namespace zelvo::gui {

namespace {

constexpr int kClientWidth = 868;
constexpr int kRibbonHeight = 126;
constexpr int kStatusHeight = 23;
// The window holds the ribbon and the status bar and nothing else: an empty area below the
// ribbon would only be dead space.
constexpr int kClientHeight = kRibbonHeight + kStatusHeight;
constexpr QSize kRibbonButton(64, 76);
constexpr std::array<int, 4> kPanelWidths = {100, 100, 500, 200};

// The status bar's panels keep their widths whatever the window's width: like the classic
// panel bar, the last one is simply cut off at the window's edge.
class PanelStatusBar : public QStatusBar {
  public:
    explicit PanelStatusBar(QWidget* parent) : QStatusBar(parent) {
        setObjectName(QStringLiteral("Status"));
        setSizeGripEnabled(false);
        setFixedHeight(kStatusHeight);
        for (std::size_t i = 0; i < panels.size(); ++i) {
            auto* panel = new QLabel(this);
            panel->setObjectName(QStringLiteral("Panel%1").arg(i));
            panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
            panel->setIndent(3);
            panel->setFixedWidth(kPanelWidths[i]);
            panels[i] = panel;
        }
        placePanels();
    }

    std::array<QLabel*, 4> panels{};

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QStatusBar::resizeEvent(event);
        placePanels();
    }

  private:
    void placePanels() {
        int x = 0;
        for (std::size_t i = 0; i < panels.size(); ++i) {
            panels[i]->setGeometry(x, 2, kPanelWidths[i], height() - 3);
            x += kPanelWidths[i];
        }
    }
};

QString pictureOf(const char* name) {
    return QStringLiteral(":/comandos/") + QLatin1String(name) + QStringLiteral(".png");
}

}  // namespace

TfrmPrincipal::TfrmPrincipal(TDM1& dm1, const QString& programFolder, Clock today, QWidget* parent)
    : QMainWindow(parent),
      dm1_(dm1),
      programFolder_(programFolder),
      today_(today ? std::move(today) : Clock([] { return QDate::currentDate(); })) {
    initPictures();
    setObjectName(QStringLiteral("frmPrincipal"));
    setWindowTitle(QStringLiteral("ZELVO Sincronismo"));
    setFixedFrame(this, Qt::Window, QSize(kClientWidth, kClientHeight));
    setWindowIcon(programIcon());
    MREnter_ = createMainWindowMREnter(this);

    actConexao_ = makeAction("actConexao", QStringLiteral("Conectar"), pictureOf("CONEXAO"));
    actConexao_->setIconText(QStringLiteral("Conectar Servidor"));
    actImportacao_ = makeAction("actImportação", QStringLiteral("Importação (Receber)"),
                                pictureOf("IMPORTACAO"));
    actExportacao_ =
        makeAction("actExportação", QStringLiteral("Exportação (Enviar)"), pictureOf("EXPORTACAO"));
    actRelImportacao_ = makeAction("actRelImportacao", QStringLiteral("Relatório Importação"),
                                   pictureOf("RELATORIO"));
    actLogExportacao_ = makeAction("actLogExportacao", QStringLiteral("Relatório Exportação"),
                                   pictureOf("RELATORIO"));
    actConfiguracoes_ =
        makeAction("actConfigurações", QStringLiteral("Configurações"), pictureOf("CONFIGURACOES"));
    actMudaStatus_ = makeAction("actMudaStatus", QStringLiteral("Situação"), pictureOf("SITUACAO"));
    actFechar_ = makeAction("actFechar", QStringLiteral("Fechar"), pictureOf("FECHAR"));
    actRelDadosAlterados_ = makeAction("actRelDadosAlterados", QStringLiteral("Dados Alterados"),
                                       pictureOf("DADOSALTERADOS"));

    connect(actConfiguracoes_, &QAction::enabledChanged, actMudaStatus_, &QAction::setEnabled);

    connect(actConexao_, &QAction::triggered, this, &TfrmPrincipal::actConexaoExecute);
    connect(actImportacao_, &QAction::triggered, this, &TfrmPrincipal::actImportacaoExecute);
    connect(actExportacao_, &QAction::triggered, this, &TfrmPrincipal::actExportacaoExecute);
    connect(actRelImportacao_, &QAction::triggered, this, &TfrmPrincipal::actRelImportacaoExecute);
    connect(actLogExportacao_, &QAction::triggered, this, &TfrmPrincipal::actLogExportacaoExecute);
    connect(actConfiguracoes_, &QAction::triggered, this, &TfrmPrincipal::actConfiguracoesExecute);
    // Situação has no handler: executing it changes nothing.
    connect(actFechar_, &QAction::triggered, this, &TfrmPrincipal::actFecharExecute);
    connect(actRelDadosAlterados_, &QAction::triggered, this,
            &TfrmPrincipal::actRelDadosAlteradosExecute);

    auto* client = new QWidget(this);
    auto* column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildRibbon();
    column->addWidget(ribbon_);
    setCentralWidget(client);
    buildStatusBar();

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }

    FormCreate();
}

QAction* TfrmPrincipal::makeAction(const char* name, const QString& caption,
                                   const QString& picture) {
    auto* action = new QAction(QIcon(picture), caption, this);
    action->setObjectName(QString::fromUtf8(name));
    addAction(action);
    return action;
}

QToolButton* TfrmPrincipal::addRibbonButton(QAction* action, const char* name, bool visible) {
    auto* button = new QToolButton(group_);
    button->setObjectName(QString::fromUtf8(name));
    button->setDefaultAction(action);
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setIconSize(QSize(32, 32));
    button->setAutoRaise(true);
    // The buttons fill the band's height and are as wide as their captions.
    button->setFixedHeight(kRibbonButton.height());
    button->setMinimumWidth(kRibbonButton.width());
    button->setFocusPolicy(Qt::NoFocus);
    group_->addWidget(button)->setVisible(visible);
    return button;
}

void TfrmPrincipal::buildRibbon() {
    ribbon_ = new QTabWidget(this);
    ribbon_->setObjectName(QStringLiteral("Ribbon"));
    ribbon_->setFixedHeight(kRibbonHeight);
    ribbon_->setStyleSheet(QStringLiteral(
        "QTabWidget#Ribbon::pane { border: 1px solid #8db2e3; top: -1px;"
        "  background: qlineargradient(x1:0, y1:0, x2:0, y2:1, stop:0 #f1f6fd,"
        "  stop:0.8 #d5e3f5, stop:1 #c1d6f1); }"
        "QTabWidget#Ribbon > QTabBar::tab { padding: 3px 14px; border: 1px solid #8db2e3;"
        "  border-bottom: none; border-top-left-radius: 3px; border-top-right-radius: 3px;"
        "  background: #f1f6fd; color: #15428b; }"
        "QToolBar { background: transparent; border: none; spacing: 2px; }"
        "QToolButton { color: #15428b; padding: 2px; }"
        "QToolButton:disabled { color: #8d8d8d; }"
        "QWidget#grpPrincipalBox { border-right: 1px solid #a5bfe0; }"
        "QLabel#lblGrupo { color: #3e6aaa; background: #c9daf0; }"));

    // One ribbon group: its buttons, and its caption along the bottom of the band.
    auto* page = new QWidget;
    auto* row = new QHBoxLayout(page);
    row->setContentsMargins(2, 1, 2, 1);
    row->setSpacing(0);
    auto* box = new QWidget(page);
    box->setObjectName(QStringLiteral("grpPrincipalBox"));
    auto* stack = new QVBoxLayout(box);
    stack->setContentsMargins(0, 0, 1, 0);
    stack->setSpacing(0);
    group_ = new QToolBar(box);
    group_->setObjectName(QStringLiteral("grpPrincipal"));
    group_->setMovable(false);
    group_->setFloatable(false);
    group_->setIconSize(QSize(32, 32));
    addRibbonButton(actConexao_, "btnConexao", true);
    addRibbonButton(actImportacao_, "btnImportacao", true);
    addRibbonButton(actExportacao_, "btnExportacao", true);
    // The run logs and the changed-records report are within reach, next to each other.
    addRibbonButton(actRelImportacao_, "btnRelImportacao", true);
    addRibbonButton(actLogExportacao_, "btnLogExportacao", true);
    addRibbonButton(actRelDadosAlterados_, "btnRelDadosAlterados", true);
    addRibbonButton(actConfiguracoes_, "btnConfiguracoes", true);
    addRibbonButton(actMudaStatus_, "btnMudaStatus", false);
    addRibbonButton(actFechar_, "btnFechar", true);
    stack->addWidget(group_, 1);
    auto* caption = new QLabel(tr("Synchronisation"), box);
    caption->setObjectName(QStringLiteral("lblGrupo"));
    caption->setAlignment(Qt::AlignCenter);
    stack->addWidget(caption);
    row->addWidget(box, 0, Qt::AlignLeft);
    row->addStretch(1);
    ribbon_->addTab(page, QStringLiteral("Principal"));
}

void TfrmPrincipal::buildStatusBar() {
    auto* status = new PanelStatusBar(this);
    panels_ = status->panels;
    panels_[0]->setText(QStringLiteral("ZELVO Sistemas"));
    panels_[1]->setText(QStringLiteral("Data"));
    panels_[3]->setText(QStringLiteral("Versão 1.0.3.1 - 04/04/2013"));
    setStatusBar(status);
}

QString TfrmPrincipal::configFilePath() const {
    return programFolder_ + QLatin1Char('/') + QLatin1String(config::kFileName);
}

void TfrmPrincipal::FormCreate() {
    const auto file = config::ConfigFile::inFolder(QFile::encodeName(programFolder_).toStdString());
    if (file.exists()) {
        try {
            const config::ModuleSwitches modules = file.modules();
            if (modules.exportModule || modules.importModule) {
                actConfiguracoes_->setEnabled(false);
            }
        } catch (const std::exception& error) {
            // The commands are still set up below; the user learns why the file was not used.
            showMessage(this, MessageIcon::Error, QString::fromUtf8(error.what()));
        }
        setPanelText(1, dateText(today_()));
    } else {
        actImportacao_->setEnabled(false);
        actExportacao_->setEnabled(false);
        actLogExportacao_->setEnabled(false);
        actRelImportacao_->setEnabled(false);
        actConexao_->setEnabled(false);
    }
    actImportacao_->setEnabled(false);
    actExportacao_->setEnabled(false);
    actLogExportacao_->setEnabled(false);
    actRelImportacao_->setEnabled(false);
    actRelDadosAlterados_->setEnabled(false);
}

QString TfrmPrincipal::dateText(const QDate& date) {
    const Date day{date.year(), date.month(), date.day()};
    return QString::fromStdString(formatDate(day)) + QStringLiteral(" - ") +
           QString::fromUtf8(weekdayAbbreviation(weekday(day)));
}

void TfrmPrincipal::setOpener(Command command, std::function<void()> opener) {
    openers_.at(static_cast<std::size_t>(command)) = std::move(opener);
}

QStatusBar* TfrmPrincipal::Status() const {
    return statusBar();
}

QString TfrmPrincipal::panelText(int panel) const {
    return panels_.at(static_cast<std::size_t>(panel))->text();
}

void TfrmPrincipal::setPanelText(int panel, const QString& text) {
    panels_.at(static_cast<std::size_t>(panel))->setText(text);
}

std::string TfrmPrincipal::LeIni() const {
    return config::ConfigFile::inFolder(QFile::encodeName(programFolder_).toStdString())
        .originCompany(dm1_.flags.active());
}

void TfrmPrincipal::AtivaAlt() {
    if (isMinimized()) setWindowState((windowState() & ~Qt::WindowMinimized) | Qt::WindowActive);
    raise();
    if (!isActiveWindow()) activateWindow();
    // Posted, not sent: they arrive after whatever the caller is finishing, as typed keys would.
    QCoreApplication::postEvent(this,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Alt, Qt::AltModifier));
    QCoreApplication::postEvent(this,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Alt, Qt::NoModifier));
    QCoreApplication::postEvent(this,
                                new QKeyEvent(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier));
    QCoreApplication::postEvent(this,
                                new QKeyEvent(QEvent::KeyRelease, Qt::Key_Down, Qt::NoModifier));
}

bool TfrmPrincipal::open(Command command) {
    const std::function<void()>& opener = openers_.at(static_cast<std::size_t>(command));
    if (!opener) return false;
    // An error ends the command where it happened and is shown, as no error may reach the
    // event loop.
    try {
        opener();
        return true;
    } catch (const std::exception& error) {
        showMessage(this, MessageIcon::Error, QString::fromUtf8(error.what()));
        return false;
    }
}

void TfrmPrincipal::disableImportExport() {
    actImportacao_->setEnabled(false);
    actExportacao_->setEnabled(false);
}

void TfrmPrincipal::actConexaoExecute() {
    if (open(Command::Conexao)) AtivaAlt();
}

void TfrmPrincipal::actImportacaoExecute() {
    if (!open(Command::Importacao)) return;
    AtivaAlt();
    disableImportExport();
}

void TfrmPrincipal::actExportacaoExecute() {
    if (!open(Command::Exportacao)) return;
    AtivaAlt();
    disableImportExport();
}

void TfrmPrincipal::actRelImportacaoExecute() {
    if (open(Command::RelImportacao)) AtivaAlt();
}

void TfrmPrincipal::actLogExportacaoExecute() {
    if (!open(Command::LogExportacao)) return;
    AtivaAlt();
    disableImportExport();
}

void TfrmPrincipal::actConfiguracoesExecute() {
    if (open(Command::Configuracoes)) AtivaAlt();
}

void TfrmPrincipal::actFecharExecute() {
    close();
}

void TfrmPrincipal::actRelDadosAlteradosExecute() {
    // The report brings the window forward itself when it ends well.
    open(Command::RelDadosAlterados);
}

void TfrmPrincipal::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_F8) {
        actConfiguracoes_->setEnabled(true);  // Situação follows
        event->accept();
        return;
    }
    QMainWindow::keyPressEvent(event);
}

void TfrmPrincipal::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) AtivaAlt();
}

}  // namespace zelvo::gui
