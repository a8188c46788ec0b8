/*
 * Writes through the application clipboard and reads it back; success means the read text matches.
 */
#include "ClipboardService.h"

#include <QClipboard>
#include <QGuiApplication>

namespace lumetra {

bool SystemClipboard::writeText(const QString &text)
{
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text);
    return clipboard->text() == text;
}

} // namespace lumetra
