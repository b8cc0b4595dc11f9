// TfrmPrincipal: the program's main window. Its ribbon holds the commands that open every
// other window, its status bar shows the date and the runs' progress, and it decides which
// commands are available at each moment.
#pragma once

#include <QDate>
#include <QMainWindow>
#include <QString>
#include <array>
#include <functional>
#include <string>

#include "gui/dm1.h"

class QAction;
class QLabel;
class QStatusBar;
class QTabWidget;
class QToolBar;
class QToolButton;

namespace zelvo::gui {

class TMREnter;

class TfrmPrincipal : public QMainWindow {
    Q_OBJECT

  public:
    // The commands that open a window or run something; the other two (Situação, Fechar) have
    // fixed behaviour.
    enum class Command {
        Conexao,            // actConexao: the server connection dialog
        Importacao,         // actImportação: the import dialog
        Exportacao,         // actExportação: the export dialog
        RelImportacao,      // actRelImportacao: the import log viewer
        LogExportacao,      // actLogExportacao: the export log viewer
        Configuracoes,      // actConfigurações: the settings dialog
        RelDadosAlterados,  // actRelDadosAlterados: the changed-records report
    };

    // Today's date; tests put a fixed day in.
    using Clock = std::function<QDate()>;

    // Builds the window and runs its creation handler: reads the configuration file
    // "ZELVOsincronismo.ini" in `programFolder` (the executable's folder) to set the commands,
    // and writes the date into status panel 1. An empty clock means the system's.
    TfrmPrincipal(TDM1& dm1, const QString& programFolder, Clock today = {},
                  QWidget* parent = nullptr);

    TDM1& dm1() const { return dm1_; }
    QString programFolder() const { return programFolder_; }
    QString configFilePath() const;

    // The actions. Situação always follows Configurações: enabling or disabling one sets both.
    QAction* actConexao() const { return actConexao_; }
    QAction* actImportacao() const { return actImportacao_; }
    QAction* actExportacao() const { return actExportacao_; }
    QAction* actRelImportacao() const { return actRelImportacao_; }
    QAction* actLogExportacao() const { return actLogExportacao_; }
    QAction* actConfiguracoes() const { return actConfiguracoes_; }
    QAction* actMudaStatus() const { return actMudaStatus_; }
    QAction* actFechar() const { return actFechar_; }
    QAction* actRelDadosAlterados() const { return actRelDadosAlterados_; }

    // The Enter-key navigation of every window of the program.
    TMREnter* MREnter() const { return MREnter_; }

    // Gives a command what it opens. The opener shows its window modally (AbreFormulario) and
    // returns when the window has closed; the command then runs AtivaAlt and applies its own
    // rules (the export and import commands disable themselves). A command with no opener does
    // nothing. An error thrown by the opener is shown and ends the command there.
    void setOpener(Command command, std::function<void()> opener);

    // The status bar `Status` and its four panels (0 to 3).
    QStatusBar* Status() const;
    QString panelText(int panel) const;
    void setPanelText(int panel, const QString& text);

    // The origin company suffix of the active connection, read afresh from the configuration
    // file (Windows-1252 bytes as stored; empty when no connection is active or the key is
    // missing).
    std::string LeIni() const;

    // Brings the program's own window forward (restored if minimised) and posts to it the key
    // events Alt pressed, Alt released, Down pressed, Down released. Nothing goes to the
    // system's input stream, so no other program can receive them.
    void AtivaAlt();

    // "dd/MM/yyyy - Ddd", the text of status panel 1 for `date`.
    static QString dateText(const QDate& date);

  public slots:
    void actConexaoExecute();
    void actImportacaoExecute();
    void actExportacaoExecute();
    void actRelImportacaoExecute();
    void actLogExportacaoExecute();
    void actConfiguracoesExecute();
    void actFecharExecute();
    void actRelDadosAlteradosExecute();

  protected:
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;

  private:
    QAction* makeAction(const char* name, const QString& caption, const QString& picture);
    QToolButton* addRibbonButton(QAction* action, const char* name, bool visible);
    void buildRibbon();
    void buildStatusBar();
    void FormCreate();
    // Runs the command's opener; false when it has none or it failed (the error was shown).
    bool open(Command command);
    void disableImportExport();

    TDM1& dm1_;
    QString programFolder_;
    Clock today_;

    QAction* actConexao_ = nullptr;
    QAction* actImportacao_ = nullptr;
    QAction* actExportacao_ = nullptr;
    QAction* actRelImportacao_ = nullptr;
    QAction* actLogExportacao_ = nullptr;
    QAction* actConfiguracoes_ = nullptr;
    QAction* actMudaStatus_ = nullptr;
    QAction* actFechar_ = nullptr;
    QAction* actRelDadosAlterados_ = nullptr;
    TMREnter* MREnter_ = nullptr;

    QTabWidget* ribbon_ = nullptr;
    QToolBar* group_ = nullptr;
    std::array<QLabel*, 4> panels_{};
    std::array<std::function<void()>, 7> openers_;
};

}  // namespace zelvo::gui
