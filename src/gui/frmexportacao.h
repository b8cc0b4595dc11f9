// TfrmExportacao, "Exportação (Enviar)": the user picks the groups the configuration allows and
// the accounting period, and confirms one export run. The run itself lives in the sync layer;
// this window only reads its widgets, shows what the run reports and catches its errors.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <string>

#include "gui/dm1.h"
#include "gui/key_preview.h"
#include "sync/run_observer.h"

class QCheckBox;
class QDateEdit;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QCloseEvent;

namespace zelvo::gui {

class TeBitBtn2;
class TfrmPrincipal;

class TfrmExportacao : public Form, private sync::RunObserver {
    Q_OBJECT

  public:
    // Writes a text into panel 2 of the main window's status bar.
    using StatusPanel = std::function<void(const QString&)>;
    // Today's date; tests put a fixed day in.
    using Clock = std::function<QDate()>;

    // Builds the window and runs its creation handler: the group boxes as the configuration
    // file in `programFolder` allows them for DM1's active connection, both dates yesterday.
    // Runs go to DM1's server connection SQLConnection1.
    TfrmExportacao(TDM1& dm1, const QString& programFolder, StatusPanel statusPanel,
                   Clock today = {}, QWidget* parent = nullptr);
    ~TfrmExportacao() override;

    QGroupBox* grpDados = nullptr;
    QCheckBox* CheckClientes = nullptr;
    QCheckBox* CheckForneced = nullptr;
    QCheckBox* CheckContabil = nullptr;
    QCheckBox* CheckPagar = nullptr;
    QCheckBox* CheckReceber = nullptr;
    QCheckBox* CheckCobranca = nullptr;
    QCheckBox* CheckSaidas = nullptr;
    QCheckBox* CheckEntradas = nullptr;
    QCheckBox* CheckBancos = nullptr;
    QLabel* lblPeriodo = nullptr;
    QDateEdit* edtDataIni = nullptr;
    QDateEdit* edtDataFim = nullptr;
    QLabel* Lab = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* MemoRetorno = nullptr;
    TeBitBtn2* btnConfirmar = nullptr;
    TeBitBtn2* btnFechar = nullptr;

    // Set when a run copied a record; cleared when the window is created.
    bool HouveExportacao = false;
    // True while a run is going on.
    bool running() const { return running_; }
    // Where the progress bar's run stands (it may pass the bar's maximum).
    int progressPosition() const override { return position_; }

  public slots:
    void btnConfirmarClick();
    void btnFecharClick();

  protected:
    void FormKeyDown(QKeyEvent* key) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    void FormCreate();

    // RunObserver: the run's reports go to the widgets.
    void setLabel(const std::string& text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    void setStatusPanel(const std::string& text) override;
    void showMessage(const std::string& text) override;
    void processEvents() override;

    TDM1& dm1_;
    QString programFolder_;
    StatusPanel statusPanel_;
    Clock today_;
    int position_ = 0;
    bool running_ = false;
    bool closeAsked_ = false;
};

// The command "Exportação (Enviar)": a fresh export window of the main window's program folder,
// writing panel 2 of its status bar, shown modally through AbreFormulario.
void abreExportacao(TfrmPrincipal& frmPrincipal);

}  // namespace zelvo::gui
