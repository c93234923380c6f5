/*
 * Works out where the window should sit from the work area, the frame and the page height, then
 * moves it only if it is not already there.
 */
#include "window/fit.hpp"

#include <algorithm>

namespace veltrano {

Rect fittedWindow(const WindowGeometry& g, int pageHeight, bool centre) {
    const int workW = g.work.width(), workH = g.work.height();
    const int w = std::min(workW, kWindowWidth);
    int h = std::min(workH, kWindowWidth);
    if (pageHeight != 0) {
        const int frame = std::max(0, g.outer.height() - g.client.height());
        // With a work area 1000 high and a frame of 39, a page of 600 gives 641, while one of 1200
        // is cut to 1000.
        h = std::min(workH, pageHeight + frame + 2);
    }
    int x = centre ? g.work.left + (workW - w) / 2 : g.outer.left;
    int y = centre ? g.work.top + (workH - h) / 2 : g.outer.top;
    // As w and h never exceed the work area, this clamp can satisfy both opposite edges.
    x = std::max(g.work.left, std::min(x, g.work.right - w));
    y = std::max(g.work.top, std::min(y, g.work.bottom - h));
    return {x, y, x + w, y + h};
}

bool fitAssistantWindow(Shell& shell, int pageHeight, bool centre) {
    auto g = shell.windowGeometry();
    if (!g || g->work.width() <= 0 || g->work.height() <= 0) return false;
    const Rect want = fittedWindow(*g, pageHeight, centre);
    if (want.width() == g->outer.width() && want.height() == g->outer.height() &&
        want.left == g->outer.left && want.top == g->outer.top)
        return true;
    auto now = shell.placeWindow(want.left, want.top, want.width(), want.height());
    return now && now->width() == want.width() && now->height() == want.height();
}

}  // namespace veltrano
