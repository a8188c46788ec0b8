/*
 * Builds the notification-area icon with a fixed four-item menu and turns the user's choices into
 * signals. build creates one action for each entry of kItems and tags it with the entry's id as
 * its object name. Each action's triggered signal goes to choose, which maps the id to
 * openRequested, voiceToggle or quitRequested. item finds actions again by that object name. The
 * static applyVoiceState relabels whichever voice actions it is given.
 */
#include "Tray.h"

#include <QAction>
#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSystemTrayIcon>

namespace lumetra {
namespace {

// id becomes the action's object name, which item and choose match on. label is UTF-8 text.
struct MenuItemDef {
    const char *id;
    const char *label;
    bool enabled;
};

// In menu order, with the labels of "not connected, microphone off, sound on".
const MenuItemDef kItems[] = {
    {"open", "Открыть Lumetra", true},
    {"microphone", "Включить микрофон", false},
    {"audio", "Отключить входящий звук", false},
    {"quit", "Выход", true},
};

// Shown when the build carries no program icon: an empty icon would leave nothing on
// the panel to click.
QIcon fallbackIcon()
{
    // Draws the same shape at six sizes, so the panel can pick a pixmap close to its own size: a
    // rounded square with a corner radius of 22% of the side and a white L-shaped stroke. At 16 px
    // the stroke is max(1.5, 16/9 ≈ 1.78) = 1.78 px wide. It runs from (5.44, 3.84) down to (5.44,
    // 12.16) and across to (11.2, 12.16).
    QIcon icon;
    for (int size : {16, 22, 24, 32, 48, 64}) {
        QPixmap pm(size, size);
        pm.fill(Qt::transparent);
        QPainter p(&pm);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x6C, 0x8C, 0xFF));
        p.drawRoundedRect(QRectF(0, 0, size, size), size * 0.22, size * 0.22);
        p.setPen(QPen(Qt::white, qMax(1.5, size / 9.0), Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        const qreal l = size * 0.34, t = size * 0.24, b = size * 0.76, r = size * 0.70;
        p.drawPolyline(QPolygonF({QPointF(l, t), QPointF(l, b), QPointF(r, b)}));
        // The painter has to end before the pixmap is added to the icon.
        p.end();
        icon.addPixmap(pm);
    }
    return icon;
}

} // namespace

Tray::Tray(QObject *parent)
    : QObject(parent)
{
}

Tray::~Tray()
{
    // The menu is created without a parent, so the tray deletes it itself. The icon is a child of
    // this object and goes with it.
    delete m_menu;
}

QAction *Tray::item(const QString &id) const
{
    if (!m_menu)
        return nullptr;
    // Linear search by object name. It returns null before build has run and for any id not in
    // kItems.
    for (QAction *a : m_menu->actions()) {
        if (a->objectName() == id)
            return a;
    }
    return nullptr;
}

bool Tray::build(QString *error)
{
    Q_UNUSED(error);   // nothing here fails on this platform
    m_menu = new QMenu;
    for (const MenuItemDef &def : kItems) {
        auto *action = new QAction(QString::fromUtf8(def.label), m_menu);
        action->setObjectName(QString::fromLatin1(def.id));
        action->setEnabled(def.enabled);
        // The lambda captures its own copy of the id, so each action reports its own item.
        const QString id = action->objectName();
        connect(action, &QAction::triggered, this, [this, id] { choose(id); });
        m_menu->addAction(action);
    }

    m_icon = new QSystemTrayIcon(this);
    const QIcon appIcon = QGuiApplication::windowIcon();
    m_icon->setIcon(appIcon.isNull() ? fallbackIcon() : appIcon);
    m_icon->setToolTip(QStringLiteral("Lumetra"));
    m_icon->setContextMenu(m_menu);
    connect(m_icon, &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason why) {
        // A left click shows the window; the menu belongs to the context gesture alone.
        if (why == QSystemTrayIcon::Trigger)
            emit openRequested();
    });
    m_icon->show();
    return true;
}

bool Tray::applyVoiceState(QAction *microphoneItem, QAction *audioItem, bool connected,
                           bool microphone, bool deaf, QString *error)
{
    // Fails only when either action is null, for example when the menu has not been built yet; the
    // labels are then left as they were.
    if (!microphoneItem || !audioItem) {
        *error = QStringLiteral("В меню значка в трее нет пунктов голоса.");
        return false;
    }
    microphoneItem->setEnabled(connected);
    audioItem->setEnabled(connected);
    // Each label names the action a click would take: with the microphone on, the item offers to
    // turn it off, and with incoming sound off, the audio item offers to turn it back on.
    microphoneItem->setText(microphone ? QStringLiteral("Выключить микрофон")
                                       : QStringLiteral("Включить микрофон"));
    audioItem->setText(deaf ? QStringLiteral("Включить входящий звук")
                            : QStringLiteral("Отключить входящий звук"));
    return true;
}

bool Tray::hostAvailable()
{
    return QSystemTrayIcon::isSystemTrayAvailable();
}

void Tray::choose(const QString &id)
{
    if (id == QLatin1String("open"))
        emit openRequested();
    else if (id == QLatin1String("microphone") || id == QLatin1String("audio"))
        emit voiceToggle(id);
    else if (id == QLatin1String("quit"))
        emit quitRequested();
}

} // namespace lumetra
