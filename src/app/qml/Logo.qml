import QtQuick
import Lumetra.App

// The product mark.
SvgImage {
    property int size: 32
    width: size
    height: size
    source: ":/Lumetra/App/logo.svg"
    Accessible.ignored: true
}
