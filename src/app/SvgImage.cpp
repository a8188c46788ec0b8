/*
 * A painted item that holds its SVG text. setSource loads the text through a process-wide cache.
 * Each paint substitutes the colour and renders the drawing scaled to the item's size, with the
 * colour's alpha used as opacity.
 */
#include "SvgImage.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace lumetra {

SvgImage::SvgImage(QQuickItem *parent) : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

QByteArray SvgImage::load(const QString &source)
{
    // The icon set is small and fixed: keep each file's text once.
    static QHash<QString, QByteArray> cache;
    // Failed reads are cached too, as empty text, so a missing file is tried only once.
    auto it = cache.constFind(source);
    if (it != cache.cend())
        return *it;
    QString path = source;
    // Drops "qrc" so "qrc:/icons/x.svg" becomes the resource path ":/icons/x.svg".
    if (path.startsWith(QLatin1String("qrc:")))
        path = path.mid(3);
    QFile file(path);
    QByteArray data;
    if (file.open(QIODevice::ReadOnly))
        data = file.readAll();
    cache.insert(source, data);
    return data;
}

void SvgImage::setSource(const QString &source)
{
    if (m_source == source)
        return;
    m_source = source;
    m_data = load(source);
    emit sourceChanged();
    update();
}

void SvgImage::setColor(const QColor &color)
{
    if (m_color == color)
        return;
    m_color = color;
    emit colorChanged();
    update();
}

void SvgImage::paint(QPainter *painter)
{
    if (m_data.isEmpty())
        return;
    QByteArray data = m_data;
    // The name is #rrggbb without alpha; alpha is applied below as painter opacity.
    data.replace("currentColor", m_color.name(QColor::HexRgb).toLatin1());
    QSvgRenderer renderer(data);
    if (!renderer.isValid())
        return;
    painter->setRenderHint(QPainter::Antialiasing);
    if (m_color.alphaF() < 1.0)
        painter->setOpacity(m_color.alphaF());
    renderer.render(painter, QRectF(0, 0, width(), height()));
}

} // namespace lumetra
