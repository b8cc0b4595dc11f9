#include "printout/changed_records_printout.h"

#include <QFile>
#include <QFontMetricsF>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPdfWriter>
#include <QPrinter>
#include <algorithm>
#include <cmath>

#include "common/cp1252.h"
#include "common/error.h"
#include "common/translation.h"

namespace zelvo::printout {

namespace {

// The report is laid out in the units of its original layout: pixels at 96 per inch, the band
// 740 units wide (the letter page less its margins).
constexpr double kBandWidth = 740;
constexpr double kUnitsPerInch = 96;
constexpr double kMarginMm = 10;

// Columns: where each starts, in units from the band's left edge.
constexpr double kTipoX = 0;
constexpr double kCodigoX = 234;
constexpr double kDescricaoX = 408;
constexpr double kColumnGap = 8;

// Vertical layout of the page header and the lines, in units.
constexpr double kTitleTop = 0;
constexpr double kTitleHeight = 22;
constexpr double kSubtitleTop = 24;
constexpr double kLineHeight = 18;
constexpr double kFirstRuleY = 46;
constexpr double kHeadsTop = 50;
constexpr double kSecondRuleY = 70;
constexpr double kRowsTop = 74;

QString fromAnsi(const std::string& text) {
    return QString::fromStdString(cp1252ToUtf8(text));
}

QFont reportFont(const char* family, double points, bool bold = false) {
    QFont font(QString::fromLatin1(family));
    font.setPointSizeF(points);
    font.setBold(bold);
    // Arial and Verdana are not on every system: the nearest sans-serif stands in.
    font.setStyleHint(QFont::SansSerif);
    return font;
}

}  // namespace

int ImprimeDadosAlterados(QPagedPaintDevice& device,
                          const std::vector<reports::ChangedRecord>& rows, const QDate& date) {
    QPainter painter;
    if (!painter.begin(&device)) {
        throw Error(translate("printout", "Unable to start printing the changed-records report: "
                                          "the printer or file refused it."));
    }
    // Device pixels per report unit, from the page's printable width.
    const QRectF paint = device.pageLayout().paintRectPixels(device.logicalDpiX());
    const double scale = paint.width() / kBandWidth;
    const double bandHeight = paint.height() / scale;
    auto at = [scale](double x, double y, double w, double h) {
        return QRectF(x * scale, y * scale, w * scale, h * scale);
    };
    auto rule = [&](double y) {
        QPen pen(Qt::black);
        pen.setWidthF(std::max(1.0, scale));
        painter.setPen(pen);
        painter.drawLine(QPointF(0, y * scale), QPointF(kBandWidth * scale, y * scale));
    };
    // A text in its column, cut with an ellipsis where it would run into the next one.
    auto cell = [&](const QString& text, double x, double width, double y, int align) {
        const QRectF box = at(x, y, width, kLineHeight);
        const QString shown =
            QFontMetricsF(painter.font(), &device).elidedText(text, Qt::ElideRight, box.width());
        painter.drawText(box, align | Qt::AlignVCenter | Qt::TextSingleLine, shown);
    };

    const QFont titleFont = reportFont("Verdana", 12, true);
    const QFont textFont = reportFont("Arial", 10);
    const QFont headFont = reportFont("Arial", 10, true);
    const int rowsPerPage =
        std::max(1, static_cast<int>(std::floor((bandHeight - kRowsTop) / kLineHeight)));
    const int pages = std::max(1, static_cast<int>((rows.size() + rowsPerPage - 1) / rowsPerPage));

    for (int page = 1; page <= pages; ++page) {
        if (page > 1) device.newPage();
        painter.setPen(Qt::black);
        painter.setFont(titleFont);
        cell(QStringLiteral("ZELVO Sincronismo"), 0, 500, kTitleTop, Qt::AlignLeft);
        painter.setFont(textFont);
        cell(QStringLiteral("Relatório de Registro Alterados"), 0, 500, kSubtitleTop,
             Qt::AlignLeft);
        cell(QStringLiteral("Data: ") + date.toString(QStringLiteral("dd/MM/yyyy")), 540, 200,
             kTitleTop + (kTitleHeight - kLineHeight) / 2, Qt::AlignRight);
        cell(QStringLiteral("Página: ") + QString::number(page), 540, 200, kSubtitleTop,
             Qt::AlignRight);
        rule(kFirstRuleY);
        painter.setFont(headFont);
        cell(QStringLiteral("Tipo"), kTipoX, kCodigoX - kTipoX - kColumnGap, kHeadsTop,
             Qt::AlignLeft);
        cell(QStringLiteral("Código"), kCodigoX, kDescricaoX - kCodigoX - kColumnGap, kHeadsTop,
             Qt::AlignLeft);
        cell(QStringLiteral("Descrição"), kDescricaoX, kBandWidth - kDescricaoX, kHeadsTop,
             Qt::AlignLeft);
        rule(kSecondRuleY);

        painter.setFont(textFont);
        painter.setPen(Qt::black);
        const std::size_t first = static_cast<std::size_t>(page - 1) * rowsPerPage;
        const std::size_t last = std::min(rows.size(), first + rowsPerPage);
        for (std::size_t i = first; i < last; ++i) {
            const double y = kRowsTop + static_cast<double>(i - first) * kLineHeight;
            cell(fromAnsi(rows[i].Tabela), kTipoX, kCodigoX - kTipoX - kColumnGap, y,
                 Qt::AlignLeft);
            cell(fromAnsi(rows[i].Codigo), kCodigoX, kDescricaoX - kCodigoX - kColumnGap, y,
                 Qt::AlignLeft);
            cell(fromAnsi(rows[i].Descricao), kDescricaoX, kBandWidth - kDescricaoX, y,
                 Qt::AlignLeft);
        }
    }
    if (!painter.end()) {
        throw Error(translate("printout", "Printing the changed-records report did not finish: "
                                          "the printer or file refused the pages."));
    }
    return pages;
}

std::string pdfRefusedText(const std::string& file) {
    return fill(translate("printout",
                          "Unable to write to %1: check that the folder exists and may be written."),
                {file});
}

void preparaImpressora(QPrinter& printer) {
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);
    printer.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                           QPageLayout::Millimeter);
    printer.setDocName(QStringLiteral("Relatório de Registro Alterados"));
    printer.setCreator(QStringLiteral("ZELVO Sincronismo"));
}

void salvaDadosAlteradosPdf(const QString& file, const std::vector<reports::ChangedRecord>& rows,
                            const QDate& date) {
    QPdfWriter pdf(file);
    pdf.setPageSize(QPageSize(QPageSize::Letter));
    pdf.setPageOrientation(QPageLayout::Portrait);
    pdf.setPageMargins(QMarginsF(kMarginMm, kMarginMm, kMarginMm, kMarginMm),
                       QPageLayout::Millimeter);
    pdf.setResolution(300);
    pdf.setTitle(QStringLiteral("Relatório de Registro Alterados"));
    pdf.setCreator(QStringLiteral("ZELVO Sincronismo"));
    try {
        ImprimeDadosAlterados(pdf, rows, date);
    } catch (const Error&) {
        throw Error(pdfRefusedText(QFile::encodeName(file).toStdString()));
    }
}

}  // namespace zelvo::printout
