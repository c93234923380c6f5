#pragma once
// A user environment store held in memory, able to hold each kind of value and to fail on demand.
#include <functional>
#include <map>

#include "platform/user_environment.hpp"

class FakeEnvironment : public veltrano::UserEnvironment {
  public:
    veltrano::Result<veltrano::EnvValue> read(const std::string& name) override {
        if (openFails) return veltrano::fail("registry unavailable");
        auto it = values.find(name);
        return it == values.end() ? veltrano::EnvValue{} : it->second;
    }
    veltrano::Status write(const std::string& name, veltrano::EnvKind kind,
                           const std::string& text) override {
        if (onWrite) onWrite();
        if (writeFails) return veltrano::fail("access denied");
        values[name] = {kind, text};
        return {};
    }
    veltrano::Status remove(const std::string& name) override {
        if (removeFails) return veltrano::fail("access denied");
        values.erase(name);
        return {};
    }
    void announce() override { ++announcements; }

    std::map<std::string, veltrano::EnvValue> values;
    bool openFails = false, writeFails = false, removeFails = false;
    std::function<void()> onWrite;  // runs before each write: lets a test act as another program
    int announcements = 0;
};
