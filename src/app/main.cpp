// korrim: the desktop program. Shows the main window with its settings
// dialog; `korrim --screenshot FILE` instead runs the Spiral test without a
// user, writes a picture of the window to FILE and exits.
#include <QApplication>
#include <QCommandLineParser>
#include <QMessageBox>
#include <cstdio>
#include <exception>

#include "app/screenshot.h"
#include "app/unit1.h"

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("korrim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Proves where a plane map or a plane curve is injective."));
    parser.addHelpOption();
    const QCommandLineOption screenshot(QStringLiteral("screenshot"),
                                        QStringLiteral("Run the Spiral test, write a picture of the window to FILE "
                                                       "and exit."),
                                        QStringLiteral("FILE"));
    parser.addOption(screenshot);
    parser.process(app);

    try {
        if (parser.isSet(screenshot)) return takeScreenshot(parser.value(screenshot));

        TForm1 Form1;
        Form1.show();
        return app.exec();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korrim: %s\n", e.what());
        QMessageBox::critical(nullptr, QStringLiteral("Korrim"), QString::fromLocal8Bit(e.what()));
        return 1;
    }
}
