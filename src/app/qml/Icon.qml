import QtQuick
import Lumetra.App

// A line icon by name, tinted with the surrounding text colour.
SvgImage {
    property string name
    property int size: Theme.iconSize
    width: size
    height: size
    source: name ? ":/Lumetra/App/icons/" + name + ".svg" : ""
    color: Theme.textPrimary
    Accessible.ignored: true
}
