#pragma once
// For the start-up benchmark: writes "first-frame <wall-clock ns>" to stderr
// after the first frame drawn while `ready()` holds.

#include <functional>

class QQuickWindow;

namespace lumetra {

void reportFirstFrame(QQuickWindow *window, std::function<bool()> ready);

} // namespace lumetra
