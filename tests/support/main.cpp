// Every suite's start-up: children start the way the program's own start-up has them start.
#include <gtest/gtest.h>

#include "app/child_host.hpp"
#include "platform/child.hpp"

int main(int argc, char** argv) {
    veltrano::useChildHost(veltrano::childHostFor(veltrano::deployment::kChildPowerShell,
                                                  veltrano::deployment::kChildLoader));
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
