#pragma once

#include "WindowsHotkeyMatcher.h"

#include <QObject>
#include <QStringList>

#include <array>
#include <atomic>
#include <future>
#include <thread>

namespace lumetra {

// System-wide hotkeys on Windows through a low-level keyboard hook (WH_KEYBOARD_LL), so
// both the press and the release of a key are seen (push-to-talk) while any program has
// the focus. The hook lives on a thread of its own with a message loop, started at the
// first registration; its callback only looks up whether the key matters (a lock-free
// table) and posts the stroke to this object's thread, where WindowsHotkeyMatcher decides.
// Keys are passed on to the other programs as well: a hook cannot tell whether another
// program uses the same keys, so registration never fails for that reason.
class WindowsGlobalHotkeys : public QObject
{
    Q_OBJECT
public:
    explicit WindowsGlobalHotkeys(QObject *parent = nullptr);
    ~WindowsGlobalHotkeys() override;

    // All texts or none: when one text cannot be parsed, is already registered here, has
    // no key on this keyboard, or the hook cannot be installed, nothing is registered.
    // On success ids receives one id per text, in order.
    bool registerHotkeys(const QStringList &texts, QList<int> *ids, QString *error);
    // Drops the given hotkeys; texts that are not registered are skipped.
    bool unregisterHotkeys(const QStringList &texts, QString *error);

    QStringList registered() const;
    QList<int> registeredIds() const;

    // One stroke as the hook saw it (called on this object's thread).
    void feed(const KeyStroke &stroke);

signals:
    void hotkeyEvent(const QString &shortcut, int id, bool pressed);

private:
    struct Registration
    {
        Hotkey hotkey;
        QString text;
        int id = 0;
    };

    bool startHook(QString *error);
    void stopHook();
    void refreshWanted();
    void hookThread(std::promise<unsigned long> *installed);
    static qintptr __stdcall hookProc(int code, quintptr wParam, qintptr lParam);

    WindowsHotkeyMatcher m_matcher;
    QList<Registration> m_registrations;
    int m_nextId = 1;

    // Native scan codes (bit 8: E0) the hook posts; written here, read by the hook.
    std::array<std::atomic<bool>, 0x200> m_wanted{};
    std::thread m_thread;
    std::atomic<unsigned long> m_threadId{0};
};

} // namespace lumetra
