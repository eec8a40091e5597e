// Whether the fault-free certificate holds for a run: fault_free.h over the
// domain for f1 and f2 and their derivatives, and the Jacobian's
// determinant, far from overflow.
#include "injectivity/fast/certificate.h"

#include <vector>

#include "common/fp_faults.h"
#include "injectivity/fault_free.h"

namespace fastpaving {

bool faultFree(const PavingTask& task) {
    const auto& fl = *task.functions;
    const interval X = task.domain.item(1), Y = task.domain.item(2);
    // Bounds this far from overflow keep every sub-box's width and midpoint
    // finite and exact of faults.
    if (!(Mag(X) < 1e300 && Mag(Y) < 1e300)) return false;
    if (!faultFreeOver({&fl[0], &fl[1]}, X, Y)) return false;
    std::vector<interval> d;
    if (task.mode == TestMode::PlaneCurve)
        return faultFreeOver({&fl[0], &fl[1]}, X, interval(0.0)) &&
               faultFreeOver({&fl[2], &fl[3]}, X, interval(0.0));
    if (!faultFreeOver({&fl[2], &fl[3], &fl[4], &fl[5]}, X, Y, &d)) return false;
    clearFaults();
    const interval J = d[0] * d[3] - d[1] * d[2];
    const bool ok = !raisedFaults() && Mag(J) < 1e300;
    clearFaults();
    return ok;
}

}  // namespace fastpaving
