/*
 * Computes a tooltip's top-left corner from its target box: beside it, or above it with a
 * fall-back below. It is then clamped across the window and rounded.
 */
#include "TooltipPlacement.h"

#include <algorithm>
#include <cmath>

namespace lumetra {

namespace {
constexpr qreal Gap = 8;
constexpr qreal RightGap = 12;
constexpr qreal MinTop = 4;
constexpr qreal EdgeMargin = 6;

// Halves round up, as on the web.
int roundPixel(qreal v)
{
    return int(std::floor(v + 0.5));
}
} // namespace

QPoint placeTooltip(const QRectF &target, const QSizeF &tip, qreal windowWidth, TooltipSide side)
{
    qreal left = 0;
    qreal top = 0;
    if (side == TooltipSide::Right) {
        left = target.right() + RightGap;
        top = target.center().y() - tip.height() / 2;
    } else {
        left = target.center().x() - tip.width() / 2;
        top = target.top() - tip.height() - Gap;
        if (top < MinTop)
            top = target.bottom() + Gap;
    }
    // With a 200 px window and a 60 px tip, left is held within 6..134; a tip wider than the
    // window gets 6.
    left = std::max(EdgeMargin, std::min(left, windowWidth - tip.width() - EdgeMargin));
    return QPoint(roundPixel(left), roundPixel(top));
}

} // namespace lumetra
