// Painting classified boxes into the domain plot, with the colours of each
// class: proven boxes red with an olive outline (map of the plane) or a red
// outline (curve), undetermined boxes blue on blue.
#pragma once

#include "injectivity/paving.h"
#include "plot/repere.h"

void paintClassified(const repere& domainFrame, const box& b, BoxClass cls, TestMode mode);

// Wipes a frame by painting its own full ranges in white, as a test does
// before it starts.
void wipeFrame(const repere& frame);

// A sink that paints every box into a frame as it arrives.
class FramePainter : public BoxSink {
public:
    FramePainter(const repere& frame, TestMode mode) : frame_(frame), mode_(mode) {}
    void classified(const box& b, BoxClass cls) override { paintClassified(frame_, b, cls, mode_); }

private:
    repere frame_;
    TestMode mode_;
};
