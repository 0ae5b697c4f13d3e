// The tests' main().
#include <QApplication>
#include <cstdlib>
#include <gtest/gtest.h>

// One QApplication for every test binary, offscreen unless a platform was chosen.
int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
