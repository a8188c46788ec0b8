#pragma once

#include <QDBusConnection>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <functional>

class QDBusMessage;

namespace lumetra {

// System-wide hotkeys through the desktop portal's GlobalShortcuts interface
// (KDE Plasma, and any desktop whose portal offers it, Wayland or X11). One portal
// session serves the program's life; every registration binds the whole set again
// with the stored key texts as preferred triggers, and the desktop decides the
// trigger (it may ask the user, or keep a key the user chose earlier). The trigger
// the desktop reports for each hotkey is kept in boundTriggers(), followed through
// ShortcutsChanged. Activated and Deactivated are the press and the release. A
// portal that restarts gets the hotkeys bound again on a new session.
//
// Every failure is reported in Russian: the portal's own error texts are never
// passed on.
class PortalGlobalShortcuts : public QObject
{
    Q_OBJECT
public:
    // True when the bus's portal exports GlobalShortcuts. Blocks up to `timeoutMs`.
    static bool offered(const QDBusConnection &bus, int timeoutMs);
    // The same question without waiting: `done` gets the answer later, on the
    // thread of `context`, unless `context` is gone. A portal that is not running
    // is started for the question only with `evenIfNotRunning`. Waits up to 3 s for
    // a running portal's answer, 10 s for one being started.
    static void ask(const QDBusConnection &bus, bool evenIfNotRunning, QObject *context,
                    std::function<void(bool offered)> done);
    // The portal's trigger text for a hotkey text ("Ctrl+Shift+M" -> "CTRL+SHIFT+m");
    // empty when the text cannot be parsed.
    static QString preferredTrigger(const QString &hotkeyText);

    explicit PortalGlobalShortcuts(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PortalGlobalShortcuts() override;

    using RegisterDone = std::function<void(const QList<int> &ids, const QString &error)>;
    using Done = std::function<void(const QString &error)>;
    // Adds all texts or none; `done` is called once, later.
    void registerHotkeys(const QStringList &texts, RegisterDone done);
    // Forgets the texts at once (their activations are dropped from now on); the
    // desktop keeps its binding until the session ends.
    bool unregisterHotkeys(const QStringList &texts, QString *error);
    QList<int> registeredIds() const;
    QStringList registered() const;
    // Hotkey text -> the trigger the desktop bound, as the desktop describes it.
    QHash<QString, QString> boundTriggers() const { return m_triggers; }

signals:
    void hotkeyEvent(const QString &shortcut, int id, bool pressed);
    void boundTriggersChanged();

private slots:
    void onActivated(const QDBusMessage &message);
    void onDeactivated(const QDBusMessage &message);
    void onShortcutsChanged(const QDBusMessage &message);
    void onResponse(const QDBusMessage &message);

private:
    struct Entry {
        QString text;
        int id = 0;
    };
    using Answer = std::function<void(uint response, const QVariantMap &results, const QString &error)>;
    // Calls a portal method that answers through a Request object's Response.
    void request(const QString &method, QList<QVariant> arguments, QVariantMap options, Answer answer);
    void withSession(std::function<void(const QString &error)> then);
    void bind(const QList<Entry> &entries, Done done);
    // Keeps the desktop's triggers of the hotkeys in `mine` (those bound now).
    void takeTriggers(const QVariant &shortcuts, const QStringList &mine);
    void deliver(const QDBusMessage &message, bool pressed);

    QDBusConnection m_bus;
    QString m_session;                  // the session's object path, empty until created
    bool m_creating = false;
    QList<std::function<void(const QString &)>> m_waitingForSession;
    QList<Entry> m_entries;
    QSet<int> m_down;
    QHash<QString, Answer> m_responses;   // request path -> its answer
    QHash<QString, QString> m_triggers;
    int m_nextId = 1;
    int m_nextToken = 1;
    QString m_tokenPrefix;
};

} // namespace lumetra
