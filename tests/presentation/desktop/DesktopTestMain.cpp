#include "catalogue/Localization.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

// Runs on the X display of tests/support/session.sh --x11; listing the tests needs no display.
int main(int argc, char **argv) {
    ::testing::InitGoogleTest(&argc, argv);
    if (GTEST_FLAG_GET(list_tests)) {
        return RUN_ALL_TESTS();
    }
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication application(argc, argv);
    installTranslations();
    return RUN_ALL_TESTS();
}
