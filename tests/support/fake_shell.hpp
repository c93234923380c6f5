#pragma once
// A shell that records what the program asked of it; the clipboard and its failure are settable.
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

    std::optional<std::string> clipboard;
    bool writeFails = false;
    int clipboardReads = 0;
    int quits = 0;
    std::string savePath;
    std::vector<std::string> opened;
};
