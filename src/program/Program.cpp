#include "Program.h"

#include "AccessibleStates.h"
#include "BuildInfo.h"
#include "ProgramWindow.h"
#include "lumetra_config.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QQuickWindow>

namespace lumetra {

ApplicationSetup::ApplicationSetup()
{
    QGuiApplication::setApplicationName(QStringLiteral("Lumetra"));
    QGuiApplication::setApplicationVersion(QString::fromLatin1(BuildInfo::version()));
    QGuiApplication::setDesktopFileName(QStringLiteral(LUMETRA_APP_ID));
    // Russian throughout: dates, and Qt's own (network) messages where its
    // catalogue has them.
    QLocale::setDefault(QLocale(QLocale::Russian, QLocale::Russia));
    for (const QString &folder : {QLibraryInfo::path(QLibraryInfo::TranslationsPath),
                                  QStringLiteral("/usr/share/qt5/translations")}) {
        if (m_qtMessages.load(QLocale(), QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
            QCoreApplication::installTranslator(&m_qtMessages);
            break;
        }
    }
}

Program::Program(const QString &serviceUrl, HostStart &start, SecretStore &secrets)
    : m_services(serviceUrl, start, secrets)
{
}

Program::~Program() = default;

bool Program::start()
{
    // The main window (created hidden) with its tooltip layer.
    // Text as the platform draws it (hinted glyphs): sharp at 1x, and quicker to
    // bring up than distance-field text.
    QQuickWindow::setTextRenderType(QQuickWindow::NativeTextRendering);
    // Disabled controls of every view read as disabled to assistive technology.
    installAccessibleStates();
    m_window = std::make_unique<ProgramWindow>(m_services);
    if (!m_window->show())
        return false;

    // Invite links, with the host only.
    m_services.frame.appFrame.listenForLinks();
    return true;
}

} // namespace lumetra
