#pragma once
// The current user's persistent environment values (the registry's user "Environment" on Windows;
// a file of our own elsewhere). Reading tells what kind of value stands under a name, so that a
// change can be put back exactly.
#include <cstdint>
#include <memory>
#include <string>

#include "base/error.hpp"

namespace veltrano {

enum class EnvKind : std::uint8_t { Absent, String, ExpandString, Other };

struct EnvValue {
    EnvKind kind = EnvKind::Absent;
    std::string text;  // for String and ExpandString
};

class UserEnvironment {
  public:
    virtual ~UserEnvironment() = default;
    // The stored text, never expanded. A missing store (no Environment key) reads as Absent; a
    // value of any type but a string or expandable string reads as Other. Fails when the store
    // exists but cannot be read.
    [[nodiscard]] virtual Result<EnvValue> read(const std::string& name) = 0;
    // Writes a String or ExpandString value.
    [[nodiscard]] virtual Status write(const std::string& name, EnvKind kind,
                                       const std::string& text) = 0;
    [[nodiscard]] virtual Status remove(const std::string& name) = 0;
    // Puts back a value as read before: written again, or removed when it was absent.
    [[nodiscard]] Status restore(const std::string& name, const EnvValue& before) {
        if (before.kind == EnvKind::Absent) return remove(name);
        return write(name, before.kind, before.text);
    }
    // Tells running programs that the user's environment changed; the outcome is not reported.
    virtual void announce() = 0;
};

// This OS's store for the current user.
std::shared_ptr<UserEnvironment> userEnvironment();
// The values every user gets (the registry's machine Environment on Windows, /etc/environment
// elsewhere); read only: writing and removing fail.
std::shared_ptr<UserEnvironment> machineEnvironment();

}  // namespace veltrano
