// The two run-log viewers: small read-only windows that show the export log "DadosExp.txt" or
// the import log "DadosImp.txt" kept in the executable's folder, opened at the newest run.
#pragma once

#include <QString>

#include "gui/key_preview.h"

class QPlainTextEdit;

namespace zelvo::gui {

class TeBitBtn2;
class TfrmPrincipal;

// What tells the two viewers apart.
struct LogViewerLayout {
    const char* objectName;
    QString caption;
    QSize client;
    const char* logFile;
    QRect memo;          // within the upper area
    int upperHeight;     // the lower strip below it is 70 high
    QPoint closeButton;  // within the lower strip
};

class TfrmRelLog : public Form {
    Q_OBJECT

  public:
    QPlainTextEdit* cxMemo1 = nullptr;
    TeBitBtn2* btnFechar = nullptr;

    // The log file's full name: the program folder with its separator, then the file name.
    QString logPath() const;

  public slots:
    void btnFecharClick();

  protected:
    // Reads the log of `programFolder` at once; a file that cannot be read is reported and the
    // memo stays empty.
    TfrmRelLog(const LogViewerLayout& layout, const QString& programFolder, QWidget* parent);
    void FormKeyDown(QKeyEvent* key) override;

  private:
    void FormCreate();

    QString programFolder_;
    QString logFile_;
};

// "Relatório Exportação": DadosExp.txt.
class TfrmRelExportacao : public TfrmRelLog {
    Q_OBJECT

  public:
    explicit TfrmRelExportacao(const QString& programFolder, QWidget* parent = nullptr);
};

// "Relatório de Importações": DadosImp.txt.
class TfrmRelImportacao : public TfrmRelLog {
    Q_OBJECT

  public:
    explicit TfrmRelImportacao(const QString& programFolder, QWidget* parent = nullptr);
};

// The commands "Relatório Exportação" and "Relatório Importação": a fresh viewer of the main
// window's program folder, shown modally through AbreFormulario.
void abreRelExportacao(TfrmPrincipal& frmPrincipal);
void abreRelImportacao(TfrmPrincipal& frmPrincipal);

}  // namespace zelvo::gui
