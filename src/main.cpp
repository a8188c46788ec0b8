#include "AppFrame.h"
#include "ChannelViewFactory.h"
#include "Communities.h"
#include "Confirmation.h"
#include "DesktopSettings.h"
#include "FrameVoice.h"
#include "FirstFrameReport.h"
#include "Host.h"
#include "HostProcess.h"
#include "KeyValueStore.h"
#include "Preferences.h"
#include "Services.h"
#include "WindowState.h"
#include "RegistrationCodes.h"
#include "VoiceStack.h"
#include "audio_runtime.h"
#include "client/error.h"
#include "client/keychainsecretstore.h"
#include "client/serviceclient.h"
#include "client/serviceurl.h"
#include "lumetra_config.h"

#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QStringList>
#include <QTranslator>
#include <QtQml/QQmlExtensionPlugin>
#include <cstdio>
#include <cstring>
#include <memory>

Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_CommunitiesPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_DesktopPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_AdminPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_VoicePlugin)

int main(int argc, char **argv)
{
    // Answered before any window, display or single-instance guard exists.
    QStringList arguments;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--version") == 0) {
            std::printf("Lumetra %s\n", LUMETRA_VERSION);
            return 0;
        }
        arguments << QString::fromLocal8Bit(argv[i]);
    }
    // 1. The service address.
    const auto serviceUrl = lumetra::acceptBaseUrl(
        lumetra::serviceUrlFromArguments(arguments, QStringLiteral(LUMETRA_SERVICE_URL)));
    if (!serviceUrl) {
        std::fprintf(stderr, "%s\n", lumetra::errors::httpsRequired().toUtf8().constData());
        return 1;
    }

    // Process-wide set-up of the audio code, before any other thread exists.
    lumetra::initAudioRuntime();

    // Single instance: a later copy hands its arguments to the running one and ends.
    lumetra::HostStart start = lumetra::HostStart::begin(argc, argv);
    if (start.finished())
        return start.exitCode();

    // The stored session is read on a thread of its own from here on, while the
    // application and its window are set up; the frame's restore takes the answer.
    lumetra::KeychainJobThread secretJobs;
    lumetra::KeychainSecretStore secrets(QStringLiteral(LUMETRA_APP_ID), secretJobs);
    secrets.readAhead();

    QApplication app(argc, argv); // widgets: the tray icon's menu
    QGuiApplication::setApplicationName(QStringLiteral("Lumetra"));
    QGuiApplication::setApplicationVersion(QStringLiteral(LUMETRA_VERSION));
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMETRA_APP_ID));
    // Russian throughout: dates, and Qt's own (network) messages where its
    // catalogue has them.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    QTranslator qtMessages;
    for (const QString &folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QStringLiteral("/usr/share/qt5/translations")}) {
        if (qtMessages.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(&qtMessages);
            break;
        }
    }

    // 2. Preferences, and whether the desktop host runs the front-end.
    lumetra::FileKeyValueStore store(QStandardPaths::writableLocation(QStandardPaths::AppDataLocation));
    lumetra::Preferences preferences(&store);
    lumetra::NullHost nullHost;
    std::unique_ptr<lumetra::HostProcess> hostProcess;
    lumetra::Host *host = &nullHost;
    if (!start.options().noHost) {
        hostProcess = std::make_unique<lumetra::HostProcess>(std::move(start));
        hostProcess->enableUpdates(*serviceUrl);
        host = hostProcess->host();
    }

    // The settings: close-to-tray goes to the host, and the update checks run
    // whether or not the dialog is ever opened.
    lumetra::DesktopSettings settings(*host, preferences);
    settings.start();

    // 3. The frame, whose session restore starts before it is shown.
    lumetra::ServiceClient client(*serviceUrl, secrets);
    lumetra::AppFrame frame(client, *host);
    // Voice: nothing of the engine or the audio devices loads before the first join.
    lumetra::VoiceStack voice(client, preferences, *host, store);
    lumetra::FrameVoice frameVoice(frame, [&voice] { return voice.makeSession(); });
    frame.start();

    // What the signed-in workspace needs: timers, the confirmation box, the clipboard.
    lumetra::QtClock clock;
    lumetra::DialogConfirmation confirmation;
    lumetra::SystemClipboard clipboard;
    lumetra::CommunitiesServices workspaceServices(client, *host, preferences, clock, confirmation, clipboard);
    // The settings dialog's state, and the hotkey recording that the voice
    // hotkeys follow through the frame's hotkeyRecording.
    QObject::connect(&frame, &lumetra::AppFrame::settingsOpenChanged, &settings,
                     [&] { settings.setDialogOpen(frame.settingsOpen()); });
    QObject::connect(&settings, &lumetra::DesktopSettings::recordingChanged, &frame,
                     [&] { frame.setHotkeyRecording(settings.hotkeyRecording()); });

    // The registration codes, while the signed-in user is an administrator
    // (made in followAdmin below, once the window exists; outlives the window).
    std::unique_ptr<lumetra::RegistrationCodes> codes;

    // 4, 5. The main window (created hidden) with its tooltip layer.
    // Text as the platform draws it (hinted glyphs): sharp at 1x, and quicker to
    // bring up than distance-field text.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // A restore that already has its answer settles the screen now, so that the
    // window is built straight into it. Nothing is waited for here.
    QCoreApplication::processEvents();
    engine.setInitialProperties({
        {QStringLiteral("frame"), QVariant::fromValue(&frame)},
        {QStringLiteral("preferences"), QVariant::fromValue<QObject *>(&preferences)},
        {QStringLiteral("workspaceServices"), QVariant::fromValue(&workspaceServices)},
        {QStringLiteral("settings"), QVariant::fromValue<QObject *>(&settings)},
        {QStringLiteral("voice"), QVariant::fromValue<QObject *>(&frameVoice)},
    });
    engine.load(QUrl(QStringLiteral("qrc:/Lumetra/App/Main.qml")));
    auto *window = qobject_cast<QQuickWindow *>(engine.rootObjects().value(0));
    if (!window) {
        lumetra::reportStartFailure(QStringLiteral("the main window could not be built"));
        return 1;
    }
    // Channel views follow the window's visibility and focus.
    lumetra::chat::QWindowState windowState(window);
    lumetra::chat::DialogConfirmation chatConfirmation;
    lumetra::chat::ChannelViewFactory channelViews(client, &windowState, &chatConfirmation);
    window->setProperty("channelViews", QVariant::fromValue<QObject *>(&channelViews));
    const auto followAdmin = [&] {
        if (frame.userIsAdmin() == bool(codes))
            return;
        if (codes) {
            window->setProperty("codes", QVariant::fromValue<QObject *>(nullptr));
            codes.release()->deleteLater();
            return;
        }
        codes = std::make_unique<lumetra::RegistrationCodes>(client);
        QObject::connect(codes.get(), &lumetra::RegistrationCodes::sessionExpired, &frame,
                         &lumetra::AppFrame::sessionExpired);
        QObject::connect(&frame, &lumetra::AppFrame::codesOpenChanged, codes.get(),
                         [&frame, view = codes.get()] { view->setOpen(frame.codesOpen()); });
        window->setProperty("codes", QVariant::fromValue<QObject *>(codes.get()));
    };
    QObject::connect(&frame, &lumetra::AppFrame::userChanged, window, followAdmin);
    followAdmin();

    frameVoice.watchWindow(window);
    // Answers that came in while the window was being built (the stored session's
    // read, usually) are applied before its first frame, which then shows the screen
    // they lead to rather than the restoring one. Nothing is waited for here.
    QCoreApplication::processEvents();
    if (hostProcess) {
        QString error;
        if (!hostProcess->setUp(window, &error)) {
            lumetra::reportStartFailure(error);
            return 1;
        }
    } else {
        window->show();
    }
    if (qEnvironmentVariableIsSet("LUMETRA_BENCH_FIRST_FRAME")) {
        lumetra::reportFirstFrame(window, [&frame, window] {
            auto *screen = window->findChild<QQuickItem *>(QStringLiteral("signInScreen"));
            return frame.screen() == QLatin1String("signIn") && screen && screen->isVisible();
        });
    }

    // 6. Invite links, with the host only.
    frame.listenForLinks();
    return app.exec();
}
