#include "platform/Folders.h"

#include <gtest/gtest.h>

#include <QApplication>

// The window tests need a QApplication and run headless, also when CTest lists them; the
// program's path is remembered first, as in the programs' mains.
int main(int argc, char** argv)
{
    platform::RememberProgramPath(argc > 0 ? argv[0] : nullptr);
    ::testing::InitGoogleTest(&argc, argv);
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
