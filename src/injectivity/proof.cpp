#include "injectivity/proof.h"

bool rigorousPlaneProves(const rinterval d[4], bool fDefined) {
    // Why this proves: let p lie in the candidate and q anywhere in the
    // domain where f is defined, with f(p) = f(q). The search kept every box
    // whose image meets the candidate's, so q lies in H, and so does p; H is
    // convex, so the segment from q to p lies in H. With f and its partial
    // derivatives defined on all of H, f is differentiable along it, and
    // f(p) - f(q) = M (p - q), where M is the mean of the Jacobian along the
    // segment. Each entry of M lies in the enclosure of that partial
    // derivative over H, and the product form below, rounded outward,
    // encloses the determinant of every matrix with entries in those
    // enclosures. So det M is not 0, M is invertible, and p = q.
    //
    // A tighter enclosure of det J(x) for x in H would not prove anything:
    // (e^x cos y, e^x sin y) has det J = e^{2x} > 0 everywhere and is not
    // injective. What must avoid 0 is the determinant of the mean matrix,
    // whose rows come from different points.
    if (!fDefined) return false;
    for (int k = 0; k < 4; ++k)
        if (d[k].empty || !d[k].defined) return false;
    rinterval J;
    {
        UpwardRounding upward;
        J = d[0] * d[3] - d[1] * d[2];
    }
    return !J.empty && J.defined && (J.lo > 0 || J.hi < 0);
}

bool rigorousCurveProves(const rinterval e[2], bool fDefined) {
    // A component whose derivative keeps one sign over H's x interval is
    // strictly monotone there, so no two points of H share its value.
    if (!fDefined) return false;
    for (int k = 0; k < 2; ++k)
        if (!e[k].empty && e[k].defined && (e[k].lo > 0 || e[k].hi < 0)) return true;
    return false;
}
