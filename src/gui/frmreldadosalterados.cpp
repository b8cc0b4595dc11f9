#include "gui/frmreldadosalterados.h"

#include <QFile>
#include <QGuiApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPrintDialog>
#include <QPrinter>
#include <QScreen>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "common/cp1252.h"
#include "common/error.h"
#include "gui/abre_formulario.h"
#include "gui/frm_principal.h"
#include "gui/message_box.h"
#include "gui/tebitbtn2.h"
#include "localsql/connection.h"
#include "localsql/query.h"
#include "printout/changed_records_printout.h"
#include "sync/data_folder.h"

namespace zelvo::gui {

namespace {

QString fromAnsi(const std::string& text) {
    return QString::fromStdString(cp1252ToUtf8(text));
}

TfrmRelDadosAlterados::PrinterChooser& chooserSetting() {
    static TfrmRelDadosAlterados::PrinterChooser chooser;
    return chooser;
}

bool askWithPrintDialog(QPrinter& printer, QWidget* parent) {
    QPrintDialog dialog(&printer, parent);
    dialog.setWindowTitle(QStringLiteral("Imprimir Relatório Dados Alterados"));
    return dialog.exec() == QDialog::Accepted;
}

}  // namespace

TfrmRelDadosAlterados::PrinterChooser TfrmRelDadosAlterados::setPrinterChooser(
    PrinterChooser chooser) {
    PrinterChooser previous = std::move(chooserSetting());
    chooserSetting() = std::move(chooser);
    return previous;
}

TfrmRelDadosAlterados::TfrmRelDadosAlterados(std::vector<reports::ChangedRecord> rows, QDate today,
                                             QWidget* parent)
    : Form(parent), rows_(std::move(rows)), today_(today) {
    setObjectName(QStringLiteral("frmRelDadosAlterados"));
    setWindowTitle(QStringLiteral("Relatório Dados Alterados"));
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    // Room for a page of rows at a glance (the report's 11 rows left most of a list unseen).
    setFixedSize(640, 480);
    setKeyPreview(true);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(8, 8, 8, 6);
    grdDados = new QTreeWidget(this);
    grdDados->setObjectName(QStringLiteral("grdDados"));
    grdDados->setColumnCount(3);
    grdDados->setHeaderLabels(
        {QStringLiteral("Tipo"), QStringLiteral("Código"), QStringLiteral("Descrição")});
    grdDados->setRootIsDecorated(false);
    grdDados->setUniformRowHeights(true);
    grdDados->setAlternatingRowColors(true);
    grdDados->setSelectionBehavior(QAbstractItemView::SelectRows);
    grdDados->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grdDados->header()->setStretchLastSection(true);
    grdDados->setColumnWidth(0, 150);
    grdDados->setColumnWidth(1, 120);
    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows_.size()));
    for (const reports::ChangedRecord& row : rows_) {
        items << new QTreeWidgetItem(
            QStringList{fromAnsi(row.Tabela), fromAnsi(row.Codigo), fromAnsi(row.Descricao)});
    }
    grdDados->addTopLevelItems(items);
    column->addWidget(grdDados, 1);

    column->addLayout(confirmCloseRow(this, btnConfirmar, btnFechar));
    connect(btnConfirmar, &QPushButton::clicked, this, &TfrmRelDadosAlterados::btnConfirmarClick);
    connect(btnFechar, &QPushButton::clicked, this, &TfrmRelDadosAlterados::btnFecharClick);

    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        const QRect desktop = screen->availableGeometry();
        move(desktop.center() - QPoint(width() / 2, height() / 2));
    }
}

void TfrmRelDadosAlterados::btnConfirmarClick() {
    QPrinter printer(QPrinter::HighResolution);
    printout::preparaImpressora(printer);
    const PrinterChooser& chooser = chooserSetting();
    const bool chosen = chooser ? chooser(printer, this) : askWithPrintDialog(printer, this);
    if (!chosen) return;
    try {
        printout::ImprimeDadosAlterados(printer, rows_, today_);
    } catch (const std::exception& error) {
        QString text = QString::fromStdString(error.what());
        if (printer.outputFormat() == QPrinter::PdfFormat) {
            text = QString::fromStdString(printout::pdfRefusedText(
                QFile::encodeName(printer.outputFileName()).toStdString()));
        }
        showMessage(this, MessageIcon::Error, text);
    }
}

void TfrmRelDadosAlterados::btnFecharClick() {
    close();
}

void TfrmRelDadosAlterados::FormKeyDown(QKeyEvent* key) {
    if (key->key() == Qt::Key_Escape) {
        key->accept();
        close();
    }
}

void actRelDadosAlteradosRun(TfrmPrincipal& frmPrincipal) {
    const std::filesystem::path programFolder =
        QFile::encodeName(frmPrincipal.programFolder()).toStdString();
    const std::filesystem::path origin =
        sync::companyFolder(programFolder, sync::Product::Tovali, frmPrincipal.LeIni());

    // No run keeps a local SQL connection between commands, so the report always reads the
    // origin company's folder.
    localsql::Connection AdsConnection1;
    localsql::Query ibqPrincipal(AdsConnection1);
    std::vector<reports::ChangedRecord> rows =
        reports::runChangedRecords(AdsConnection1, ibqPrincipal, origin);

    if (rows.empty()) {
        showMessage(&frmPrincipal, MessageIcon::Information,
                    QString::fromUtf8(reports::kNenhumRegistro));
    } else {
        QPointer<TfrmRelDadosAlterados> frmRelDadosAlterados;
        AbreFormulario(frmRelDadosAlterados, &frmPrincipal, nullptr, false, true, std::move(rows),
                       QDate::currentDate());
    }
    frmPrincipal.AtivaAlt();
}

}  // namespace zelvo::gui
