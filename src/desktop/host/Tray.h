#pragma once

#include <QObject>
#include <QString>

class QAction;
class QMenu;
class QSystemTrayIcon;

namespace lumetra {

// The notification-area icon and its menu of four items (ids "open", "microphone",
// "audio", "quit"). The two voice items mirror the voice state that the front-end
// reports; choosing an item is turned into one of the signals below.
class Tray : public QObject
{
    Q_OBJECT
public:
    explicit Tray(QObject *parent = nullptr);
    ~Tray() override;

    // Builds the items, the menu and the icon and shows the icon. A platform where this
    // can fail reports the reason in *error.
    bool build(QString *error);

    QMenu *menu() const { return m_menu; }
    QSystemTrayIcon *icon() const { return m_icon; }
    QAction *item(const QString &id) const;
    QAction *microphoneItem() const { return item(QStringLiteral("microphone")); }
    QAction *audioItem() const { return item(QStringLiteral("audio")); }

    // Enables and relabels the two voice items. `microphone`: the user's microphone is
    // on; `deaf`: incoming sound is off. Each label names what the item does now.
    static bool applyVoiceState(QAction *microphoneItem, QAction *audioItem, bool connected,
                                bool microphone, bool deaf, QString *error);

    // True while a tray host shows icons on this desktop.
    static bool hostAvailable();

    // Runs the menu choice with the given item id; unknown ids do nothing.
    void choose(const QString &id);

signals:
    void openRequested();
    void voiceToggle(const QString &id);
    void quitRequested();

private:
    QMenu *m_menu = nullptr;
    QSystemTrayIcon *m_icon = nullptr;
};

} // namespace lumetra
