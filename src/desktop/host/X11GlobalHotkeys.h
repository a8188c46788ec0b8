#pragma once

#include "HotkeyText.h"

#include <QAbstractNativeEventFilter>
#include <QHash>
#include <QObject>
#include <QSet>
#include <QStringList>

#include <cstdint>

struct xcb_connection_t;

namespace lumetra {

// System-wide hotkeys on an X11 session: each hotkey is a passive key grab on the
// root window (in every Caps Lock / Num Lock combination), so it fires while any
// other program has the focus. Grabs are checked one by one, so a key that another
// client already holds fails at once. Press and release each give one event; the
// keyboard's automatic repeat of a held key gives none.
//
// Needs the application to run on the xcb platform. Without it every operation fails
// with unavailableReason().
class X11GlobalHotkeys : public QObject, public QAbstractNativeEventFilter
{
    Q_OBJECT
public:
    explicit X11GlobalHotkeys(QObject *parent = nullptr);
    ~X11GlobalHotkeys() override;

    bool available() const { return m_connection != nullptr; }
    QString unavailableReason() const { return m_unavailable; }

    // Grabs all texts or none: when one text cannot be parsed, is already registered
    // here or is taken by another program, the grabs made by this call are undone.
    // On success ids receives one id per text, in order.
    bool registerHotkeys(const QStringList &texts, QList<int> *ids, QString *error);
    // Releases the given hotkeys; texts that are not registered are skipped.
    bool unregisterHotkeys(const QStringList &texts, QString *error);
    void unregisterAll();

    QStringList registered() const;
    QList<int> registeredIds() const;

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *result) override;

signals:
    void hotkeyEvent(const QString &shortcut, int id, bool pressed);

private:
    struct Grab {
        Hotkey hotkey;
        QString text;
        int id = 0;
        QList<std::uint8_t> keycodes;
        std::uint16_t modifiers = 0;
    };

    bool grab(Grab &g, QString *error);
    void ungrab(const Grab &g);
    QList<std::uint16_t> lockVariants() const;

    xcb_connection_t *m_connection = nullptr;
    std::uint32_t m_root = 0;
    std::uint16_t m_numLockMask = 0;
    std::uint8_t m_minKeycode = 8;
    std::uint8_t m_maxKeycode = 255;
    QString m_unavailable;
    int m_nextId = 1;
    QList<Grab> m_grabs;
    QHash<std::uint8_t, int> m_down;   // keycode held down now -> id of the hotkey it pressed
};

} // namespace lumetra
