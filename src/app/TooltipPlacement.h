#pragma once
// Where the shared tooltip goes for a target box.

#include <QPoint>
#include <QRectF>
#include <QSizeF>

namespace lumetra {

enum class TooltipSide { Above, Right };

// Top-left corner of a tooltip of size `tip` for a target at `target` (window
// coordinates). Right: 12 px right of the target, vertically centred. Above:
// centred, 8 px above, or 8 px below when fewer than 4 px would remain above.
// The left edge stays 6 px inside the window; both edges are whole pixels.
QPoint placeTooltip(const QRectF &target, const QSizeF &tip, qreal windowWidth, TooltipSide side);

} // namespace lumetra
