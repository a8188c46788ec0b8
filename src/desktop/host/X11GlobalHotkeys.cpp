/*
 * Registers global hotkeys on an X11 server by grabbing keys on the root window through XCB.
 * Presses and releases are reported as hotkeyEvent by filtering the application's native events.
 * The constructor takes the connection from Qt; outside X11 m_connection stays null, and every
 * registration then fails with m_unavailable. Each hotkey becomes a Grab holding its X modifiers
 * and the keycodes actually grabbed, and ids are handed out only after every text of a call is
 * grabbed. m_down records which hotkey each held keycode pressed.
 */
#include "X11GlobalHotkeys.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>
#include <xcb/xproto.h>

#include <algorithm>
#include <cstdlib>

namespace lumetra {
namespace {

// Only these four bits are compared with a grab's modifiers, so Caps Lock, Num Lock and
// mouse-button bits in an event's state never prevent a match.
constexpr std::uint16_t kHotkeyModifierMask = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1
    | XCB_MOD_MASK_SHIFT | XCB_MOD_MASK_4;

// Alt maps to Mod1 and Super to Mod4. For example, a hotkey with Ctrl and Alt gives CONTROL |
// MOD_1.
std::uint16_t x11Modifiers(unsigned hotkeyModifiers)
{
    std::uint16_t m = 0;
    if (hotkeyModifiers & Hotkey::Ctrl)
        m |= XCB_MOD_MASK_CONTROL;
    if (hotkeyModifiers & Hotkey::Alt)
        m |= XCB_MOD_MASK_1;
    if (hotkeyModifiers & Hotkey::Shift)
        m |= XCB_MOD_MASK_SHIFT;
    if (hotkeyModifiers & Hotkey::Super)
        m |= XCB_MOD_MASK_4;
    return m;
}

// The modifier bit that Num Lock sets in this server's modifier map (usually Mod2).
std::uint16_t findNumLockMask(Display *dpy)
{
    // Searches all 8 modifier rows of the server map for the Num Lock keycode. If the keysym has
    // no keycode, the search is skipped and Mod2 is assumed.
    const KeyCode numLock = XKeysymToKeycode(dpy, XK_Num_Lock);
    std::uint16_t mask = 0;
    if (XModifierKeymap *map = XGetModifierMapping(dpy)) {
        for (int mod = 0; mod < 8 && numLock != 0; ++mod) {
            for (int k = 0; k < map->max_keypermod; ++k) {
                if (map->modifiermap[mod * map->max_keypermod + k] == numLock)
                    mask = std::uint16_t(1u << mod);
            }
        }
        XFreeModifiermap(map);
    }
    return mask ? mask : std::uint16_t(XCB_MOD_MASK_2);
}

} // namespace

X11GlobalHotkeys::X11GlobalHotkeys(QObject *parent)
    : QObject(parent)
{
    // The X11 interface is null when Qt is not running on its xcb platform, for instance under
    // Wayland.
    auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection() || !x11->display()) {
        m_unavailable = QStringLiteral(
            "Глобальные клавиши работают только в сеансе X11: экран X11 недоступен.");
        return;
    }
    m_connection = x11->connection();
    Display *dpy = x11->display();
    m_root = std::uint32_t(DefaultRootWindow(dpy));
    m_numLockMask = findNumLockMask(dpy);
    const xcb_setup_t *setup = xcb_get_setup(m_connection);
    // The server's keycode range; grab() skips any key outside it.
    m_minKeycode = setup->min_keycode;
    m_maxKeycode = setup->max_keycode;
    // A held key then repeats as presses only, which are dropped below, instead of
    // release/press pairs that could not be told apart from real ones.
    Bool supported = False;
    XkbSetDetectableAutoRepeat(dpy, True, &supported);
    // The filter is installed only when X11 is present. The destructor returns early when
    // m_connection is null, so it removes the filter only in that same case.
    QCoreApplication::instance()->installNativeEventFilter(this);
}

X11GlobalHotkeys::~X11GlobalHotkeys()
{
    if (!m_connection)
        return;
    // During shutdown the application object may already be gone, so it is checked before the
    // filter is removed.
    if (QCoreApplication::instance())
        QCoreApplication::instance()->removeNativeEventFilter(this);
    unregisterAll();
}

QList<std::uint16_t> X11GlobalHotkeys::lockVariants() const
{
    const std::uint16_t lock = XCB_MOD_MASK_LOCK;
    // A grab matches only one exact modifier state, so each key is grabbed four times: with Caps
    // Lock, Num Lock, both, or neither on. For Ctrl with Num Lock on Mod2, that is Ctrl,
    // Ctrl|Lock, Ctrl|Mod2 and Ctrl|Lock|Mod2.
    return {0, lock, m_numLockMask, std::uint16_t(lock | m_numLockMask)};
}

bool X11GlobalHotkeys::grab(Grab &g, QString *error)
{
    QList<std::pair<std::uint8_t, std::uint16_t>> done;
    for (int code : g.hotkey.evdevCodes) {
        // On evdev-based servers an X keycode is the evdev code plus 8, so evdev 30 becomes
        // keycode 38. Codes outside the server's range are skipped, not treated as failures.
        const int keycode = code + 8;
        if (keycode < m_minKeycode || keycode > m_maxKeycode)
            continue;
        for (std::uint16_t variant : lockVariants()) {
            const std::uint16_t mods = g.modifiers | variant;
            // owner_events off: while the grab is active every key event goes to the
            // root window, also when one of this program's own windows has the focus.
            xcb_void_cookie_t cookie = xcb_grab_key_checked(m_connection, 0, m_root, mods,
                std::uint8_t(keycode), XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC);
            // A checked request waits for the server's reply, so a clash is known right here. The
            // grabs this Grab has made so far are released before returning.
            if (xcb_generic_error_t *err = xcb_request_check(m_connection, cookie)) {
                const int code = err->error_code;
                std::free(err);
                for (const auto &[kc, m] : done)
                    xcb_ungrab_key(m_connection, kc, m_root, m);
                // The ungrabs are unchecked requests, so the flush sends them now instead of
                // leaving them in the buffer.
                xcb_flush(m_connection);
                *error = code == XCB_ACCESS
                    ? QStringLiteral("Сочетание %1 уже занято другой программой.").arg(g.text)
                    : QStringLiteral("Не удалось назначить сочетание %1 (ошибка X11 %2).")
                          .arg(g.text).arg(code);
                return false;
            }
            done.append({std::uint8_t(keycode), mods});
        }
        // Several evdev codes can map to one keycode; it is kept only once, because ungrab()
        // releases per keycode.
        if (!g.keycodes.contains(std::uint8_t(keycode)))
            g.keycodes.append(std::uint8_t(keycode));
    }
    // Empty only when none of the hotkey's evdev codes fell within the server's keycode range.
    if (g.keycodes.isEmpty()) {
        *error = QStringLiteral("Клавиши %1 нет на этой клавиатуре.").arg(g.hotkey.key);
        return false;
    }
    return true;
}

void X11GlobalHotkeys::ungrab(const Grab &g)
{
    for (std::uint8_t kc : g.keycodes) {
        for (std::uint16_t variant : lockVariants())
            xcb_ungrab_key(m_connection, kc, m_root, g.modifiers | variant);
        // Forgetting the held keycodes means a release that arrives after unregistering emits
        // nothing.
        m_down.remove(kc);
    }
    xcb_flush(m_connection);
}

bool X11GlobalHotkeys::registerHotkeys(const QStringList &texts, QList<int> *ids, QString *error)
{
    if (!m_connection) {
        *error = m_unavailable;
        return false;
    }
    QList<Grab> made;
    // Releases only the grabs made during this call. m_grabs is not touched until every text has
    // succeeded.
    auto undo = [&] {
        for (const Grab &g : made)
            ungrab(g);
    };
    for (const QString &text : texts) {
        const std::optional<Hotkey> hk = Hotkey::parse(text);
        if (!hk) {
            undo();
            *error = QStringLiteral("Неверное сочетание клавиш: «%1».").arg(text);
            return false;
        }
        auto same = [&](const Grab &g) { return g.hotkey == *hk; };
        // Duplicates are refused against earlier registrations and against earlier texts of the
        // same call. The comparison uses parsed hotkeys, so two spellings of one combination still
        // clash.
        if (std::any_of(m_grabs.cbegin(), m_grabs.cend(), same)
            || std::any_of(made.cbegin(), made.cend(), same)) {
            undo();
            *error = QStringLiteral("Сочетание %1 уже зарегистрировано.").arg(text);
            return false;
        }
        Grab g;
        g.hotkey = *hk;
        g.text = text;
        g.modifiers = x11Modifiers(hk->modifiers);
        if (!grab(g, error)) {
            undo();
            return false;
        }
        made.append(g);
    }
    // Ids are assigned only after all grabs succeed, so a failed call uses none. Ids increase from
    // m_nextId and are not reused.
    ids->clear();
    for (Grab &g : made) {
        g.id = m_nextId++;
        ids->append(g.id);
        m_grabs.append(g);
    }
    return true;
}

bool X11GlobalHotkeys::unregisterHotkeys(const QStringList &texts, QString *error)
{
    if (!m_connection) {
        *error = m_unavailable;
        return false;
    }
    // Texts are parsed and removed one at a time. An unparsable text stops the loop, with earlier
    // texts already removed; texts that are not registered are passed over.
    for (const QString &text : texts) {
        const std::optional<Hotkey> hk = Hotkey::parse(text);
        if (!hk) {
            *error = QStringLiteral("Неверное сочетание клавиш: «%1».").arg(text);
            return false;
        }
        for (qsizetype i = 0; i < m_grabs.size(); ++i) {
            if (m_grabs[i].hotkey == *hk) {
                ungrab(m_grabs[i]);
                m_grabs.removeAt(i);
                break;
            }
        }
    }
    return true;
}

void X11GlobalHotkeys::unregisterAll()
{
    for (const Grab &g : std::as_const(m_grabs))
        ungrab(g);
    m_grabs.clear();
    m_down.clear();
}

QStringList X11GlobalHotkeys::registered() const
{
    QStringList out;
    for (const Grab &g : m_grabs)
        out.append(g.text);
    return out;
}

QList<int> X11GlobalHotkeys::registeredIds() const
{
    QList<int> out;
    for (const Grab &g : m_grabs)
        out.append(g.id);
    return out;
}

bool X11GlobalHotkeys::nativeEventFilter(const QByteArray &eventType, void *message, qintptr *)
{
    // Nothing is consumed while no hotkey is registered, and other event types go on to Qt
    // unchanged.
    if (eventType != "xcb_generic_event_t" || m_grabs.isEmpty())
        return false;
    auto *ev = static_cast<xcb_generic_event_t *>(message);
    // The high bit marks events sent by another client with SendEvent. Clearing it handles those
    // the same way as events from the server.
    const std::uint8_t type = ev->response_type & ~0x80;
    if (type != XCB_KEY_PRESS && type != XCB_KEY_RELEASE)
        return false;
    auto *key = reinterpret_cast<xcb_key_press_event_t *>(ev);
    // Only events delivered to the root window come from these grabs. Key events for the program's
    // own windows pass on to Qt.
    if (key->event != m_root)
        return false;

    if (type == XCB_KEY_PRESS) {
        // With detectable auto-repeat, holding a key sends only repeated presses. These are
        // consumed here, so each hold produces a single press event.
        if (m_down.contains(key->detail))
            return true;   // automatic repeat of a held hotkey
        const std::uint16_t mods = key->state & kHotkeyModifierMask;
        for (const Grab &g : std::as_const(m_grabs)) {
            // The modifiers must match exactly: with Ctrl+Shift held, a Ctrl+A grab does not fire.
            // A press that matches nothing is passed on to Qt.
            if (g.modifiers == mods && g.keycodes.contains(key->detail)) {
                m_down.insert(key->detail, g.id);
                emit hotkeyEvent(g.text, g.id, true);
                return true;
            }
        }
        return false;
    }
    // The release belongs to the hotkey whose press was seen, whatever modifiers were
    // let go of first.
    const auto it = m_down.constFind(key->detail);
    if (it == m_down.constEnd())
        return false;
    const int id = it.value();
    m_down.erase(it);
    // The id is matched back to its grab so the release carries the same text as the press did.
    for (const Grab &g : std::as_const(m_grabs)) {
        if (g.id == id) {
            emit hotkeyEvent(g.text, g.id, false);
            break;
        }
    }
    // The release is consumed even when no grab with that id is found.
    return true;
}

} // namespace lumetra
