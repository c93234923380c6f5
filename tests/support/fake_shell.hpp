#pragma once
// A shell that records what the program asked of it; the clipboard and its failure are settable.
#include <atomic>
#include <optional>
#include <string>
#include <vector>

#include "platform/shell.hpp"

class FakeShell : public veltrano::Shell {
  public:
    veltrano::Result<std::string> readClipboard() override {
        ++clipboardReads;
        if (!clipboard) return veltrano::fail("剪贴板不可用");
        return *clipboard;
    }
    veltrano::Status writeClipboard(const std::string& text) override {
        if (writeFails) return veltrano::fail("剪贴板被占用");
        clipboard = text;
        return {};
    }
    void openInBrowser(const std::string& address) override { opened.push_back(address); }
    veltrano::Result<std::string> saveFileDialog(
        const std::string&, const std::string&,
        const std::vector<std::pair<std::string, std::string>>&) override {
        return savePath;
    }
    void quit() override { ++quits; }
    std::optional<veltrano::WindowGeometry> windowGeometry() override { return geometry; }
    std::optional<veltrano::Rect> placeWindow(int x, int y, int w, int h) override {
        ++placements;
        if (!geometry || !obeys) return geometry ? std::optional(geometry->outer) : std::nullopt;
        const int frame = geometry->outer.height() - geometry->client.height();
        geometry->outer = {x, y, x + w, y + h};
        geometry->client = {0, 0, w, h - frame};
        return geometry->outer;
    }

    // A 1920 x 1040 work area with a window of 720 x 720 whose frame takes 31 pixels.
    std::optional<veltrano::WindowGeometry> geometry =
        veltrano::WindowGeometry{{0, 0, 1920, 1040}, {100, 50, 820, 770}, {0, 0, 720, 689}};
    bool obeys = true;  // false: the window system ignores moves
    int placements = 0;

    std::optional<std::string> clipboard;
    bool writeFails = false;
    int clipboardReads = 0;
    std::atomic<int> quits{0};
    std::string savePath;
    std::vector<std::string> opened;
};
