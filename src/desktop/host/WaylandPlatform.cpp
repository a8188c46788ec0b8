/*
 * Decides before Qt starts whether to set QT_WAYLAND_TEXT_INPUT_PROTOCOL. prepare reads the
 * environment and, for a Wayland session, connects once to the compositor to list its registry
 * globals through compositorGlobals. textInputProtocolFor then picks a protocol name that the
 * compositor does not offer.
 */
#include "WaylandPlatform.h"

#include <QtGlobal>

#include <wayland-client.h>

namespace lumetra {

namespace {

// The registry callback. data is the QStringList that compositorGlobals passes in, and each
// announced interface name is appended to it.
void addGlobal(void *data, wl_registry *, uint32_t, const char *interface, uint32_t)
{
    static_cast<QStringList *>(data)->append(QString::fromLatin1(interface));
}

// Removals are ignored, since the list comes from a single roundtrip.
void removeGlobal(void *, wl_registry *, uint32_t) {}

const wl_registry_listener kListener = {addGlobal, removeGlobal};

} // namespace

QByteArray WaylandPlatform::textInputProtocolFor(const QStringList &globals)
{
    // No answer from the compositor, or a seat is present: Qt's choice is left alone.
    if (globals.isEmpty() || globals.contains(QStringLiteral("wl_seat")))
        return {};
    // Protocols Qt 6.4 knows; the first one the compositor does not offer.
    for (const char *protocol : {"zwp_text_input_v2", "qt_text_input_method_v1", "zwp_text_input_v4"})
        if (!globals.contains(QString::fromLatin1(protocol)))
            return protocol;
    // The compositor offers every listed protocol, so none can be named.
    return {};
}

QStringList WaylandPlatform::compositorGlobals(const QByteArray &display)
{
    QStringList globals;
    wl_display *connection = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!connection)
        return globals;
    if (wl_registry *registry = wl_display_get_registry(connection)) {
        wl_registry_add_listener(registry, &kListener, &globals);
        // The roundtrip makes the compositor send all its globals before it returns. On error the
        // partial list is dropped, so the caller treats it as no answer.
        if (wl_display_roundtrip(connection) < 0)
            globals.clear();
        wl_registry_destroy(registry);
    }
    wl_display_disconnect(connection);
    return globals;
}

QByteArray WaylandPlatform::prepare()
{
    if (qEnvironmentVariableIsSet("QT_WAYLAND_TEXT_INPUT_PROTOCOL"))
        return {};
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const QByteArray display = qgetenv("WAYLAND_DISPLAY");
    // Qt runs on Wayland when asked to, or by default whenever a compositor is named.
    const bool wayland = platform.isEmpty() ? !display.isEmpty() : platform.startsWith("wayland");
    if (!wayland)
        return {};
    const QByteArray protocol = textInputProtocolFor(compositorGlobals(display));
    if (!protocol.isEmpty())
        qputenv("QT_WAYLAND_TEXT_INPUT_PROTOCOL", protocol);
    // An empty result means nothing was set.
    return protocol;
}

} // namespace lumetra
