#pragma once
// The main window on the program's services: the QML engine and its window (built
// hidden, with the tooltip layer), the channel views made to follow it, the
// registration codes while the user is an administrator, then the window shown —
// through the desktop host when there is one.

#include <QQmlApplicationEngine>
#include <QString>

#include <memory>

class QQuickWindow;

namespace lumetra {
namespace chat {
class ShownMessagesProbe;
}

class ProgramServices;

class ProgramWindow
{
public:
    // Makes the engine and loads the window, hidden. Set the text render type first.
    explicit ProgramWindow(ProgramServices &services);
    ~ProgramWindow();
    ProgramWindow(const ProgramWindow &) = delete;
    ProgramWindow &operator=(const ProgramWindow &) = delete;

    // Connects what follows the window and shows it. False when the window could not
    // be built or the host could not take it; the reason is then already on stderr.
    bool show();

private:
    void followAdmin();

    ProgramServices &m_services;
    QQmlApplicationEngine m_engine;
    QQuickWindow *m_window = nullptr;
    // The busy-channel benchmark's, when it asks; made once the window exists and
    // destroyed before the engine and its window.
    std::unique_ptr<chat::ShownMessagesProbe> m_probe;
};

} // namespace lumetra
