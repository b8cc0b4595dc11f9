#include "gui/tebitbtn2.h"

#include <QDialog>
#include <QEvent>
#include <QHBoxLayout>
#include <QImageReader>
#include <QKeyEvent>
#include <QStyleOptionButton>
#include <QStylePainter>
#include <array>

#include "gui/message_box.h"
#include "gui/pictures.h"

namespace zelvo::gui {

namespace {

// One row per kind, in the order of TKindPersonalizado. A null caption or hint keeps what the
// button shows; glyphLeft false keeps the picture placement.
struct KindRow {
    const char* resource;
    const char* caption;
    const char* hint;
    bool glyphLeft;
};

constexpr const char* kFecha = "Fecha o formulario atual.";

constexpr std::array<KindRow, 26> kKinds = {{
    {nullptr, nullptr, nullptr, false},  // eCustom
    {"eIncluir2", "&Incluir", "Inclui o registro atual.", true},
    {"eAlterar2", "&Alterar", "Altera o registro atual.", true},
    {"eCancelar2", "Ca&ncelar", "Cancela o registro atual. Abandona as Mudanças", true},
    {"eGravar2", "&Gravar", "Grava o registro atual.", true},
    {"eExcluir2", "&Excluir", "Exclui o registro atual.", true},
    {"ePrimeiro2", "P&rimeiro", "Posiciona no primeiro registro.", true},
    {"eAnterior2", "Anteri&or", "Posiciona no registro anterior.", true},
    {"eProximo2", "&Próximo", "Posiciona no próximo registro.", true},
    {"eUltimo2", "&Último", "Posiciona no último registro.", true},
    {"ePesquisar2", nullptr, nullptr, true},  // ePesquisar
    {"ePesquisarN", nullptr, nullptr, true},  // ePesquisar2
    {"eAtualizar2", "A&tualizar", "Atualiza a tabela.", true},
    {"eFechar2", "&Fechar", kFecha, true},
    {"eVoltar2", "&Voltar", kFecha, true},
    {"eConfirma2", "&Confirmar", "Confirma a seleção.", true},
    {"eSair2", "Sair", kFecha, false},
    {"eImprimir2", "Im&primir", "Imprimir.", true},
    {"eVisualiza2", "&Visualizar", "Visualiza o relatório.", true},
    {"ePreview2", "&Visualizar", "Visualiza o relatório.", true},
    {"eGrafico2", "&Grafico", "Visualiza o Grafico.", true},
    {"eCONFIG_IMPRESSORA2", nullptr, "Seleciona a Impressora.", true},  // ePrintSetup
    {"eCALCULADORA2", "&Calculadora", "Calculadora", false},
    {"eCALC_FITA2", "&Calculadora", "Calculadora", false},
    {"eCD2", nullptr, nullptr, false},
    {"eNovo2", "&Novo", "Inclui um novo registro.", false},
}};

QString& folderSetting() {
    static QString folder = QStringLiteral(":/botoes");
    return folder;
}

}  // namespace

TeBitBtn2::TeBitBtn2(QWidget* parent) : QPushButton(parent) {
    initPictures();
    resize(90, 46);
    connect(this, &QPushButton::clicked, this, &TeBitBtn2::endDialogIfModal);
}

QString TeBitBtn2::setPictureFolder(const QString& folder) {
    QString previous = folderSetting();
    folderSetting() = folder;
    return previous;
}

QString TeBitBtn2::pictureFolder() {
    return folderSetting();
}

void TeBitBtn2::setKindPersonalizado(TKindPersonalizado kind) {
    const KindRow& row = kKinds.at(static_cast<std::size_t>(kind));
    kind_ = kind;
    modalResult_ = 0;
    spacing_ = -1;
    margin_ = -1;

    resource_ = row.resource ? QString::fromUtf8(row.resource) : QString();
    // The kind's own texts go straight to the button: they must not turn it into eCustom.
    if (row.caption) QPushButton::setText(QString::fromUtf8(row.caption));
    if (row.hint) QPushButton::setToolTip(QString::fromUtf8(row.hint));
    if (row.glyphLeft) layout_ = GlyphLayout::Left;
    if (kind == eSair) setCancel(true);

    if (!resource_.isEmpty()) {
        const QString path =
            pictureFolder() + QLatin1Char('/') + resource_.toUpper() + QStringLiteral(".png");
        QImageReader reader(path, "png");
        const QImage image = reader.read();
        if (image.isNull()) {
            showMessage(this, MessageIcon::Information,
                        QStringLiteral("Erro lendo imagem do botão:") + resource_ +
                            QStringLiteral("->\r") + reader.errorString());
        } else {
            glyph_ = QPixmap::fromImage(image);
        }
    }
    updateGeometry();
    update();
}

void TeBitBtn2::setCaption(const QString& caption) {
    QPushButton::setText(caption);
    kind_ = eCustom;
}

void TeBitBtn2::setHint(const QString& hint) {
    QPushButton::setToolTip(hint);
    kind_ = eCustom;
}

void TeBitBtn2::setGlyph(const QPixmap& glyph) {
    glyph_ = glyph;
    update();
}

void TeBitBtn2::setLayout(GlyphLayout layout) {
    layout_ = layout;
    update();
}

void TeBitBtn2::setMargin(int margin) {
    margin_ = margin;
    update();
}

void TeBitBtn2::setSpacing(int spacing) {
    spacing_ = spacing;
    update();
}

void TeBitBtn2::setCancel(bool cancel) {
    cancel_ = cancel;
    watchCancelWindow();
}

void TeBitBtn2::watchCancelWindow() {
    QWidget* wanted = cancel_ ? window() : nullptr;
    if (wanted == cancelWindow_) return;
    if (cancelWindow_) cancelWindow_->removeEventFilter(this);
    cancelWindow_ = wanted;
    // A button alone is its own window: Esc then reaches it through its own key handling.
    if (cancelWindow_ && cancelWindow_ != this) cancelWindow_->installEventFilter(this);
}

void TeBitBtn2::endDialogIfModal() {
    if (modalResult_ == 0) return;
    QPointer<QDialog> dialog = qobject_cast<QDialog*>(window());
    if (!dialog) return;
    // The dialog ends once the click's own handlers have run, as a modal result does.
    const int result = modalResult_;
    QMetaObject::invokeMethod(
        dialog,
        [dialog, result] {
            if (dialog) dialog->done(result);
        },
        Qt::QueuedConnection);
}

QSize TeBitBtn2::sizeHint() const {
    return QSize(90, 46);
}

bool TeBitBtn2::event(QEvent* event) {
    if (event->type() == QEvent::ParentChange) watchCancelWindow();
    return QPushButton::event(event);
}

bool TeBitBtn2::eventFilter(QObject* watched, QEvent* event) {
    if (watched == cancelWindow_ && event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        const Qt::KeyboardModifiers modifiers = key->modifiers() & ~Qt::KeypadModifier;
        if (cancel_ && key->key() == Qt::Key_Escape && modifiers == Qt::NoModifier && isVisible() &&
            isEnabled()) {
            click();
            return true;
        }
    }
    return QPushButton::eventFilter(watched, event);
}

void TeBitBtn2::paintEvent(QPaintEvent*) {
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButtonBevel, option);

    QRect content = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (isDown() || isChecked()) {
        content.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                          style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    const QSize glyphSize = glyph_.isNull() ? QSize() : glyph_.deviceIndependentSize().toSize();
    const QSize textSize =
        caption.isEmpty() ? QSize() : fontMetrics().size(Qt::TextShowMnemonic, caption);
    const ButtonLayout placed =
        calcButtonLayout(content.size(), glyphSize, textSize, layout_, margin_, spacing_);

    if (!glyph_.isNull()) {
        const QPixmap shown =
            isEnabled() ? glyph_ : style()->generatedIconPixmap(QIcon::Disabled, glyph_, &option);
        painter.drawPixmap(content.topLeft() + placed.glyph, shown);
    }
    if (!caption.isEmpty()) {
        const QRect textRect(content.topLeft() + placed.text, textSize);
        style()->drawItemText(&painter, textRect, Qt::AlignCenter | Qt::TextShowMnemonic, palette(),
                              isEnabled(), caption, QPalette::ButtonText);
    }
    if (hasFocus()) {
        QStyleOptionFocusRect focus;
        focus.initFrom(this);
        focus.rect = style()->subElementRect(QStyle::SE_PushButtonFocusRect, &option, this);
        painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
    }
}

QHBoxLayout* confirmCloseRow(QWidget* owner, TeBitBtn2*& confirm, TeBitBtn2*& close) {
    confirm = new TeBitBtn2(owner);
    confirm->setObjectName(QStringLiteral("btnConfirmar"));
    confirm->setKindPersonalizado(TeBitBtn2::eConfirmar);
    close = new TeBitBtn2(owner);
    close->setObjectName(QStringLiteral("btnFechar"));
    close->setKindPersonalizado(TeBitBtn2::eFechar);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(confirm);
    row->addSpacing(24);
    row->addWidget(close);
    row->addStretch(1);
    return row;
}

}  // namespace zelvo::gui
