#pragma once

#include <QByteArray>
#include <QStringList>

namespace lumetra {

// Start-up care for Wayland sessions, before the application object exists.
//
// Qt 6.4.2's Wayland plugin crashes on a compositor without a seat (headless
// compositors, kiosk set-ups) when an empty text item gets text input through
// text-input-v1. Naming a text-input protocol the compositor lacks in
// QT_WAYLAND_TEXT_INPUT_PROTOCOL keeps Qt from using one; with a seat nothing is
// changed, and neither is a value the user has set.
class WaylandPlatform
{
public:
    // The text-input protocol to name for a compositor that offers `globals` (the
    // interface names of its registry), or an empty string to leave Qt alone.
    static QByteArray textInputProtocolFor(const QStringList &globals);

    // The registry's interface names of the compositor at `display` (as in
    // WAYLAND_DISPLAY; empty for the default); empty when none answers.
    static QStringList compositorGlobals(const QByteArray &display);

    // Sets QT_WAYLAND_TEXT_INPUT_PROTOCOL when Qt will run on a Wayland compositor
    // without a seat and the variable is not set. Returns the value set, if any.
    static QByteArray prepare();
};

} // namespace lumetra
