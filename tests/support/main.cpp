// Every suite's start-up: children start the way the program's own start-up has them start.
#include <gtest/gtest.h>

#include "start/start.hpp"

int main(int argc, char** argv) {
    veltrano::prepareStart();
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
