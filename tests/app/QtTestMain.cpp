// The main of the Qt widget tests: a QApplication on the offscreen platform (unless another is
// asked for), one device pixel per point, then every test.
#include <gtest/gtest.h>

#include <QApplication>

namespace {

// The offscreen platform cannot hand a window's fixed size to a window manager and says so each
// time the popover fixes its height; that is expected here and drowns everything else.
QtMessageHandler defaultHandler = nullptr;

void quietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    if (message.contains(QLatin1String("does not support propagateSizeHints")))
        return;
    defaultHandler(type, context, message);
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_ENABLE_HIGHDPI_SCALING", "0");
    defaultHandler = qInstallMessageHandler(quietHandler);
    testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
