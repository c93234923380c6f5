#pragma once
// Sets an environment variable for the rest of one test and puts the old value back afterwards.
#include <optional>
#include <string>

#include "platform/environment.hpp"

class ScopedEnv {
  public:
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (std::string old = veltrano::environmentValue(name); !old.empty()) old_ = old;
        veltrano::setEnvironmentValue(name, value);
    }
    ~ScopedEnv() { veltrano::setEnvironmentValue(name_, old_); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

  private:
    const char* name_;
    std::optional<std::string> old_;
};

// The user's home folder for one test, under both names it goes by (HOME, USERPROFILE).
class ScopedHome {
  public:
    explicit ScopedHome(const std::string& folder)
        : home_("HOME", folder), profile_("USERPROFILE", folder) {}

  private:
    ScopedEnv home_;
    ScopedEnv profile_;
};
