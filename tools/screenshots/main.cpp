// zelvo-screenshots OUTPUT_FOLDER: each window of the program, filled with sample data, saved as
// a PNG of its client area (main.png, conexao.png, configuracoes.png, exportacao.png,
// importacao.png, relexportacao.png, dadosalterados.png). Nothing is connected or written
// besides a configuration file and a run log in a temporary program folder.
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <cstdio>
#include <iostream>

#include "gui/dm1.h"
#include "gui/frm_principal.h"
#include "gui/frmconexao.h"
#include "gui/frmconfiguracoes.h"
#include "gui/frmexportacao.h"
#include "gui/frmimportacao.h"
#include "gui/frmreldadosalterados.h"
#include "gui/frmrellog.h"
#include "gui/look.h"
#include "l10n/install.h"

namespace {

void save(QWidget& window, const QDir& folder, const char* name) {
    window.show();
    QApplication::processEvents();
    const QString file = folder.filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
    if (!window.grab().save(file)) std::cerr << "cannot write " << file.toStdString() << "\n";
    window.hide();
}

void write(const QString& file, const QByteArray& bytes) {
    QFile out(file);
    if (out.open(QIODevice::WriteOnly)) out.write(bytes);
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2) {
        std::cerr << "usage: zelvo-screenshots OUTPUT_FOLDER\n";
        return 2;
    }
    zelvo::l10n::installTranslations();
    zelvo::gui::applyProgramLook(app);

    const QDir out(QString::fromLocal8Bit(argv[1]));
    QTemporaryDir program;
    write(program.filePath(QStringLiteral("ZELVOsincronismo.ini")),
          "[CONEXAO1]\r\nBASE1=/firebird/base.fdb\r\nNAME1=SYSDBA\r\nORIGEM1=12\r\nDESTINO1=13\r\n"
          "CLIENTES=S\r\nFORNECED=S\r\nCTLANCAM=S\r\nCOBRANCA=S\r\n[MODULO]\r\nEXPORTACAO=N\r\n"
          "IMPORTACAO=N\r\n");
    write(program.filePath(QStringLiteral("DadosExp.txt")),
          "Exporta\xe7\xe3o de 02/04/2013 08:15\r\n  CLIENTES: 12 copiados\r\n");

    zelvo::gui::TDM1 dm1;
    zelvo::gui::TfrmPrincipal principal(dm1, program.path());
    principal.setPanelText(2, QStringLiteral("Dados sincronizados com sucesso!"));
    save(principal, out, "main");
    dm1.flags.Conexao1 = true;

    zelvo::gui::TfrmConexao conexao(principal);
    conexao.setItemIndex(0);
    save(conexao, out, "conexao");
    zelvo::gui::TfrmConfiguracoes configuracoes(principal);
    save(configuracoes, out, "configuracoes");
    zelvo::gui::TfrmExportacao exportacao(dm1, program.path(), {});
    save(exportacao, out, "exportacao");
    zelvo::gui::TfrmImportacao importacao(principal, dm1.SQLConnection1, dm1.AdsConnection1);
    save(importacao, out, "importacao");
    zelvo::gui::TfrmRelExportacao relExportacao(program.path());
    save(relExportacao, out, "relexportacao");

    std::vector<zelvo::reports::ChangedRecord> rows;
    for (int i = 1; i <= 30; ++i) {
        rows.push_back({"Clientes", std::to_string(i), "Cliente n\xfamero " + std::to_string(i)});
    }
    zelvo::gui::TfrmRelDadosAlterados dados(rows, QDate(2013, 4, 2));
    save(dados, out, "dadosalterados");
    return 0;
}
