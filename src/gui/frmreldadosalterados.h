// The changed-records report on the screen: the window "Relatório Dados Alterados" lists the
// origin company's changed records (kind, code, description), and its Confirm button prints
// them (printout/changed_records_printout.h) to a printer or to a PDF file.
#pragma once

#include <QDate>
#include <QString>
#include <functional>
#include <vector>

#include "gui/key_preview.h"
#include "reports/changed_records.h"

class QPrinter;
class QTreeWidget;

namespace zelvo::gui {

class TeBitBtn2;
class TfrmPrincipal;

class TfrmRelDadosAlterados : public Form {
    Q_OBJECT

  public:
    // Lets the user choose where Confirm prints, with the printer already set to the report's
    // paper: true to print, false when the user gave up. The program asks with the system's
    // print dialog (where a PDF file is one of the choices); tests put their own in.
    using PrinterChooser = std::function<bool(QPrinter& printer, QWidget* parent)>;
    // Returns the chooser that was in place; an empty one brings back the print dialog.
    static PrinterChooser setPrinterChooser(PrinterChooser chooser);

    // `rows` are shown in the order given; `today` is the date the printout carries.
    TfrmRelDadosAlterados(std::vector<reports::ChangedRecord> rows, QDate today,
                          QWidget* parent = nullptr);

    QTreeWidget* grdDados = nullptr;
    TeBitBtn2* btnConfirmar = nullptr;
    TeBitBtn2* btnFechar = nullptr;

    const std::vector<reports::ChangedRecord>& rows() const { return rows_; }

  public slots:
    // Asks where to print and prints every row. A printer that fails is reported; the window
    // stays open either way.
    void btnConfirmarClick();
    void btnFecharClick();

  protected:
    void FormKeyDown(QKeyEvent* key) override;

  private:
    std::vector<reports::ChangedRecord> rows_;
    QDate today_;
};

// The command "Dados Alterados": runs the changed-records query on the origin company's data
// folder of the active connection, shows "Nenhum registro encontrado!" (with its blanks) when
// nothing changed or else the window with the rows, then brings the main window forward
// (AtivaAlt). An error of the query goes on to the caller, before AtivaAlt.
void actRelDadosAlteradosRun(TfrmPrincipal& frmPrincipal);

}  // namespace zelvo::gui
