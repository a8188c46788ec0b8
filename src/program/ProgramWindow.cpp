#include "ProgramWindow.h"

#include "ChannelViewFactory.h"
#include "ConfirmationService.h"
#include "FirstFrameReport.h"
#include "HostProcess.h"
#include "ProgramServices.h"
#include "RegistrationCodes.h"
#include "ShownMessagesProbe.h"
#include "StartTrace.h"
#include "WindowState.h"

#include <QCoreApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QVariant>
#include <QtQml/QQmlExtensionPlugin>

// The QML modules the window is built from (static plug-ins). This file is always
// linked into the program, since Program makes the window.
Q_IMPORT_QML_PLUGIN(Lumetra_AppPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_CommunitiesPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_ChatPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_DesktopPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_AdminPlugin)
Q_IMPORT_QML_PLUGIN(Lumetra_VoicePlugin)

namespace lumetra {

ProgramWindow::ProgramWindow(ProgramServices &services)
    : m_services(services)
{
    m_engine.addImportPath(QStringLiteral("qrc:/"));
    // A restore that already has its answer settles the screen now, so that the
    // window is built straight into it. Nothing is waited for here.
    QCoreApplication::processEvents();
    m_engine.setInitialProperties({
        {QStringLiteral("frame"), QVariant::fromValue(&services.frame.appFrame)},
        {QStringLiteral("preferences"), QVariant::fromValue<QObject *>(&services.desktop.preferences)},
        {QStringLiteral("workspaceServices"), QVariant::fromValue(&services.workspaceServices)},
        {QStringLiteral("settings"), QVariant::fromValue<QObject *>(&services.desktop.settings)},
        {QStringLiteral("voice"), QVariant::fromValue<QObject *>(&services.frame.frameVoice)},
    });
    traceStartStep("window-load");
    m_engine.load(QUrl(QStringLiteral("qrc:/Lumetra/App/Main.qml")));
    traceStartStep("window-loaded");
    m_window = qobject_cast<QQuickWindow *>(m_engine.rootObjects().value(0));
}

ProgramWindow::~ProgramWindow() = default;

bool ProgramWindow::show()
{
    if (!m_window) {
        reportStartFailure(QStringLiteral("the main window could not be built"));
        return false;
    }
    AppFrame &frame = m_services.frame.appFrame;
    QQuickWindow *window = m_window;

    // Channel views follow the window's visibility and focus.
    m_services.channelWindow.setWindow(window);
    m_probe = chat::ShownMessagesProbe::fromEnvironment(window);
    if (m_probe)
        QObject::connect(&m_services.channelViews, &chat::ChannelViewFactory::made, m_probe.get(),
                         &chat::ShownMessagesProbe::watch);
    // The session's question ends with the session.
    QObject::connect(&frame, &AppFrame::userChanged, &m_services.confirmation, [this, frame = &frame] {
        if (!frame->signedIn())
            m_services.confirmation.endSession();
    });
    QObject::connect(&frame, &AppFrame::userChanged, window, [this] { followAdmin(); });
    followAdmin();

    m_services.frame.frameVoice.watchWindow(window);
    // Answers that came in while the window was being built (the stored session's
    // read, usually) are applied before its first frame, which then shows the screen
    // they lead to rather than the restoring one. Nothing is waited for here.
    QCoreApplication::processEvents();
    traceStartStep("answers-applied");
    if (HostProcess *hostProcess = m_services.desktop.hostProcess.get()) {
        QString error;
        if (!hostProcess->setUp(window, &error)) {
            reportStartFailure(error);
            return false;
        }
    } else {
        window->show();
    }
    if (startTraceOn()) {
        QObject::connect(window, &QQuickWindow::afterSynchronizing, window,
                         [] { traceStartStep("frame-synchronized"); }, Qt::DirectConnection);
        QObject::connect(window, &QQuickWindow::frameSwapped, window,
                         [] { traceStartStep("frame-swapped"); }, Qt::DirectConnection);
    }
    if (qEnvironmentVariableIsSet("LUMETRA_BENCH_FIRST_FRAME")) {
        reportFirstFrame(window, [frame = &frame, window] {
            auto *screen = window->findChild<QQuickItem *>(QStringLiteral("signInScreen"));
            return frame->screen() == QLatin1String("signIn") && screen && screen->isVisible();
        });
    }
    return true;
}

// The registration codes exist while the signed-in user is an administrator, and
// the window's codes view is handed them.
void ProgramWindow::followAdmin()
{
    AppFrame &frame = m_services.frame.appFrame;
    std::unique_ptr<RegistrationCodes> &codes = m_services.codes;
    if (frame.userIsAdmin() == bool(codes))
        return;
    if (codes) {
        m_window->setProperty("codes", QVariant::fromValue<QObject *>(nullptr));
        codes.release()->deleteLater();
        return;
    }
    codes = std::make_unique<RegistrationCodes>(m_services.frame.client, m_services.clipboard);
    QObject::connect(codes.get(), &RegistrationCodes::sessionExpired, &frame, &AppFrame::sessionExpired);
    QObject::connect(&frame, &AppFrame::codesOpenChanged, codes.get(),
                     [frame = &frame, view = codes.get()] { view->setOpen(frame->codesOpen()); });
    m_window->setProperty("codes", QVariant::fromValue<QObject *>(codes.get()));
}

} // namespace lumetra
