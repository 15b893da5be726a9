// The main of the test programs: first the program's path, for ProgramFolder() where the
// system can't name the running program, as the programs' own mains do; then the tests.
#include "platform/Folders.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    platform::RememberProgramPath(argc > 0 ? argv[0] : nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
