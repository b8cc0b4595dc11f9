// TfrmImportacao: the import dialog, "Importação (Receber)". It offers the groups the
// configuration enables for the active connection and the product that receives them, and on
// Confirm runs the import (sync/import/import_run.h), showing its progress in its own widgets
// and in panel 2 of the main window.
#pragma once

#include <QPointer>
#include <QStringList>
#include <array>
#include <string>

#include "config/groups.h"
#include "gui/key_preview.h"
#include "sync/run_observer.h"

class QButtonGroup;
class QCheckBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QProgressBar;
class QRadioButton;

namespace zelvo::localsql {
class Connection;
}
namespace zelvo::server {
class Connection;
}

namespace zelvo::gui {

class TeBitBtn2;
class TfrmPrincipal;

class TfrmImportacao : public Form, public sync::RunObserver {
    Q_OBJECT

  public:
    // Runs the creation handler: the boxes by the configuration of `frmPrincipal`'s program
    // folder and the active connection of its DM1. The run uses the server connection and the
    // local SQL connection given.
    TfrmImportacao(TfrmPrincipal& frmPrincipal, server::Connection& SQLConnection1,
                   localsql::Connection& AdsConnection1, QWidget* parent = nullptr);

    // The destination company suffix of the active connection, read afresh from the
    // configuration file (Windows-1252 bytes as stored).
    std::string LeIni() const;

    // The box of a group.
    QCheckBox* check(config::Group group) const { return checks_[static_cast<std::size_t>(group)]; }
    // RadioImportacao's item: 0 "TOVALI", 1 "MIRUTE".
    int RadioImportacaoIndex() const;
    void setRadioImportacaoIndex(int index);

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
    QLabel* lblImportar = nullptr;
    QGroupBox* RadioImportacao = nullptr;
    QRadioButton* radTovali = nullptr;
    QRadioButton* radMirute = nullptr;
    QLabel* Lab = nullptr;
    QProgressBar* ProgressBar = nullptr;
    QPlainTextEdit* MemoRetorno = nullptr;
    TeBitBtn2* btnConfirmar = nullptr;
    TeBitBtn2* btnFechar = nullptr;

    // The accounting group met missing index files in this run.
    bool ProbIndices = false;
    // The run summary, created at the start of each run.
    QStringList arquivo;

    // RunObserver: the run's reports, shown in the dialog's widgets.
    void setLabel(const std::string& text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    int progressPosition() const override { return position_; }
    void setStatusPanel(const std::string& text) override;
    void showMessage(const std::string& text) override;
    void processEvents() override;

  public slots:
    // The run (see the file comment); its errors are shown here and end it.
    void btnConfirmarClick();
    // Closes the dialog, disconnects the local SQL connection and empties panel 2.
    void btnFecharClick();

  protected:
    // Every key empties panel 2; Esc closes (once a running import has ended).
    void FormKeyDown(QKeyEvent* key) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;

  private:
    void FormCreate();

    TfrmPrincipal& frmPrincipal_;
    server::Connection& SQLConnection1_;
    localsql::Connection& AdsConnection1_;
    std::array<QCheckBox*, config::kGroupCount> checks_{};
    QButtonGroup* radioGroup_ = nullptr;
    int position_ = 0;
    int maximum_ = 0;
    bool running_ = false;
    bool closeAsked_ = false;  // asked to close while the import ran
};

// The "Importação (Receber)" command: opens a fresh import dialog modally through
// AbreFormulario, on the connections of the main window's DM1.
void abreImportacao(TfrmPrincipal& frmPrincipal);

}  // namespace zelvo::gui
