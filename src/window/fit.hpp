#pragma once
// Keeps the window as tall as the page and inside the monitor's work area: width 720 (or the work
// area's), height the page plus the frame plus 2, in device pixels.
#include "platform/shell.hpp"

namespace veltrano {

inline constexpr int kWindowWidth = 720;
inline constexpr int kMaxPageHeight = 16384;

// Where the window should go; pageHeight 0 means unknown (start-up, 720 high).
Rect fittedWindow(const WindowGeometry& g, int pageHeight, bool centre);

// True when the window has the fitted size afterwards (its position is not checked).
bool fitAssistantWindow(Shell& shell, int pageHeight, bool centre);

}  // namespace veltrano
