// The decisions that prove a candidate injective, once its search has found
// the hull H of every box of the domain whose image may meet the
// candidate's image. Both pavings decide through these functions.
#pragma once

#include "interval/interval.h"
#include "interval/rigorous.h"

// Nearest arithmetic: the determinant interval over H excludes 0.
inline bool determinantProves(const interval& J) { return !J.empty && (J.lower() > 0 || J.upper() < 0); }
// Nearest arithmetic, curves: a derivative interval that holds 0 proves
// nothing; an empty one does not hold it.
inline bool curveContainsZero(const interval& e) { return !e.empty && !(e.lower() > 0) && e.upper() >= 0; }

// Rigorous arithmetic, maps of the plane. d holds the enclosures of
// df1/dx, df1/dy, df2/dx, df2/dy over H; fDefined says that f1 and f2 are
// defined on all of H.
bool rigorousPlaneProves(const rinterval d[4], bool fDefined);
// Rigorous arithmetic, curves: e holds the enclosures of df1/dx and df2/dx
// over H's x interval.
bool rigorousCurveProves(const rinterval e[2], bool fDefined);
