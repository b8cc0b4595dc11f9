// TeBitBtn2: the command button of every dialog. One property, its kind, decides its caption,
// hint and picture, so every dialog shows the same words and pictures for the same command.
#pragma once

#include <QPixmap>
#include <QPointer>
#include <QPushButton>
#include <QString>

#include "gui/button_layout.h"

class QHBoxLayout;

namespace zelvo::gui {

class TeBitBtn2 : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(
        TKindPersonalizado KindPersonalizado READ kindPersonalizado WRITE setKindPersonalizado)
    Q_PROPERTY(QString Caption READ caption WRITE setCaption)
    Q_PROPERTY(QString Hint READ hint WRITE setHint)
    Q_PROPERTY(QPixmap Glyph READ glyph WRITE setGlyph)
    Q_PROPERTY(QString About READ about WRITE setAbout STORED false)
    Q_PROPERTY(int ModalResult READ modalResult WRITE setModalResult)
    Q_PROPERTY(int Margin READ margin WRITE setMargin)
    Q_PROPERTY(int Spacing READ spacing WRITE setSpacing)
    Q_PROPERTY(bool Cancel READ isCancel WRITE setCancel)

  public:
    enum TKindPersonalizado {
        eCustom,
        eIncluir,
        eAlterar,
        eCancelar,
        eGravar,
        eExcluir,
        ePrimeiro,
        eAnterior,
        eProximo,
        eUltimo,
        ePesquisar,
        ePesquisar2,
        eAtualizar,
        eFechar,
        eVoltar,
        eConfirmar,
        eSair,
        eImprimir,
        eVisualiza,
        ePreview,
        eGrafico,
        ePrintSetup,
        eCalculadora,
        eCalcFita,
        eCD,
        eNovo,
    };
    Q_ENUM(TKindPersonalizado)

    // 90 x 46, kind eCustom with no caption, hint or picture.
    explicit TeBitBtn2(QWidget* parent = nullptr);

    TKindPersonalizado kindPersonalizado() const { return kind_; }
    // Resets modal result, spacing and margin, then applies the kind's caption, hint, picture
    // placement and picture. A picture that cannot be read is reported in a message box
    // ("Erro lendo imagem do botão:" ...) and leaves the previous picture; everything else the
    // kind sets stays set. eCustom keeps caption, hint, placement and picture.
    void setKindPersonalizado(TKindPersonalizado kind);

    QString caption() const { return text(); }
    // Setting the caption or the hint makes the button eCustom.
    void setCaption(const QString& caption);
    QString hint() const { return toolTip(); }
    void setHint(const QString& hint);

    QPixmap glyph() const { return glyph_; }
    void setGlyph(const QPixmap& glyph);
    // The resource name of the kind's picture as the kind's row spells it ("eIncluir2"); empty
    // for kinds without a picture of their own.
    QString resourceName() const { return resource_; }

    QString about() const { return about_; }
    void setAbout(const QString& about) { about_ = about; }

    // When not 0, a click also ends the dialog the button sits in with this result.
    int modalResult() const { return modalResult_; }
    void setModalResult(int result) { modalResult_ = result; }

    GlyphLayout layout() const { return layout_; }
    void setLayout(GlyphLayout layout);
    int margin() const { return margin_; }
    void setMargin(int margin);
    int spacing() const { return spacing_; }
    void setSpacing(int spacing);

    // A cancel button is clicked by Esc pressed anywhere in its window (instead of the dialog's
    // own Esc handling), as long as it is visible and enabled.
    bool isCancel() const { return cancel_; }
    void setCancel(bool cancel);

    // Caption, hint and picture are the form's own only for a custom button (a form saves them
    // then); for every other kind they follow from the kind.
    bool isCustom() const { return kind_ == eCustom; }

    QSize sizeHint() const override;

    // Folder the kinds' pictures are read from, as "<folder>/<NAME>.png" with the name in upper
    // case (resource names are matched without regard to case). Defaults to the pictures
    // compiled into the program. Returns the folder that was in place.
    static QString setPictureFolder(const QString& folder);
    static QString pictureFolder();

  protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

  private:
    void watchCancelWindow();
    void endDialogIfModal();

    TKindPersonalizado kind_ = eCustom;
    QString resource_;
    QPixmap glyph_;
    QString about_;
    int modalResult_ = 0;
    GlyphLayout layout_ = GlyphLayout::Left;
    int margin_ = -1;
    int spacing_ = 4;
    bool cancel_ = false;
    QPointer<QWidget> cancelWindow_;
};

// A dialog's Confirm and Close buttons (named btnConfirmar and btnFechar), created in `owner`
// and centred in a row 24 pixels apart, for dialogs laid out with layouts.
QHBoxLayout* confirmCloseRow(QWidget* owner, TeBitBtn2*& confirm, TeBitBtn2*& close);

}  // namespace zelvo::gui
