// Point evaluation: the value of a formula at (x, y) in double precision.
#include <limits>
#include <new>

#include "expression/eval_ops.h"
#include "expression/expression.h"
#include "expression/reachable.h"

double evalPointNode(const std::vector<Node>& nodes, int i, double x, double y) {
    const Node& n = nodes[i];
    if (n.kind == 'r') return n.value;
    if (n.kind == 'V') return evalops::readsX(n) ? x : y;
    if (isBinaryKind(n.kind)) {
        const double a = evalPointNode(nodes, n.left, x, y);
        const double b = evalPointNode(nodes, n.right, x, y);
        return evalops::pointBinary(n.kind, a, b);
    }
    if (isUnaryKind(n.kind)) {
        const double a = evalPointNode(nodes, n.left, x, y);
        return evalops::pointUnary(n.kind, a);
    }
    return std::numeric_limits<double>::quiet_NaN();
}

// The vector walk: mark what the root reaches, then evaluate those nodes in
// index order, operands first. A node shared by two users is computed once;
// the operations are deterministic, so that equals computing it twice.
double evalPoint(const expression& e, double x, double y) {
    const int n = static_cast<int>(e.nodes.size());
    if (n == 0) return std::numeric_limits<double>::quiet_NaN();

    constexpr int smallSize = 64;
    double smallValues[smallSize];
    unsigned char smallMarks[smallSize];
    thread_local std::vector<double> bigValues;
    thread_local std::vector<unsigned char> bigMarks;
    double* values = smallValues;
    unsigned char* marks = smallMarks;
    if (n > smallSize) {
        if (bigValues.size() < static_cast<std::size_t>(n)) {
            bigValues.resize(n);
            bigMarks.resize(n);
        }
        values = bigValues.data();
        marks = bigMarks.data();
    }

    markReachable(e.nodes, n - 1, marks);
    for (int k = 0; k < n; ++k) {
        if (!marks[k]) continue;
        const Node& node = e.nodes[k];
        double v;
        if (node.kind == 'r')
            v = node.value;
        else if (node.kind == 'V')
            v = evalops::readsX(node) ? x : y;
        else if (isBinaryKind(node.kind))
            v = evalops::pointBinary(node.kind, values[node.left], values[node.right]);
        else if (isUnaryKind(node.kind))
            v = evalops::pointUnary(node.kind, values[node.left]);
        else
            v = std::numeric_limits<double>::quiet_NaN();
        values[k] = v;
    }
    return values[n - 1];
}
