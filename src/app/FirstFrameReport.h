#pragma once
// For the start-up benchmark: writes "first-frame <wall-clock ns>" to stderr
// when the first frame synchronised while `ready()` holds has been swapped.
// `ready` runs on the render thread while the GUI thread waits for it.

#include <functional>

class QQuickWindow;

namespace lumetra {

void reportFirstFrame(QQuickWindow *window, std::function<bool()> ready);

} // namespace lumetra
