// The window on a 1280 x 800 screen at the scale factor the test runs with
// (QT_SCALE_FACTOR): it fits the screen, and what does not fit scrolls.
#include <QLayout>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include "app_support.h"

class ScalingTest : public QObject {
    Q_OBJECT

private slots:
    void windowFitsTheScreenAndScrolls();
};

void ScalingTest::windowFitsTheScreenAndScrolls() {
    TForm1 form;
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    const QScreen* screen = form.screen();
    QVERIFY(screen);
    const double scale = screen->devicePixelRatio();
    QVERIFY2(scale >= 1.5, "run with QT_SCALE_FACTOR=1.5 or 2");
    QCOMPARE(qRound(screen->geometry().width() * scale), 1280);
    QCOMPARE(qRound(screen->geometry().height() * scale), 800);
    // The window with room for a title bar fits the screen.
    const QRect available = screen->availableGeometry();
    QVERIFY(available.contains(form.frameGeometry()));
    QVERIFY(form.height() + 30 <= available.height());
    // The client area is smaller than the controls at their design places:
    // it scrolls, and scrolling reaches the far end of the image plot.
    QVERIFY(form.Scroller->verticalScrollBar()->maximum() > 0);
    form.Scroller->ensureWidgetVisible(form.PaintBox2, 0, 0);
    const QPoint corner = form.PaintBox2->mapTo(form.Scroller->viewport(), QPoint(form.PaintBox2->width(), 0));
    QVERIFY(corner.x() <= form.Scroller->viewport()->width());
    // Long lines in the status bar are cut, not made room for.
    form.MessageLine->setText(QString(300, QLatin1Char('m')));
    form.RunLine->setText(QString(300, QLatin1Char('m')));
    QCoreApplication::processEvents();
    form.layout()->activate();
    QVERIFY(form.minimumSizeHint().width() <= available.width());
    QVERIFY(form.minimumWidth() <= available.width());
    QVERIFY(available.contains(form.frameGeometry()));
}

QTEST_MAIN(ScalingTest)
#include "scaling_test.moc"
