#pragma once
// Draws an SVG from the resources, sharp at any scale. Line icons are tinted:
// every "currentColor" in the drawing becomes `color`.

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

namespace lumetra {

class SvgImage : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString source READ source WRITE setSource NOTIFY sourceChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool valid READ valid NOTIFY sourceChanged)
public:
    explicit SvgImage(QQuickItem *parent = nullptr);

    QString source() const { return m_source; }
    void setSource(const QString &source);
    QColor color() const { return m_color; }
    void setColor(const QColor &color);
    bool valid() const { return !m_data.isEmpty(); }

    void paint(QPainter *painter) override;

    // The SVG text of a resource, read once ("" when missing).
    static QByteArray load(const QString &source);

signals:
    void sourceChanged();
    void colorChanged();

private:
    QString m_source;
    QColor m_color = Qt::white;
    QByteArray m_data;
};

} // namespace lumetra
