/*
 * Drives the desktop portal's global-shortcut interface over D-Bus. offered and ask check whether
 * the portal exists. An instance creates one portal session on demand (withSession), binds every
 * registered hotkey text on it with a preferred trigger (bind), and keeps the triggers the desktop
 * actually chose (takeTriggers). Each portal call goes through request, which listens for the
 * Response signal at the expected request path before calling and routes the answer through
 * m_responses to onResponse. Activated and Deactivated signals for the session become hotkeyEvent
 * presses and releases, and a portal restart drops the session, releases held keys and binds
 * again.
 */
#include "PortalGlobalShortcuts.h"

#include "HotkeyText.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QPointer>

#include <utility>

namespace lumetra {

// One shortcut as the portal's methods carry it: the id, which is the hotkey text here, and its
// property map.
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

} // namespace lumetra

// Lets QVariant carry the type; the constructor registers it and its list with
// qDBusRegisterMetaType so they can be sent and read.
Q_DECLARE_METATYPE(lumetra::PortalShortcut)

namespace lumetra {

// Written as a D-Bus structure of a string and a variant map, the element form of the portal's
// shortcut arrays; the reader below mirrors it.
QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument << shortcut.id << shortcut.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut)
{
    argument.beginStructure();
    argument >> shortcut.id >> shortcut.properties;
    argument.endStructure();
    return argument;
}

namespace {

// The portal's bus name and object path, the shortcuts interface, and the Request interface whose
// Response signal carries each method's answer.
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString kInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString kRequest = QStringLiteral("org.freedesktop.portal.Request");

// Errors for a failed call, for response code 1, and for any other non-zero response or a missing
// session handle.
const QString kNoAnswer = QStringLiteral("Служба глобальных клавиш рабочего стола не отвечает.");
const QString kCancelled = QStringLiteral("Назначение глобальных клавиш отменено.");
const QString kRefused = QStringLiteral("Рабочий стол не назначил глобальные клавиши.");

// Key names of hotkey texts as the portal's triggers name them (XKB keysyms).
QString keysymName(const QString &key)
{
    static const QHash<QString, QString> names{
        {QStringLiteral("ArrowDown"), QStringLiteral("Down")}, {QStringLiteral("ArrowLeft"), QStringLiteral("Left")},
        {QStringLiteral("ArrowRight"), QStringLiteral("Right")}, {QStringLiteral("ArrowUp"), QStringLiteral("Up")},
        {QStringLiteral("Backspace"), QStringLiteral("BackSpace")}, {QStringLiteral("CapsLock"), QStringLiteral("Caps_Lock")},
        {QStringLiteral("Enter"), QStringLiteral("Return")}, {QStringLiteral("NumLock"), QStringLiteral("Num_Lock")},
        {QStringLiteral("PageDown"), QStringLiteral("Page_Down")}, {QStringLiteral("PageUp"), QStringLiteral("Page_Up")},
        {QStringLiteral("PrintScreen"), QStringLiteral("Print")}, {QStringLiteral("ScrollLock"), QStringLiteral("Scroll_Lock")},
        {QStringLiteral("Space"), QStringLiteral("space")}, {QStringLiteral("NumpadAdd"), QStringLiteral("KP_Add")},
        {QStringLiteral("NumpadDecimal"), QStringLiteral("KP_Decimal")}, {QStringLiteral("NumpadDivide"), QStringLiteral("KP_Divide")},
        {QStringLiteral("NumpadMultiply"), QStringLiteral("KP_Multiply")}, {QStringLiteral("NumpadSubtract"), QStringLiteral("KP_Subtract")},
        {QStringLiteral("AudioVolumeDown"), QStringLiteral("XF86AudioLowerVolume")},
        {QStringLiteral("AudioVolumeUp"), QStringLiteral("XF86AudioRaiseVolume")},
        {QStringLiteral("AudioVolumeMute"), QStringLiteral("XF86AudioMute")}, {QStringLiteral("MediaPlay"), QStringLiteral("XF86AudioPlay")},
        {QStringLiteral("MediaPlayPause"), QStringLiteral("XF86AudioPlay")}, {QStringLiteral("MediaStop"), QStringLiteral("XF86AudioStop")},
        {QStringLiteral("MediaTrackNext"), QStringLiteral("XF86AudioNext")},
        {QStringLiteral("MediaTrackPrevious"), QStringLiteral("XF86AudioPrev")},
        {QStringLiteral("`"), QStringLiteral("grave")}, {QStringLiteral("\\"), QStringLiteral("backslash")},
        {QStringLiteral("["), QStringLiteral("bracketleft")}, {QStringLiteral("]"), QStringLiteral("bracketright")},
        {QStringLiteral(","), QStringLiteral("comma")}, {QStringLiteral("="), QStringLiteral("equal")},
        {QStringLiteral("-"), QStringLiteral("minus")}, {QStringLiteral("."), QStringLiteral("period")},
        {QStringLiteral("'"), QStringLiteral("apostrophe")}, {QStringLiteral(";"), QStringLiteral("semicolon")},
        {QStringLiteral("/"), QStringLiteral("slash")},
    };
    // Example: Enter gives Return, ArrowUp gives Up.
    if (const auto it = names.constFind(key); it != names.constEnd())
        return *it;
    // Numpad keys not in the table keep their suffix: Numpad7 gives KP_7.
    if (key.startsWith(QLatin1String("Numpad")))
        return QStringLiteral("KP_") + key.mid(6);
    // Single letters are lower-cased: M gives m.
    if (key.size() == 1 && key.at(0).isLetter())
        return key.toLower();
    return key;   // digits, F1..F24, Delete, End, Escape, Home, Insert, Pause, Tab
}

QString pathOf(const QVariant &value)
{
    // The session handle may arrive as an object path or as a plain string; both give the path
    // text.
    if (value.metaType() == QMetaType::fromType<QDBusObjectPath>())
        return value.value<QDBusObjectPath>().path();
    return value.toString();
}

QList<PortalShortcut> shortcutsOf(const QVariant &value)
{
    QList<PortalShortcut> list;
    // Values read from a message arrive as QDBusArgument and are read with the operator above.
    // Other values are converted when QVariant can do it, and anything else gives an empty list.
    if (value.metaType() == QMetaType::fromType<QDBusArgument>())
        value.value<QDBusArgument>() >> list;
    else if (value.canConvert<QList<PortalShortcut>>())
        list = value.value<QList<PortalShortcut>>();
    return list;
}

} // namespace

// Blocking check: only a normal reply to reading the interface's version property counts as
// offered. An error reply or a timeout means no.
bool PortalGlobalShortcuts::offered(const QDBusConnection &bus, int timeoutMs)
{
    if (!bus.isConnected())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                      QStringLiteral("Get"));
    get << kInterface << QStringLiteral("version");
    const QDBusMessage reply = bus.call(get, QDBus::Block, timeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage;
}

void PortalGlobalShortcuts::ask(const QDBusConnection &bus, bool evenIfNotRunning, QObject *context,
                                std::function<void(bool offered)> done)
{
    // Each step answers on the context's thread once the bus has answered.
    auto whenAnswered = [context](const QDBusPendingCall &call, auto then) {
        auto *watcher = new QDBusPendingCallWatcher(call, context);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, context,
                         [then = std::move(then)](QDBusPendingCallWatcher *w) {
                             w->deleteLater();
                             then(*w);
                         });
    };
    if (!bus.isConnected()) {
        // Queued even here, so done always comes from the event loop and never before ask returns.
        QMetaObject::invokeMethod(context, [done] { done(false); }, Qt::QueuedConnection);
        return;
    }
    auto askVersion = [bus, whenAnswered, done](int timeoutMs) {
        QDBusMessage get = QDBusMessage::createMethodCall(kService, kPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                          QStringLiteral("Get"));
        get << kInterface << QStringLiteral("version");
        whenAnswered(bus.asyncCall(get, timeoutMs), [done](const QDBusPendingCall &reply) { done(!reply.isError()); });
    };
    auto busMethod = [](const QString &method) {
        return QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                                              QStringLiteral("org.freedesktop.DBus"), method);
    };
    // The portal is first asked whether it has an owner. A running portal gets the version query
    // with a 3 s timeout. A portal that is only activatable is asked only when evenIfNotRunning is
    // set, and then with 10 s.
    const QDBusMessage hasOwner = busMethod(QStringLiteral("NameHasOwner")) << kService;
    whenAnswered(bus.asyncCall(hasOwner), [=](const QDBusPendingCall &call) {
        // An error reply leaves the reply invalid, which counts as not running.
        const QDBusPendingReply<bool> running = call;
        if (running.isValid() && running.value()) {
            askVersion(3000);
            return;
        }
        if (!evenIfNotRunning) {
            done(false);
            return;
        }
        whenAnswered(bus.asyncCall(busMethod(QStringLiteral("ListActivatableNames"))), [=](const QDBusPendingCall &call) {
            const QDBusPendingReply<QStringList> activatable = call;
            if (activatable.isValid() && activatable.value().contains(kService))
                askVersion(10000);
            else
                done(false);
        });
    });
}

// Example: Ctrl+Shift+M gives CTRL+SHIFT+m and Super+F9 gives LOGO+F9, with modifiers always in
// Ctrl, Alt, Shift, Super order. Text that does not parse gives an empty string, which
// registerHotkeys treats as an invalid combination.
QString PortalGlobalShortcuts::preferredTrigger(const QString &hotkeyText)
{
    const std::optional<Hotkey> hotkey = Hotkey::parse(hotkeyText);
    if (!hotkey)
        return {};
    QStringList parts;
    if (hotkey->modifiers & Hotkey::Ctrl)
        parts << QStringLiteral("CTRL");
    if (hotkey->modifiers & Hotkey::Alt)
        parts << QStringLiteral("ALT");
    if (hotkey->modifiers & Hotkey::Shift)
        parts << QStringLiteral("SHIFT");
    if (hotkey->modifiers & Hotkey::Super)
        parts << QStringLiteral("LOGO");
    parts << keysymName(hotkey->key);
    return parts.join(QLatin1Char('+'));
}

PortalGlobalShortcuts::PortalGlobalShortcuts(const QDBusConnection &bus, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
{
    qDBusRegisterMetaType<PortalShortcut>();
    qDBusRegisterMetaType<QList<PortalShortcut>>();
    // Request paths are made from the caller's unique name and a token of ours.
    m_tokenPrefix = QStringLiteral("lumetra%1_").arg(quintptr(this), 0, 16);
    // A portal that restarts (an update, a crash) forgets the session: held keys are
    // released, and the hotkeys are bound again on a new session once it is back.
    auto *watcher = new QDBusServiceWatcher(kService, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    // A non-empty old owner means the portal that held the session is gone: the session path is
    // cleared and each key still held gets a release event. A non-empty new owner then gets all
    // entries bound again, and errors from that binding are ignored.
    connect(watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
            [this](const QString &, const QString &oldOwner, const QString &newOwner) {
                if (!oldOwner.isEmpty()) {
                    m_session.clear();
                    // m_down is emptied before the release events go out, so a handler reacting to
                    // them already sees no key held.
                    const QSet<int> held = std::exchange(m_down, {});
                    for (const Entry &e : std::as_const(m_entries))
                        if (held.contains(e.id))
                            emit hotkeyEvent(e.text, e.id, false);
                }
                if (!newOwner.isEmpty() && !m_entries.isEmpty())
                    bind(m_entries, [](const QString &) {});
            });
    // Signals are received for every session; deliver and onShortcutsChanged keep only those for
    // m_session.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Activated"), this, SLOT(onActivated(QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("Deactivated"), this, SLOT(onDeactivated(QDBusMessage)));
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("ShortcutsChanged"), this,
                  SLOT(onShortcutsChanged(QDBusMessage)));
}

PortalGlobalShortcuts::~PortalGlobalShortcuts()
{
    // With no session there is nothing to close. The call is sent without waiting for an answer.
    if (!m_session.isEmpty()) {
        const QDBusMessage close = QDBusMessage::createMethodCall(kService, m_session, QStringLiteral("org.freedesktop.portal.Session"),
                                                                  QStringLiteral("Close"));
        m_bus.call(close, QDBus::NoBlock);
    }
}

QList<int> PortalGlobalShortcuts::registeredIds() const
{
    QList<int> ids;
    for (const Entry &e : m_entries)
        ids << e.id;
    return ids;
}

QStringList PortalGlobalShortcuts::registered() const
{
    QStringList texts;
    for (const Entry &e : m_entries)
        texts << e.text;
    return texts;
}

// All or nothing: the first invalid or duplicate text stops the loop and nothing is bound. A text
// is a duplicate when it is already registered or appears twice in this call. Example: ["F9",
// "F9"] fails on the first F9 because it occurs twice.
void PortalGlobalShortcuts::registerHotkeys(const QStringList &texts, RegisterDone done)
{
    QString error;
    const QStringList current = registered();
    // The portal is given the full list each time, so the request carries the existing entries
    // plus the new ones.
    QList<Entry> wanted = m_entries;
    QList<int> ids;
    for (const QString &text : texts) {
        if (preferredTrigger(text).isEmpty())
            error = QStringLiteral("Неверное сочетание клавиш: «%1».").arg(text);
        else if (current.contains(text) || texts.count(text) > 1)
            error = QStringLiteral("Сочетание %1 уже зарегистрировано.").arg(text);
        if (!error.isEmpty())
            break;
        wanted.append({text, m_nextId});
        ids << m_nextId++;
    }
    if (!error.isEmpty()) {
        // The error is reported through the event loop, like a finished binding, so done never
        // runs before registerHotkeys returns.
        QMetaObject::invokeMethod(this, [done, error] { done({}, error); }, Qt::QueuedConnection);
        return;
    }
    bind(wanted, [this, wanted, ids, done](const QString &error) {
        if (error.isEmpty()) {
            // Hotkeys dropped while the binding ran stay dropped.
            for (const Entry &e : wanted)
                if (ids.contains(e.id))
                    m_entries.append(e);
        }
        // On failure the callback gets no ids, so the caller stores no handlers.
        done(error.isEmpty() ? ids : QList<int>(), error);
    });
}

// Only local bookkeeping; the portal is not called. Activations of removed texts find no entry in
// deliver and are ignored. The result is always true, and the error pointer is not used.
bool PortalGlobalShortcuts::unregisterHotkeys(const QStringList &texts, QString *)
{
    const qsizetype before = m_entries.size();
    m_entries.removeIf([&texts](const Entry &e) { return texts.contains(e.text); });
    bool changed = false;
    for (const QString &text : texts)
        changed |= m_triggers.remove(text) > 0;
    // Emitted when a reported trigger or an entry was removed.
    if (changed || before != m_entries.size())
        emit boundTriggersChanged();
    return true;
}

// While one CreateSession is pending, further callers wait in m_waitingForSession and all get the
// same outcome. An empty string passed to then means the session is ready.
void PortalGlobalShortcuts::withSession(std::function<void(const QString &)> then)
{
    // With a session already open, then runs at once, inside this call.
    if (!m_session.isEmpty())
        return then(QString());
    m_waitingForSession.append(std::move(then));
    if (m_creating)
        return;
    m_creating = true;
    // Session tokens carry an "s" before the counter, which keeps them apart from the plain-number
    // request tokens taken from the same counter.
    const QString sessionToken = m_tokenPrefix + QStringLiteral("s%1").arg(m_nextToken++);
    request(QStringLiteral("CreateSession"), {}, {{QStringLiteral("session_handle_token"), sessionToken}},
            [this](uint response, const QVariantMap &results, const QString &error) {
                m_creating = false;
                QString failure = error;
                // Response 0 means success, 1 cancelled, and anything else refused.
                if (failure.isEmpty() && response != 0)
                    failure = response == 1 ? kCancelled : kRefused;
                if (failure.isEmpty()) {
                    m_session = pathOf(results.value(QStringLiteral("session_handle")));
                    if (m_session.isEmpty())
                        failure = kRefused;
                }
                // The queue is swapped out before the callbacks run, so a callback that asks for a
                // session again joins a new queue.
                const auto waiting = std::exchange(m_waitingForSession, {});
                for (const auto &then : waiting)
                    then(failure);
            });
}

// Binds the given entries in one BindShortcuts call, each with a description and its preferred
// trigger; the desktop may pick other triggers. The chosen triggers come from the answer's
// shortcuts list when it has one, else from a follow-up ListShortcuts.
void PortalGlobalShortcuts::bind(const QList<Entry> &entries, Done done)
{
    withSession([this, entries, done](const QString &error) {
        if (!error.isEmpty())
            return done(error);
        QList<PortalShortcut> shortcuts;
        for (const Entry &e : entries)
            shortcuts.append({e.text,
                              {{QStringLiteral("description"), QStringLiteral("Lumetra: %1").arg(e.text)},
                               {QStringLiteral("preferred_trigger"), preferredTrigger(e.text)}}});
        // Arguments: the session path, the shortcut list and an empty parent-window string;
        // request appends the options map.
        request(QStringLiteral("BindShortcuts"),
                {QVariant::fromValue(QDBusObjectPath(m_session)), QVariant::fromValue(shortcuts), QString()}, {},
                [this, done, entries](uint response, const QVariantMap &results, const QString &error) {
                    if (!error.isEmpty())
                        return done(error);
                    if (response != 0)
                        return done(response == 1 ? kCancelled : kRefused);
                    if (results.contains(QStringLiteral("shortcuts"))) {
                        QStringList bound;
                        for (const Entry &e : entries)
                            bound << e.text;
                        // Only the texts of this binding are kept among the reported triggers.
                        takeTriggers(results.value(QStringLiteral("shortcuts")), bound);
                        return done(QString());
                    }
                    // No list in the answer: ask for it.
                    done(QString());
                    request(QStringLiteral("ListShortcuts"), {QVariant::fromValue(QDBusObjectPath(m_session))}, {},
                            [this](uint response, const QVariantMap &results, const QString &error) {
                                if (error.isEmpty() && response == 0)
                                    takeTriggers(results.value(QStringLiteral("shortcuts")), registered());
                            });
                });
    });
}

void PortalGlobalShortcuts::request(const QString &method, QList<QVariant> arguments, QVariantMap options,
                                    Answer answer)
{
    // Example: the unique name :1.42 and token T give the request path
    // /org/freedesktop/portal/desktop/request/1_42/T.
    const QString token = m_tokenPrefix + QString::number(m_nextToken++);
    options.insert(QStringLiteral("handle_token"), token);
    QString sender = m_bus.baseService();
    if (sender.startsWith(QLatin1Char(':')))
        sender.remove(0, 1);
    sender.replace(QLatin1Char('.'), QLatin1Char('_'));
    const QString path = kPath + QStringLiteral("/request/") + sender + QLatin1Char('/') + token;

    // One answer per request: the Response signal, or the call's own failure. The
    // listener object ends with the answer (and with this object).
    auto *listener = new QObject(this);
    // A call can both fail and get a Response; the shared flag lets only the first answer through.
    auto answered = std::make_shared<bool>(false);
    auto finish = [answered, listener, answer = std::move(answer)](uint response, const QVariantMap &results,
                                                                    const QString &error) {
        if (std::exchange(*answered, true))
            return;
        listener->deleteLater();
        answer(response, results, error);
    };
    auto listen = [this, listener, finish](const QString &requestPath) {
        if (m_responses.contains(requestPath))
            return;
        // A path already listened on is skipped, so one request never adds two handlers.
        m_responses.insert(requestPath, finish);
        m_bus.connect(kService, requestPath, kRequest, QStringLiteral("Response"), this, SLOT(onResponse(QDBusMessage)));
        // The map entry and the signal match are removed when the listener is destroyed, after the
        // answer or together with this object.
        connect(listener, &QObject::destroyed, this, [this, requestPath] {
            m_responses.remove(requestPath);
            m_bus.disconnect(kService, requestPath, kRequest, QStringLiteral("Response"), this,
                             SLOT(onResponse(QDBusMessage)));
        });
    };
    // Listen before calling, so an answer that comes at once is not missed.
    listen(path);

    QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
    arguments.append(options);
    call.setArguments(arguments);
    // The watcher is a child of the listener, so it goes away once the request has its answer.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), listener);
    connect(watcher, &QDBusPendingCallWatcher::finished, listener, [finish, listen, path](QDBusPendingCallWatcher *w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError())
            return finish(2, {}, kNoAnswer);
        // A portal that made up its own request path answers there.
        if (reply.value().path() != path)
            listen(reply.value().path());
    });
}

void PortalGlobalShortcuts::onResponse(const QDBusMessage &message)
{
    const auto answer = m_responses.value(message.path());
    const QList<QVariant> args = message.arguments();
    // Responses for unknown paths, or with fewer than two arguments, are ignored.
    if (!answer || args.size() < 2)
        return;
    QVariantMap results;
    const QVariant second = args.at(1);
    // Results read from a message arrive as QDBusArgument; other values are converted to a map.
    if (second.metaType() == QMetaType::fromType<QDBusArgument>())
        second.value<QDBusArgument>() >> results;
    else
        results = second.toMap();
    // The error is empty here, so the response code carries the outcome.
    answer(args.at(0).toUInt(), results, QString());
}

// Example: id Ctrl+Shift+M with trigger_description ctrl+shift+M or CTRL+SHIFT+m is stored as
// Ctrl+Shift+M. Any other description is kept in the desktop's words, and an empty one is left
// out.
void PortalGlobalShortcuts::takeTriggers(const QVariant &shortcuts, const QStringList &mine)
{
    QHash<QString, QString> triggers;
    for (const PortalShortcut &s : shortcutsOf(shortcuts)) {
        QString trigger = s.properties.value(QStringLiteral("trigger_description")).toString();
        // The same key in the desktop's own words counts as the stored key.
        if (trigger.compare(s.id, Qt::CaseInsensitive) == 0
            || trigger.compare(preferredTrigger(s.id), Qt::CaseInsensitive) == 0)
            trigger = s.id;
        if (!trigger.isEmpty())
            triggers.insert(s.id, trigger);
    }
    // Only hotkeys registered here are reported.
    triggers.removeIf([&mine](const QHash<QString, QString>::iterator it) { return !mine.contains(it.key()); });
    // boundTriggersChanged is emitted only on a real change.
    if (triggers == m_triggers)
        return;
    m_triggers = triggers;
    emit boundTriggersChanged();
}

void PortalGlobalShortcuts::deliver(const QDBusMessage &message, bool pressed)
{
    const QList<QVariant> args = message.arguments();
    // Signals from another session, or that arrive before a session exists, are ignored.
    if (args.size() < 2 || m_session.isEmpty() || pathOf(args.at(0)) != m_session)
        return;
    const QString id = args.at(1).toString();
    // Only the first entry with this text counts; registerHotkeys keeps the texts unique.
    for (const Entry &e : std::as_const(m_entries)) {
        if (e.text != id)
            continue;
        // A desktop that repeats a held key's activation is heard once.
        if (pressed == m_down.contains(e.id))
            return;
        // A release without an earlier press was already dropped by the check above, so m_down
        // only holds keys that really went down.
        if (pressed)
            m_down.insert(e.id);
        else
            m_down.remove(e.id);
        emit hotkeyEvent(e.text, e.id, pressed);
        return;
    }
}

void PortalGlobalShortcuts::onActivated(const QDBusMessage &message)
{
    deliver(message, true);
}

void PortalGlobalShortcuts::onDeactivated(const QDBusMessage &message)
{
    deliver(message, false);
}

void PortalGlobalShortcuts::onShortcutsChanged(const QDBusMessage &message)
{
    const QList<QVariant> args = message.arguments();
    if (args.size() < 2 || m_session.isEmpty() || pathOf(args.at(0)) != m_session)
        return;
    // Triggers are filtered to the texts registered at this moment.
    takeTriggers(args.at(1), registered());
}

} // namespace lumetra
