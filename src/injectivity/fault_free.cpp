#include "injectivity/fault_free.h"

#include <cmath>

#include "common/fp_faults.h"
#include "expression/eval_ops.h"
#include "expression/reachable.h"

namespace {

// Far enough below the overflow threshold that the rounding differences
// between a box and its sub-boxes cannot reach it.
constexpr double magnitudeLimit = 1e300;
// Far enough inside the 32-bit range of the sine's period count.
constexpr double reductionLimit = 1e9;

// Bounds near zero are refused with a margin: the sine's argument reduction
// rounds differently on a sub-box, so a value that depends on a sine may cross
// zero by a few units in the last place.
constexpr double zeroMargin = 1e-9;
// A tangent this large is near a pole, where the same rounding may find or
// miss the pole on a sub-box.
constexpr double tangentLimit = 1e8;

bool excludesZero(const interval& A) { return A.lower() > zeroMargin || A.upper() < -zeroMargin; }

bool nodeSafe(const Node& n, const interval& A, const interval& B, const interval& value) {
    if (value.empty || !(Mag(value) < magnitudeLimit)) return false;
    switch (n.kind) {
    case '/': return !B.proper || excludesZero(B);
    case 'P':
        if (B.proper || B.empty || A.empty) return false;
        if (B.inf == std::trunc(B.inf)) return B.inf >= 0 || excludesZero(A);
        return B.inf >= 0 || A.lower() > zeroMargin;
    case 'C':
    case 'S': return !A.empty && Mag(A) < reductionLimit;
    case 'T':
        return !A.empty && Mag(A) < reductionLimit &&
               (Mag(value) < tangentLimit || (value.lower() == -bigBound && value.upper() == bigBound));
    case 'L': return !A.empty && excludesZero(A);
    case 'R': return !A.empty && A.lower() > zeroMargin;
    default: return true;
    }
}

bool expressionSafe(const expression& e, const interval& X, const interval& Y, interval& result) {
    const auto& nodes = e.nodes;
    if (nodes.empty()) return false;
    const int root = static_cast<int>(nodes.size()) - 1;
    std::vector<unsigned char> marks(nodes.size());
    markReachable(nodes, root, marks.data());
    std::vector<interval> v(nodes.size());
    for (int i = 0; i <= root; ++i) {
        if (!marks[i]) continue;
        const Node& n = nodes[i];
        interval A, B;
        if (n.kind == 'r') {
            v[i] = interval(n.value, n.value);
        } else if (n.kind == 'V') {
            v[i] = evalops::readsX(n) ? interval(X) : interval(Y);
        } else if (isBinaryKind(n.kind)) {
            A = v[n.left];
            B = v[n.right];
            v[i] = evalops::intervalBinary(n.kind, A, B);
        } else {
            A = v[n.left];
            v[i] = evalops::intervalUnary(n.kind, A);
        }
        if (!nodeSafe(n, A, B, v[i])) return false;
    }
    result = v[root];
    return true;
}

}  // namespace

bool faultFreeOver(const std::vector<const expression*>& exprs, const interval& X, const interval& Y,
                   std::vector<interval>* values) {
    if (!(Mag(X) < magnitudeLimit) || !(Mag(Y) < magnitudeLimit)) return false;
    clearFaults();
    bool safe = true;
    if (values) values->clear();
    for (const expression* e : exprs) {
        interval r;
        if (!expressionSafe(*e, X, Y, r)) {
            safe = false;
            break;
        }
        if (values) values->push_back(r);
    }
    if (raisedFaults()) safe = false;
    clearFaults();
    return safe;
}
