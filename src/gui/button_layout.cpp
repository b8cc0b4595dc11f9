#include "gui/button_layout.h"

namespace zelvo::gui {

ButtonLayout calcButtonLayout(QSize client, QSize glyph, QSize text, GlyphLayout layout, int margin,
                              int spacing) {
    const bool horizontal = layout == GlyphLayout::Left || layout == GlyphLayout::Right;
    ButtonLayout out;

    // Across the layout direction both parts are centred.
    if (horizontal) {
        out.glyph.setY((client.height() - glyph.height() + 1) / 2);
        out.text.setY((client.height() - text.height() + 1) / 2);
    } else {
        out.glyph.setX((client.width() - glyph.width() + 1) / 2);
        out.text.setX((client.width() - text.width() + 1) / 2);
    }

    // Without a caption or without a picture there is nothing to space apart.
    if (text.width() == 0 || glyph.width() == 0) spacing = 0;

    const int clientLength = horizontal ? client.width() : client.height();
    const int glyphLength = horizontal ? glyph.width() : glyph.height();
    const int textLength = horizontal ? text.width() : text.height();
    if (margin == -1) {
        if (spacing == -1) {
            margin = (clientLength - (glyphLength + textLength)) / 3;
            spacing = margin;
        } else {
            margin = (clientLength - (glyphLength + spacing + textLength) + 1) / 2;
        }
    } else if (spacing == -1) {
        spacing = (clientLength - (margin + glyphLength) - textLength) / 2;
    }

    switch (layout) {
        case GlyphLayout::Left:
            out.glyph.setX(margin);
            out.text.setX(out.glyph.x() + glyph.width() + spacing);
            break;
        case GlyphLayout::Right:
            out.glyph.setX(client.width() - margin - glyph.width());
            out.text.setX(out.glyph.x() - spacing - text.width());
            break;
        case GlyphLayout::Top:
            out.glyph.setY(margin);
            out.text.setY(out.glyph.y() + glyph.height() + spacing);
            break;
        case GlyphLayout::Bottom:
            out.glyph.setY(client.height() - margin - glyph.height());
            out.text.setY(out.glyph.y() - spacing - text.height());
            break;
    }
    return out;
}

}  // namespace zelvo::gui
