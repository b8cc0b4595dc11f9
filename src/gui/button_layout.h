// Where a command button draws its picture and its caption. The rules are those of the
// classic bitmap button: a margin of -1 centres picture and caption together, a spacing of -1
// spreads the free room evenly (with both at -1: a third before the picture, a third between
// picture and caption, a third after).
#pragma once

#include <QPoint>
#include <QSize>

namespace zelvo::gui {

enum class GlyphLayout { Left, Right, Top, Bottom };

struct ButtonLayout {
    QPoint glyph;  // top-left corner of the picture, relative to the content area
    QPoint text;   // top-left corner of the caption's bounding box
};

// `client` is the content area, `glyph` the picture's size (empty when there is none), `text`
// the caption's bounding size (empty when there is no caption). Positions may be negative when
// the content does not fit.
ButtonLayout calcButtonLayout(QSize client, QSize glyph, QSize text, GlyphLayout layout, int margin,
                              int spacing);

}  // namespace zelvo::gui
