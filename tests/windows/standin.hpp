#pragma once
// The stand-in server the test command starts beside the Windows tests (a Linux process on
// loopback, which Wine's WinHTTP reaches as any Windows program would).
#include <gtest/gtest.h>

#include <string>

#include "platform/environment.hpp"

inline std::string standinOrigin() {
    return veltrano::environmentValue("VELTRANO_STANDIN");
}

#define REQUIRE_STANDIN()                                                                     \
    const std::string origin = standinOrigin();                                               \
    ASSERT_FALSE(origin.empty()) << "VELTRANO_STANDIN names the stand-in's origin (the test " \
                                    "command starts one)"
