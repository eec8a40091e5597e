/*
 * Both functions end in drawBox, which takes the frame, a two-component box and two colours.
 */
#include "injectivity/paint.h"

void paintClassified(const repere& domainFrame, const box& b, BoxClass cls, TestMode mode) {
    if (cls == BoxClass::Undetermined)
        drawBox(domainFrame, b, colourBlue, colourBlue);
    else
        drawBox(domainFrame, b, colourRed, mode == TestMode::PlaneMap ? colourOlive : colourRed);
}

void wipeFrame(const repere& frame) {
    // Components count from 1, x before y.
    box all(2);
    all.item(1) = frame.xRange;
    all.item(2) = frame.yRange;
    drawBox(frame, all, colourWhite, colourWhite);
}
