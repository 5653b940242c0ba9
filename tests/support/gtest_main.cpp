#include <gtest/gtest.h>

#include <QApplication>

// Every test binary runs inside a QApplication named as the product, on the
// offscreen platform unless the environment chooses another one.
int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName("Velgrain");
    QCoreApplication::setApplicationName("Halvern");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
