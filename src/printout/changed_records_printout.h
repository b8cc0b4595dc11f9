// The changed-records report on paper. Painting needs Qt's GUI and printing modules but no
// window, so the desktop program and the command line print the same pages.
#pragma once

#include <QDate>
#include <QString>
#include <string>
#include <vector>

#include "reports/changed_records.h"

class QPagedPaintDevice;
class QPrinter;

namespace zelvo::printout {

// Paints the report on a paged device set to letter paper with 10 mm margins: on every page
// the header ("ZELVO Sincronismo", "Relatório de Registro Alterados", the date, the page
// number, the column heads "Tipo", "Código", "Descrição" between two rules), then one line per
// row. Returns the number of pages. REQUIRES: a QGuiApplication (fonts).
int ImprimeDadosAlterados(QPagedPaintDevice& device,
                          const std::vector<reports::ChangedRecord>& rows, const QDate& date);

// Sets a printer (or a PDF printer) to the report's paper: letter, 10 mm margins, portrait.
void preparaImpressora(QPrinter& printer);

// The message for a PDF file that could not be written (UTF-8, in the user's language).
std::string pdfRefusedText(const std::string& file);

// Writes the report to a PDF file. Throws zelvo::Error ("Unable to write to <file>") when the
// file cannot be written.
void salvaDadosAlteradosPdf(const QString& file, const std::vector<reports::ChangedRecord>& rows,
                            const QDate& date);

}  // namespace zelvo::printout
