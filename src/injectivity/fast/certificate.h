// The fault-free certificate of a run: decided once, before the paving
// starts, from the formulas and the domain (with fault_free.h). When it
// holds, no evaluation the paving makes can raise a floating-point fault, so
// the searches may skip boxes inside their hull and visit boxes in any order.
#pragma once

#include "injectivity/paving.h"

namespace fastpaving {

// Whether no evaluation the paving can make may fault in the nearest
// arithmetic: f1 and f2 over every sub-box (and, for a curve, with y = 0),
// the derivatives and the Jacobian's determinant over every hull of
// sub-boxes. Every value the derivatives take over a hull is then finite
// and not empty, in the rigorous arithmetic too (its enclosures lie within
// a few units in the last place of those values, far below overflow).
bool faultFree(const PavingTask& task);

}  // namespace fastpaving
