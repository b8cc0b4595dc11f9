// The command button: what each kind does to caption, hint, picture and placement, the custom
// rules, the cancel button, and the message for a picture that cannot be read.
#include "gui/tebitbtn2.h"

#include <QDialog>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>
#include <QVBoxLayout>
#include <QtTest>
#include <vector>

#include "gui/button_layout.h"
#include "gui/message_box.h"
#include "message_recorder.h"

using zelvo::gui::ButtonLayout;
using zelvo::gui::calcButtonLayout;
using zelvo::gui::GlyphLayout;
using zelvo::gui::MessageIcon;
using zelvo::gui::TeBitBtn2;

// addColumn and QFETCH carry each value through Qt's metatype system, which has to know these two
// enums. The declarations stand at global scope, outside any namespace, and before the first test
// data that uses the types.
Q_DECLARE_METATYPE(TeBitBtn2::TKindPersonalizado)
Q_DECLARE_METATYPE(GlyphLayout)

using zelvo::gui::testing::Message;
using zelvo::gui::testing::MessageRecorder;

namespace {

// QImage's equality also compares the pixel format, and a picture that has been through a pixmap
// can come back in another format than the file had. Bringing both sides to one format leaves only
// size and pixels to differ.
QImage normalised(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

}  // namespace

// Qt Test runs the private slots as tests. A slot named like another plus _data runs first and
// fills a table; its partner then runs once for every row and reads the columns with QFETCH, so
// names and types must agree between the two.
class TeBitBtn2Test : public QObject {
    Q_OBJECT

  private slots:
    void startsAsEmptyCustomButtonOf90x46();
    void kindSetsCaptionHintPlacementAndPicture_data();
    void kindSetsCaptionHintPlacementAndPicture();
    void captionOrHintMakesTheButtonCustom_data();
    void captionOrHintMakesTheButtonCustom();
    void customKindKeepsLooksButResetsTheRest();
    void unreadablePictureIsReportedAndKeepsTheOldOne_data();
    void unreadablePictureIsReportedAndKeepsTheOldOne();
    void escClicksTheCancelButton_data();
    void escClicksTheCancelButton();
    void modalResultEndsTheDialog();
    void layoutPlacesPictureAndCaption_data();
    void layoutPlacesPictureAndCaption();
};

void TeBitBtn2Test::startsAsEmptyCustomButtonOf90x46() {
    TeBitBtn2 button;
    QCOMPARE(button.size(), QSize(90, 46));
    // Checked apart from size(): a layout asks for the hint, while a button placed by hand keeps
    // the size it was built with.
    QCOMPARE(button.sizeHint(), QSize(90, 46));
    QCOMPARE(button.kindPersonalizado(), TeBitBtn2::eCustom);
    QVERIFY(button.text().isEmpty());
    QVERIFY(button.glyph().isNull());
}

// Each row gives a kind and what it must leave on a button that already has other settings. A new
// kind needs a row here and a compiled-in picture under its resource name in upper case.
void TeBitBtn2Test::kindSetsCaptionHintPlacementAndPicture_data() {
    QTest::addColumn<TeBitBtn2::TKindPersonalizado>("kind");
    QTest::addColumn<QString>("resource");  // empty: no picture of its own
    QTest::addColumn<QString>("caption");   // null: the caption before stays
    QTest::addColumn<QString>("hint");      // null: the hint before stays
    QTest::addColumn<bool>("glyphLeft");    // false: the placement before stays

    // A default-built QString is null, not merely empty, and the test asks isNull() to tell "keep
    // the old text" from a text to be set. Writing \"\" here instead would make the test expect an
    // empty caption or hint.
    const QString kept;
    const QString fecha = "Fecha o formulario atual.";
    QTest::newRow("eIncluir") << TeBitBtn2::eIncluir << "eIncluir2"
                              << "&Incluir"
                              << "Inclui o registro atual." << true;
    QTest::newRow("eAlterar") << TeBitBtn2::eAlterar << "eAlterar2"
                              << "&Alterar"
                              << "Altera o registro atual." << true;
    QTest::newRow("eCancelar") << TeBitBtn2::eCancelar << "eCancelar2"
                               << "Ca&ncelar"
                               << "Cancela o registro atual. Abandona as Mudanças" << true;
    QTest::newRow("eGravar") << TeBitBtn2::eGravar << "eGravar2"
                             << "&Gravar"
                             << "Grava o registro atual." << true;
    QTest::newRow("eExcluir") << TeBitBtn2::eExcluir << "eExcluir2"
                              << "&Excluir"
                              << "Exclui o registro atual." << true;
    QTest::newRow("ePrimeiro") << TeBitBtn2::ePrimeiro << "ePrimeiro2"
                               << "P&rimeiro"
                               << "Posiciona no primeiro registro." << true;
    QTest::newRow("eAnterior") << TeBitBtn2::eAnterior << "eAnterior2"
                               << "Anteri&or"
                               << "Posiciona no registro anterior." << true;
    QTest::newRow("eProximo") << TeBitBtn2::eProximo << "eProximo2"
                              << "&Próximo"
                              << "Posiciona no próximo registro." << true;
    QTest::newRow("eUltimo") << TeBitBtn2::eUltimo << "eUltimo2"
                             << "&Último"
                             << "Posiciona no último registro." << true;
    // The resource name cannot be derived from the kind's name: ePesquisar uses ePesquisar2, while
    // the kind called ePesquisar2 uses ePesquisarN. eConfirmar with eConfirma2 and ePrintSetup
    // with eCONFIG_IMPRESSORA2 break the pattern too.
    QTest::newRow("ePesquisar") << TeBitBtn2::ePesquisar << "ePesquisar2" << kept << kept << true;
    QTest::newRow("ePesquisar2") << TeBitBtn2::ePesquisar2 << "ePesquisarN" << kept << kept << true;
    QTest::newRow("eAtualizar") << TeBitBtn2::eAtualizar << "eAtualizar2"
                                << "A&tualizar"
                                << "Atualiza a tabela." << true;
    QTest::newRow("eFechar") << TeBitBtn2::eFechar << "eFechar2"
                             << "&Fechar" << fecha << true;
    QTest::newRow("eVoltar") << TeBitBtn2::eVoltar << "eVoltar2"
                             << "&Voltar" << fecha << true;
    QTest::newRow("eConfirmar") << TeBitBtn2::eConfirmar << "eConfirma2"
                                << "&Confirmar"
                                << "Confirma a seleção." << true;
    // The one kind in this table expected to give a fresh button the cancel role. It also leaves
    // the placement alone, and its caption has no mnemonic.
    QTest::newRow("eSair") << TeBitBtn2::eSair << "eSair2"
                           << "Sair" << fecha << false;
    QTest::newRow("eImprimir") << TeBitBtn2::eImprimir << "eImprimir2"
                               << "Im&primir"
                               << "Imprimir." << true;
    QTest::newRow("eVisualiza") << TeBitBtn2::eVisualiza << "eVisualiza2"
                                << "&Visualizar"
                                << "Visualiza o relatório." << true;
    QTest::newRow("ePreview") << TeBitBtn2::ePreview << "ePreview2"
                              << "&Visualizar"
                              << "Visualiza o relatório." << true;
    QTest::newRow("eGrafico") << TeBitBtn2::eGrafico << "eGrafico2"
                              << "&Grafico"
                              << "Visualiza o Grafico." << true;
    // Caption and hint are kept or replaced independently: here the old caption stays although the
    // hint is new.
    QTest::newRow("ePrintSetup") << TeBitBtn2::ePrintSetup << "eCONFIG_IMPRESSORA2" << kept
                                 << "Seleciona a Impressora." << true;
    QTest::newRow("eCalculadora") << TeBitBtn2::eCalculadora << "eCALCULADORA2"
                                  << "&Calculadora"
                                  << "Calculadora" << false;
    // Same caption and hint as eCalculadora; only the kind and the picture tell the two apart.
    QTest::newRow("eCalcFita") << TeBitBtn2::eCalcFita << "eCALC_FITA2"
                               << "&Calculadora"
                               << "Calculadora" << false;
    // Only the picture is new here; caption, hint and placement all stay as they were.
    QTest::newRow("eCD") << TeBitBtn2::eCD << "eCD2" << kept << kept << false;
    QTest::newRow("eNovo") << TeBitBtn2::eNovo << "eNovo2"
                           << "&Novo"
                           << "Inclui um novo registro." << false;
}

void TeBitBtn2Test::kindSetsCaptionHintPlacementAndPicture() {
    QFETCH(TeBitBtn2::TKindPersonalizado, kind);
    QFETCH(QString, resource);
    QFETCH(QString, caption);
    QFETCH(QString, hint);
    QFETCH(bool, glyphLeft);

    MessageRecorder recorder;
    TeBitBtn2 button;
    // Starting values that no row sets, so that kept, replaced and reset can be told apart: Top
    // must become Left or stay Top, and 2, 3 and 7 must go back to 0, -1 and -1. Caption and hint
    // have to come before the kind, because setting either one afterwards turns the button into
    // eCustom.
    button.setCaption("Antes");
    button.setHint("Dica de antes");
    button.setLayout(GlyphLayout::Top);
    button.setModalResult(2);
    button.setMargin(3);
    button.setSpacing(7);

    button.setKindPersonalizado(kind);
    QCOMPARE(button.kindPersonalizado(), kind);
    // Reads the kind by its property name as well, so renaming the property breaks this test even
    // if the C++ getter still works.
    QCOMPARE(button.property("KindPersonalizado").toInt(), int(kind));
    QVERIFY(!button.isCustom());
    QCOMPARE(button.text(), caption.isNull() ? QString("Antes") : caption);
    QCOMPARE(button.toolTip(), hint.isNull() ? QString("Dica de antes") : hint);
    QCOMPARE(button.layout(), glyphLeft ? GlyphLayout::Left : GlyphLayout::Top);
    QCOMPARE(button.modalResult(), 0);
    QCOMPARE(button.margin(), -1);
    QCOMPARE(button.spacing(), -1);
    QCOMPARE(button.resourceName(), resource);
    QCOMPARE(button.isCancel(), kind == TeBitBtn2::eSair);

    // The picture is the one compiled in under the kind's resource name (any case).
    QCOMPARE(recorder.messages.size(), std::size_t{0});
    // Resource paths are case-sensitive, so the name is raised to upper case: eIncluir2 becomes
    // :/botoes/EINCLUIR2.png.
    const QImage expected(":/botoes/" + resource.toUpper() + ".png");
    // Two null images compare equal. Without this check a picture missing from the resources could
    // pass the comparison below when the button has none either.
    QVERIFY2(!expected.isNull(), qPrintable("no picture compiled in for " + resource));
    QCOMPARE(normalised(button.glyph().toImage()), normalised(expected));

    // Setting the same kind again changes nothing.
    const QImage once = normalised(button.glyph().toImage());
    button.setKindPersonalizado(kind);
    QCOMPARE(button.kindPersonalizado(), kind);
    QCOMPARE(button.text(), caption.isNull() ? QString("Antes") : caption);
    QCOMPARE(button.toolTip(), hint.isNull() ? QString("Dica de antes") : hint);
    QCOMPARE(button.layout(), glyphLeft ? GlyphLayout::Left : GlyphLayout::Top);
    QCOMPARE(normalised(button.glyph().toImage()), once);
    QCOMPARE(recorder.messages.size(), std::size_t{0});
}

// The property column does double duty: it is the name passed to setProperty and the switch that
// selects the setter and the expected texts.
void TeBitBtn2Test::captionOrHintMakesTheButtonCustom_data() {
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("throughPropertySystem");
    QTest::newRow("Caption in code") << "Caption" << false;
    QTest::newRow("Hint in code") << "Hint" << false;
    QTest::newRow("Caption as property") << "Caption" << true;
    QTest::newRow("Hint as property") << "Hint" << true;
}

void TeBitBtn2Test::captionOrHintMakesTheButtonCustom() {
    QFETCH(QString, property);
    QFETCH(bool, throughPropertySystem);

    TeBitBtn2 button;
    button.setKindPersonalizado(TeBitBtn2::eConfirmar);
    const QImage picture = normalised(button.glyph().toImage());
    if (throughPropertySystem) {
        // setProperty returns true only for a property declared in the class. For an unknown name
        // it would create a dynamic property and return false, so this also proves that Caption
        // and Hint are declared.
        QVERIFY(button.setProperty(property.toLatin1().constData(), QString("Próprio")));
    } else if (property == "Caption") {
        button.setCaption("Próprio");
    } else {
        button.setHint("Próprio");
    }
    QCOMPARE(button.kindPersonalizado(), TeBitBtn2::eCustom);
    QVERIFY(button.isCustom());
    // Only the text that was set changes; the other one and the picture still come from
    // eConfirmar. With the Hint rows the caption therefore stays \"&Confirmar\".
    QCOMPARE(button.text(), property == "Caption" ? QString("Próprio") : QString("&Confirmar"));
    QCOMPARE(button.toolTip(),
             property == "Hint" ? QString("Próprio") : QString("Confirma a seleção."));
    QCOMPARE(normalised(button.glyph().toImage()), picture);
}

void TeBitBtn2Test::customKindKeepsLooksButResetsTheRest() {
    TeBitBtn2 button;
    button.setKindPersonalizado(TeBitBtn2::eExcluir);
    const QImage picture = normalised(button.glyph().toImage());
    // eExcluir places the picture on the left, so Bottom shows that going to eCustom leaves the
    // placement alone instead of setting it again.
    button.setLayout(GlyphLayout::Bottom);
    button.setModalResult(1);
    button.setMargin(2);
    button.setSpacing(5);

    button.setKindPersonalizado(TeBitBtn2::eCustom);
    QCOMPARE(button.kindPersonalizado(), TeBitBtn2::eCustom);
    QCOMPARE(button.text(), QString("&Excluir"));
    QCOMPARE(button.toolTip(), QString("Exclui o registro atual."));
    QCOMPARE(normalised(button.glyph().toImage()), picture);
    QCOMPARE(button.layout(), GlyphLayout::Bottom);
    // The name is cleared although the picture it led to stays, so an empty resource name does not
    // mean that the button has no picture.
    QVERIFY(button.resourceName().isEmpty());
    QCOMPARE(button.modalResult(), 0);
    QCOMPARE(button.margin(), -1);
    QCOMPARE(button.spacing(), -1);
}

// Each row relies on the state in which the test body leaves that kind's file, so a new row needs
// its own broken file there. eIncluir is taken: it supplies the sound picture that has to survive.
void TeBitBtn2Test::unreadablePictureIsReportedAndKeepsTheOldOne_data() {
    QTest::addColumn<TeBitBtn2::TKindPersonalizado>("kind");
    QTest::addColumn<QString>("resource");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("hint");
    QTest::newRow("missing") << TeBitBtn2::eGravar << "eGravar2"
                             << "&Gravar"
                             << "Grava o registro atual.";
    QTest::newRow("not a PNG") << TeBitBtn2::eAlterar << "eAlterar2"
                               << "&Alterar"
                               << "Altera o registro atual.";
    QTest::newRow("cut short") << TeBitBtn2::eExcluir << "eExcluir2"
                               << "&Excluir"
                               << "Exclui o registro atual.";
}

void TeBitBtn2Test::unreadablePictureIsReportedAndKeepsTheOldOne() {
    QFETCH(TeBitBtn2::TKindPersonalizado, kind);
    QFETCH(QString, resource);
    QFETCH(QString, caption);
    QFETCH(QString, hint);

    // A picture folder where EINCLUIR2 is sound, EALTERAR2 is text, EEXCLUIR2 is a PNG cut
    // after its header and EGRAVAR2 is absent. Lower-case file names would not be found: the
    // names are looked up in upper case.
    QTemporaryDir folder;
    QVERIFY(folder.isValid());
    QVERIFY(QFile::copy(":/botoes/EINCLUIR2.png", folder.filePath("EINCLUIR2.png")));
    QFile text(folder.filePath("EALTERAR2.png"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("this is not a picture");
    // QFile buffers what it writes; closing puts the bytes on disk before the button reads the
    // folder.
    text.close();
    QFile whole(":/botoes/EEXCLUIR2.png");
    QVERIFY(whole.open(QIODevice::ReadOnly));
    QFile cut(folder.filePath("EEXCLUIR2.png"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // The PNG signature takes 8 bytes and the header chunk 25, so 40 bytes hold those 33 and the
    // first 7 of the next chunk. The file still looks like a PNG but has no complete image data.
    cut.write(whole.read(40));
    cut.close();
    QVERIFY(QFile::copy(":/botoes/EGRAVAR2.png", folder.filePath("egravar2.png")));

    // The folder is a static setting shared by all buttons, hence the previous value is kept for
    // putting back.
    const QString previousFolder = TeBitBtn2::setPictureFolder(folder.path());
    MessageRecorder recorder;
    TeBitBtn2 button;
    button.setKindPersonalizado(TeBitBtn2::eIncluir);
    QCOMPARE(recorder.messages.size(), std::size_t{0});
    const QImage before = normalised(button.glyph().toImage());
    // A null picture here would make the final comparison meaningless, since null equals null.
    QVERIFY(!before.isNull());

    button.setKindPersonalizado(kind);
    // Put back ahead of the checks below, because a failing QCOMPARE or QVERIFY leaves the
    // function at once and later tests would look in the deleted temporary folder.
    TeBitBtn2::setPictureFolder(previousFolder);

    QCOMPARE(recorder.messages.size(), std::size_t{1});
    // front() needs a non-empty list, which the count check just above ensures.
    const Message& message = recorder.messages.front();
    QCOMPARE(message.icon, MessageIcon::Information);
    // The message names the resource in the kind's own spelling, not in the upper case used for
    // the file: for the missing picture it starts with \"Erro lendo imagem do botão:eGravar2->\"
    // and a carriage return.
    const QString start = "Erro lendo imagem do botão:" + resource + "->\r";
    QVERIFY2(message.text.startsWith(start), qPrintable(message.text));
    QVERIFY2(message.text.size() > start.size(), "the reader's own error text is missing");
    // The kind's other settings took effect; the picture stays the one before.
    QCOMPARE(button.kindPersonalizado(), kind);
    QCOMPARE(button.text(), caption);
    QCOMPARE(button.toolTip(), hint);
    QCOMPARE(normalised(button.glyph().toImage()), before);
}

// The key has three possible fates: the button takes it and the dialog stays, nobody acts on it
// because of the modifier, or the disabled button lets it through and the dialog rejects itself.
void TeBitBtn2Test::escClicksTheCancelButton_data() {
    QTest::addColumn<bool>("buttonEnabled");
    QTest::addColumn<Qt::KeyboardModifiers>("modifiers");
    QTest::addColumn<int>("clicks");
    QTest::addColumn<bool>("dialogRejected");
    // The modifiers are wrapped explicitly because Qt Test compares the type of each value with
    // that of its column; a bare Qt::NoModifier is the enum, not the flags type.
    QTest::newRow("plain Esc") << true << Qt::KeyboardModifiers(Qt::NoModifier) << 1 << false;
    QTest::newRow("Shift+Esc") << true << Qt::KeyboardModifiers(Qt::ShiftModifier) << 0 << false;
    QTest::newRow("button disabled") << false << Qt::KeyboardModifiers(Qt::NoModifier) << 0 << true;
}

void TeBitBtn2Test::escClicksTheCancelButton() {
    QFETCH(bool, buttonEnabled);
    QFETCH(Qt::KeyboardModifiers, modifiers);
    QFETCH(int, clicks);
    QFETCH(bool, dialogRejected);

    QDialog dialog;
    auto* edit = new QLineEdit(&dialog);
    // The dialog is the parent and deletes the button, the edit and the layout, so nothing is
    // freed by hand.
    auto* sair = new TeBitBtn2(&dialog);
    auto* rows = new QVBoxLayout(&dialog);
    rows->addWidget(edit);
    rows->addWidget(sair);
    sair->setKindPersonalizado(TeBitBtn2::eSair);
    // Another kind afterwards does not take the cancel role away.
    sair->setKindPersonalizado(TeBitBtn2::eFechar);
    QVERIFY(sair->isCancel());
    sair->setEnabled(buttonEnabled);
    QSignalSpy clicked(sair, &QPushButton::clicked);
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    dialog.show();
    edit->setFocus();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));

    // The key goes to the line edit, which has the focus, to show that the cancel button answers
    // without having the focus itself.
    QTest::keyClick(edit, Qt::Key_Escape, modifiers);
    QCOMPARE(clicked.count(), clicks);
    QCOMPARE(rejected.count(), dialogRejected ? 1 : 0);
}

void TeBitBtn2Test::modalResultEndsTheDialog() {
    QDialog dialog;
    auto* button = new TeBitBtn2(&dialog);
    button->setKindPersonalizado(TeBitBtn2::eConfirmar);
    // Has to follow the kind, since setting a kind resets the modal result to 0.
    button->setModalResult(7);
    bool handlerRanFirst = false;
    // The flag becomes true only if the handler runs while the dialog is still showing. It stays
    // false if the handler never runs or the dialog has been closed first.
    QObject::connect(button, &QPushButton::clicked, [&] { handlerRanFirst = dialog.isVisible(); });
    // exec() blocks, so the click is queued beforehand and fires once the dialog's own event loop
    // is running.
    QTimer::singleShot(0, button, &QPushButton::click);
    QCOMPARE(dialog.exec(), 7);
    QVERIFY(handlerRanFirst);
}

// Positions are top-left corners inside the client area. A margin or spacing of -1 asks for it to
// be worked out, and a size of 0 by 0 stands for an absent part.
void TeBitBtn2Test::layoutPlacesPictureAndCaption_data() {
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("glyph");
    QTest::addColumn<QSize>("text");
    QTest::addColumn<GlyphLayout>("layout");
    QTest::addColumn<int>("margin");
    QTest::addColumn<int>("spacing");
    QTest::addColumn<QPoint>("glyphAt");
    QTest::addColumn<QPoint>("textAt");

    const QSize wide(80, 36), tall(80, 90), picture(32, 32), caption(40, 13), none(0, 0);
    // Width left over is 80 - 32 - 40 = 8, and a third of it, rounded down, is 2. The picture
    // starts at 2 and the caption at 2 + 32 + 2 = 36. Across, the caption's 12 is 36/2 - 13/2 in
    // whole numbers, 18 - 6.
    QTest::newRow("left, even thirds") << wide << picture << caption << GlyphLayout::Left << -1
                                       << -1 << QPoint(2, 2) << QPoint(36, 12);
    // Mirrored from the right edge: the picture is at 80 - 2 - 32 = 46 and the caption at 46 - 2 -
    // 40 = 4.
    QTest::newRow("right, even thirds") << wide << picture << caption << GlyphLayout::Right << -1
                                        << -1 << QPoint(46, 2) << QPoint(4, 12);
    // The thirds now run downwards: 90 - 32 - 13 leaves 45, so 15 each. The picture is at 15 and
    // the caption at 15 + 32 + 15 = 62.
    QTest::newRow("top, even thirds") << tall << picture << caption << GlyphLayout::Top << -1 << -1
                                      << QPoint(24, 15) << QPoint(20, 62);
    QTest::newRow("bottom, even thirds") << tall << picture << caption << GlyphLayout::Bottom << -1
                                         << -1 << QPoint(24, 43) << QPoint(20, 15);
    // With the spacing given, only the margin is shared out: (80 - 32 - 4 - 40) / 2 = 2, and the
    // caption follows at 2 + 32 + 4 = 38.
    QTest::newRow("centred with fixed spacing") << wide << picture << caption << GlyphLayout::Left
                                                << -1 << 4 << QPoint(2, 2) << QPoint(38, 12);
    // The picture ends at 5 + 32 = 37, leaving 43 for a caption of 40. Half of the spare 3,
    // rounded down, is 1, which gives 38.
    QTest::newRow("fixed margin, caption centred in the rest")
        << wide << picture << caption << GlyphLayout::Left << 5 << -1 << QPoint(5, 2)
        << QPoint(38, 12);
    QTest::newRow("no picture: caption centred") << wide << none << caption << GlyphLayout::Left
                                                 << -1 << -1 << QPoint(20, 18) << QPoint(20, 12);
    // The absent part still gets a defined position: the caption point falls at the picture's
    // right edge, 24 + 32 = 56, and halfway down, 18.
    QTest::newRow("no caption: picture centred") << wide << picture << none << GlyphLayout::Left
                                                 << -1 << -1 << QPoint(24, 2) << QPoint(56, 18);
    // The leftover is negative, 30 - 72 = -42, and is still split in thirds of -14. The picture
    // starts at -14 and the caption at -14 + 32 - 14 = 4, overlapping it; nothing is clamped to
    // the edge.
    QTest::newRow("too narrow: starts left of the edge")
        << QSize(30, 36) << picture << caption << GlyphLayout::Left << -1 << -1 << QPoint(-14, 2)
        << QPoint(4, 12);
}

void TeBitBtn2Test::layoutPlacesPictureAndCaption() {
    QFETCH(QSize, client);
    QFETCH(QSize, glyph);
    QFETCH(QSize, text);
    QFETCH(GlyphLayout, layout);
    QFETCH(int, margin);
    QFETCH(int, spacing);
    QFETCH(QPoint, glyphAt);
    QFETCH(QPoint, textAt);

    const ButtonLayout placed = calcButtonLayout(client, glyph, text, layout, margin, spacing);
    QCOMPARE(placed.glyph, glyphAt);
    QCOMPARE(placed.text, textAt);
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is declared in a source file, not in a header.
QTEST_MAIN(TeBitBtn2Test)
#include "tebitbtn2_test.moc"
