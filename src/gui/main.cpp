// The desktop program: creates the application state and the main window, then runs until the
// main window closes. It reads no arguments of its own.
#include <QApplication>
#include <exception>

#include "gui/dm1.h"
#include "gui/frm_principal.h"
#include "gui/frmconexao.h"
#include "gui/frmexportacao.h"
#include "gui/frmimportacao.h"
#include "gui/frmconfiguracoes.h"
#include "gui/frmreldadosalterados.h"
#include "gui/frmrellog.h"
#include "gui/look.h"
#include "gui/message_box.h"
#include "gui/termination.h"
#include "l10n/install.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    zelvo::gui::quitOnTerminationRequest();
    zelvo::l10n::installTranslations();
    zelvo::gui::applyProgramLook(app);
    try {
        zelvo::gui::TDM1 DM1;
        zelvo::gui::TfrmPrincipal frmPrincipal(DM1, QCoreApplication::applicationDirPath());
        frmPrincipal.setOpener(zelvo::gui::TfrmPrincipal::Command::Exportacao,
                               [&] { zelvo::gui::abreExportacao(frmPrincipal); });
        using Command = zelvo::gui::TfrmPrincipal::Command;
        frmPrincipal.setOpener(Command::Conexao, [&] { zelvo::gui::abreConexao(frmPrincipal); });
        frmPrincipal.setOpener(Command::Configuracoes,
                               [&] { zelvo::gui::abreConfiguracoes(frmPrincipal); });
        frmPrincipal.setOpener(Command::LogExportacao,
                               [&] { zelvo::gui::abreRelExportacao(frmPrincipal); });
        frmPrincipal.setOpener(Command::RelImportacao,
                               [&] { zelvo::gui::abreRelImportacao(frmPrincipal); });
        frmPrincipal.setOpener(Command::RelDadosAlterados,
                               [&] { zelvo::gui::actRelDadosAlteradosRun(frmPrincipal); });
        frmPrincipal.setOpener(Command::Importacao,
                               [&] { zelvo::gui::abreImportacao(frmPrincipal); });
        frmPrincipal.show();
        return app.exec();
    } catch (const std::exception& error) {
        zelvo::gui::showMessage(nullptr, zelvo::gui::MessageIcon::Error,
                                QString::fromUtf8(error.what()));
        return 1;
    }
}
