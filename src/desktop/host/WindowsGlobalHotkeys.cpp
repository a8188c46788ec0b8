/*
 * Provides global keyboard shortcuts on Windows through a low-level keyboard hook that runs on its
 * own thread. registerHotkeys parses and checks the texts and starts the hook thread on first use.
 * It then adds each hotkey to the matcher under a new id and rebuilds m_wanted, a table of atomic
 * flags indexed by native scan code. The hook callback reads that table on its own thread and
 * posts only wanted strokes to the owner's thread. There feed runs the matcher and emits
 * hotkeyEvent with the registered text and id. stopHook, which the destructor also runs, ends the
 * thread by posting WM_QUIT.
 */
#include "WindowsGlobalHotkeys.h"

#include <QMetaObject>

#include <algorithm>
#include <future>

#include <windows.h>

namespace lumetra {
namespace {

// The hook's owner, on the hook's own thread (the callback gets no context of its own).
thread_local WindowsGlobalHotkeys *t_owner = nullptr;

QString invalidText(const QString &text)
{
    return QStringLiteral("Неверное сочетание клавиш: «%1».").arg(text);
}

} // namespace

WindowsGlobalHotkeys::WindowsGlobalHotkeys(QObject *parent)
    : QObject(parent)
{
}

WindowsGlobalHotkeys::~WindowsGlobalHotkeys()
{
    stopHook();
}

qintptr __stdcall WindowsGlobalHotkeys::hookProc(int code, quintptr wParam, qintptr lParam)
{
    // t_owner is set only on the hook thread, where Windows calls this procedure, so on any other
    // thread it is null.
    WindowsGlobalHotkeys *owner = t_owner;
    if (code == HC_ACTION && owner) {
        const auto *info = reinterpret_cast<const KBDLLHOOKSTRUCT *>(lParam);
        KeyStroke stroke;
        stroke.scanCode = info->scanCode;
        stroke.extended = (info->flags & LLKHF_EXTENDED) != 0;
        stroke.up = (info->flags & LLKHF_UP) != 0;
        const int native = stroke.nativeScanCode();
        // Only strokes whose native scan code is flagged in m_wanted leave the hook. A scan code
        // above 0xFF fails the first test, so the table is not read for it.
        if (info->scanCode <= 0xFF && owner->m_wanted[std::size_t(native)].load(std::memory_order_relaxed)) {
            // Posted to the owner's thread: dropped with the owner if it is gone by then.
            QMetaObject::invokeMethod(owner, [owner, stroke] { owner->feed(stroke); }, Qt::QueuedConnection);
        }
    }
    // Every stroke is passed on to the next hook, whether or not it was posted.
    return CallNextHookEx(nullptr, code, WPARAM(wParam), LPARAM(lParam));
}

void WindowsGlobalHotkeys::hookThread(std::promise<unsigned long> *installed)
{
    // A low-level hook that answers late is dropped by Windows: keep this thread ahead.
    SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
    MSG msg;
    // Peeking creates the thread's message queue before the thread id is published, so a WM_QUIT
    // that stopHook posts right away is not lost.
    PeekMessageW(&msg, nullptr, WM_USER, WM_USER, PM_NOREMOVE); // the thread's message queue
    t_owner = this;
    HHOOK hook = SetWindowsHookExW(WH_KEYBOARD_LL, reinterpret_cast<HOOKPROC>(&WindowsGlobalHotkeys::hookProc),
                                   GetModuleHandleW(nullptr), 0);
    // A failed install is turned into a nonzero code even when GetLastError reports 0, because
    // startHook reads 0 as success.
    const unsigned long failure = hook ? 0 : std::max<unsigned long>(GetLastError(), 1);
    // The id is stored before the promise is fulfilled, so it is in place once startHook returns
    // and stopHook can post to it.
    m_threadId.store(GetCurrentThreadId());
    installed->set_value(failure);
    if (!hook)
        return;
    // The hook procedure is called on this thread while it pumps messages. The loop ends on
    // WM_QUIT, when GetMessageW returns 0, or on an error, when it returns -1.
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    UnhookWindowsHookEx(hook);
    t_owner = nullptr;
}

// A thread that is already running is reused. The caller blocks on the future until the thread
// reports whether the hook was installed. The promise lives in this stack frame, and hookThread
// touches it only up to set_value, which happens before get returns.
bool WindowsGlobalHotkeys::startHook(QString *error)
{
    if (m_thread.joinable())
        return true;
    std::promise<unsigned long> installed;
    std::future<unsigned long> outcome = installed.get_future();
    m_thread = std::thread([this, &installed] { hookThread(&installed); });
    const unsigned long failure = outcome.get();
    if (failure == 0)
        return true;
    // After a failed install the thread returns right after set_value, so it is joined at once and
    // the hook counts as not started.
    m_thread.join();
    m_threadId.store(0);
    *error = QStringLiteral("Не удалось перехватить клавиатуру для глобальных клавиш (ошибка Windows %1).")
                 .arg(failure);
    return false;
}

void WindowsGlobalHotkeys::stopHook()
{
    if (!m_thread.joinable())
        return;
    // WM_QUIT makes GetMessageW return 0. The loop ends and the thread unhooks before join
    // returns.
    PostThreadMessageW(DWORD(m_threadId.load()), WM_QUIT, 0, 0);
    m_thread.join();
    m_threadId.store(0);
}

void WindowsGlobalHotkeys::refreshWanted()
{
    // Every flag is rebuilt from the matcher after each change, so the hook thread sees the new
    // set without a lock.
    for (int native = 0; native < int(m_wanted.size()); ++native)
        m_wanted[std::size_t(native)].store(m_matcher.wants(native), std::memory_order_relaxed);
}

// All texts are checked before any is added. One that is invalid, already registered, repeated
// within the same call or not reachable fails the whole call, and nothing is registered. Ids come
// from m_nextId and rise by one per hotkey, in the order of texts.
bool WindowsGlobalHotkeys::registerHotkeys(const QStringList &texts, QList<int> *ids, QString *error)
{
    QList<Hotkey> parsed;
    for (const QString &text : texts) {
        const std::optional<Hotkey> hk = Hotkey::parse(text);
        if (!hk) {
            *error = invalidText(text);
            return false;
        }
        auto same = [&](const Registration &r) { return r.hotkey == *hk; };
        if (std::any_of(m_registrations.cbegin(), m_registrations.cend(), same) || parsed.contains(*hk)) {
            *error = QStringLiteral("Сочетание %1 уже зарегистрировано.").arg(text);
            return false;
        }
        if (!WindowsHotkeyMatcher::reachable(*hk)) {
            *error = QStringLiteral("Клавиши %1 нет на этой клавиатуре.").arg(hk->key);
            return false;
        }
        parsed.append(*hk);
    }
    // The hook starts only after every text has passed the checks; if it cannot start, nothing is
    // registered.
    if (!startHook(error))
        return false;
    ids->clear();
    for (qsizetype i = 0; i < parsed.size(); ++i) {
        const int id = m_nextId++;
        m_matcher.add(parsed[i], id);
        // parsed and texts share indexes, because every text was appended to parsed in order.
        m_registrations.append({parsed[i], texts[i], id});
        ids->append(id);
    }
    refreshWanted();
    return true;
}

// A text that parses but is not registered is skipped. Only a text that cannot be parsed fails the
// call, and hotkeys removed before it stay removed.
bool WindowsGlobalHotkeys::unregisterHotkeys(const QStringList &texts, QString *error)
{
    for (const QString &text : texts) {
        const std::optional<Hotkey> hk = Hotkey::parse(text);
        if (!hk) {
            *error = invalidText(text);
            return false;
        }
        for (qsizetype i = 0; i < m_registrations.size(); ++i) {
            if (m_registrations[i].hotkey == *hk) {
                m_matcher.remove(m_registrations[i].id);
                m_registrations.removeAt(i);
                // Registration refuses duplicates, so the first match is the only one.
                break;
            }
        }
    }
    refreshWanted();
    return true;
}

QStringList WindowsGlobalHotkeys::registered() const
{
    QStringList out;
    for (const Registration &r : m_registrations)
        out.append(r.text);
    return out;
}

QList<int> WindowsGlobalHotkeys::registeredIds() const
{
    QList<int> out;
    for (const Registration &r : m_registrations)
        out.append(r.id);
    return out;
}

void WindowsGlobalHotkeys::feed(const KeyStroke &stroke)
{
    // Runs on the owner's thread through the queued call from the hook. The matcher decides
    // whether a hotkey was pressed or released and reports its id.
    const std::optional<HotkeyStrokeMatch> match = m_matcher.feed(stroke);
    if (!match)
        return;
    for (const Registration &r : std::as_const(m_registrations)) {
        // The id is mapped back to the text it was registered with; if no registration has it,
        // nothing is emitted.
        if (r.id == match->id) {
            emit hotkeyEvent(r.text, r.id, match->pressed);
            return;
        }
    }
}

} // namespace lumetra
