/*
 * Plays a user's session on the real main window: it loads a preset, starts the test, waits in a
 * local event loop for testFinished, sweeps the probe and saves a grab of the window. It needs a
 * live QApplication, because the window's polling timer fires from an event loop.
 */
#include "app/screenshot.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QPixmap>
#include <cstdio>

#include "app/plot_box.h"
#include "app/unit1.h"

int takeScreenshot(const QString& path) {
    TForm1 form;
    form.show();
    // Larger than designed, to show the plots taking the extra room.
    form.resize(1180, 760);
    form.Spiralfunction1Click();

    RunSummary result;
    QEventLoop loop;
    QObject::connect(&form, &TForm1::testFinished, &loop, [&](const RunSummary& s) {
        result = s;
        loop.quit();
    });
    // Lets the pending show and resize events reach the plots before the run binds and paints
    // them.
    QCoreApplication::processEvents();
    form.Button2Click();
    loop.exec();
    if (result.status != RunStatus::Completed) {
        std::fprintf(stderr, "korrim: the Spiral test did not complete: %s\n", result.message.c_str());
        return 1;
    }

    // The pointer crosses the domain plot along its middle row.
    const QSize data = form.PaintBox1->dataRect().size();
    for (int x = 0; x < data.width(); ++x) form.PaintBox1MouseMove(x, data.height() / 2);

    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QPixmap picture = form.grab();
    if (picture.isNull() || !picture.save(path, "PNG")) {
        std::fprintf(stderr, "korrim: could not write the screenshot to %s\n", path.toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
