// TfrmExportacao, "Exportação (Enviar)": the user picks the groups the configuration allows and
// the accounting period, and confirms one export run. The run itself lives in the sync layer;
// this window only reads its widgets, shows what the run reports and catches its errors.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <string>

#include "gui/dm1.h"
#include "gui/run_dialog.h"

class QDateEdit;

namespace zelvo::gui {

class TfrmPrincipal;

class TfrmExportacao : public RunDialog {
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

    QLabel* lblPeriodo = nullptr;
    QDateEdit* edtDataIni = nullptr;
    QDateEdit* edtDataFim = nullptr;

    // Set when a run copied a record; cleared when the window is created.
    bool HouveExportacao = false;

  public slots:
    void btnConfirmarClick() override;
    void btnFecharClick() override;

  protected:
    void FormKeyDown(QKeyEvent* key) override;

  private:
    void FormCreate();

    void setStatusPanel(const std::string& text) override;

    TDM1& dm1_;
    QString programFolder_;
    StatusPanel statusPanel_;
    Clock today_;
};

// The command "Exportação (Enviar)": a fresh export window of the main window's program folder,
// writing panel 2 of its status bar, shown modally through AbreFormulario.
void abreExportacao(TfrmPrincipal& frmPrincipal);

}  // namespace zelvo::gui
