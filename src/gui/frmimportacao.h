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
#include "gui/run_dialog.h"

class QButtonGroup;
class QGroupBox;
class QRadioButton;

namespace zelvo::localsql {
class Connection;
}
namespace zelvo::server {
class Connection;
}

namespace zelvo::gui {

class TfrmPrincipal;

class TfrmImportacao : public RunDialog {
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

    // RadioImportacao's item: 0 "TOVALI", 1 "MIRUTE".
    int RadioImportacaoIndex() const;
    void setRadioImportacaoIndex(int index);

    QLabel* lblImportar = nullptr;
    QGroupBox* RadioImportacao = nullptr;
    QRadioButton* radTovali = nullptr;
    QRadioButton* radMirute = nullptr;

    // The accounting group met missing index files in this run.
    bool ProbIndices = false;
    // The run summary, created at the start of each run.
    QStringList arquivo;

    // Panel 2 of the main window shows the run's status texts.
    void setStatusPanel(const std::string& text) override;

  public slots:
    // The run (see the file comment); its errors are shown here and end it.
    void btnConfirmarClick() override;
    // Closes the dialog, disconnects the local SQL connection and empties panel 2.
    void btnFecharClick() override;

  protected:
    // Every key empties panel 2; Esc closes (once a running import has ended).
    void FormKeyDown(QKeyEvent* key) override;
    void reject() override;

  private:
    void FormCreate();

    TfrmPrincipal& frmPrincipal_;
    server::Connection& SQLConnection1_;
    localsql::Connection& AdsConnection1_;
    QButtonGroup* radioGroup_ = nullptr;
};

// The "Importação (Receber)" command: opens a fresh import dialog modally through
// AbreFormulario, on the connections of the main window's DM1.
void abreImportacao(TfrmPrincipal& frmPrincipal);

}  // namespace zelvo::gui
