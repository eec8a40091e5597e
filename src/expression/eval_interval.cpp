// Interval evaluation: an interval that holds the formula's values over X x Y.
#include <new>

#include "expression/eval_ops.h"
#include "expression/expression.h"
#include "expression/reachable.h"

namespace {

// A constant and a variable in each arithmetic: the nearest one takes the
// double and the box component as they are; the rigorous one encloses a
// constant that only stands for its decimal.
interval leafValue(const Node& n, const interval& X, const interval& Y, const interval*) {
    if (n.kind == 'r') return interval(n.value, n.value);
    return interval::copyOf(evalops::readsX(n) ? X : Y);
}
rinterval leafValue(const Node& n, const interval& X, const interval& Y, const rinterval*) {
    if (n.kind == 'r') return constantEnclosure(n.value, n.inexact);
    return toRigorous(evalops::readsX(n) ? X : Y);
}

// The recursive walk in the arithmetic of V: operands first, then the node.
template <class V>
V evalNode(const std::vector<Node>& nodes, int i, const interval& X, const interval& Y) {
    const Node& n = nodes[i];
    if (n.kind == 'r' || n.kind == 'V') return leafValue(n, X, Y, static_cast<const V*>(nullptr));
    if (isBinaryKind(n.kind)) {
        const V A = evalNode<V>(nodes, n.left, X, Y);
        const V B = evalNode<V>(nodes, n.right, X, Y);
        return evalops::binaryValue(n.kind, A, B);
    }
    if (isUnaryKind(n.kind)) {
        const V A = evalNode<V>(nodes, n.left, X, Y);
        return evalops::unaryValue(n.kind, A);
    }
    return V::emptySet();
}

}  // namespace

interval evalIntervalNode(const std::vector<Node>& nodes, int i, interval X, interval Y) {
    return evalNode<interval>(nodes, i, X, Y);
}

rinterval evalRigorousNode(const std::vector<Node>& nodes, int i, interval X, interval Y) {
    return evalNode<rinterval>(nodes, i, X, Y);
}

rinterval evalRigorous(const expression& e, interval X, interval Y) {
    if (e.nodes.empty()) return rinterval::emptySet();
    UpwardRounding upward;
    return evalRigorousNode(e.nodes, static_cast<int>(e.nodes.size()) - 1, X, Y);
}

namespace {

// The value of node k of a vector whose operands of k are already in
// `values`. Each result is constructed in place from the operation's return
// value, exactly as the recursive walk receives it (no extra copy that could
// change the flags).
void evalIntervalInto(interval* slot, const Node& node, const interval* values, const interval& X,
                      const interval& Y) {
    if (node.kind == 'r')
        new (slot) interval(node.value, node.value);
    else if (node.kind == 'V')
        new (slot) interval(interval::copyOf(evalops::readsX(node) ? X : Y));
    else if (isBinaryKind(node.kind))
        new (slot) interval(evalops::intervalBinary(node.kind, values[node.left], values[node.right]));
    else if (isUnaryKind(node.kind))
        new (slot) interval(evalops::intervalUnary(node.kind, values[node.left]));
    else
        new (slot) interval(interval::emptySet());
}

}  // namespace

// The vector walk: mark what the root reaches, then evaluate those nodes in
// index order, operands first. A node shared by two users is computed once;
// the operations are deterministic, so that equals computing it twice.
interval evalInterval(const expression& e, interval X, interval Y) {
    const int n = static_cast<int>(e.nodes.size());
    if (n == 0) return interval::emptySet();

    constexpr int smallSize = 64;
    alignas(interval) unsigned char smallStorage[smallSize * sizeof(interval)];
    unsigned char smallMarks[smallSize];
    thread_local std::vector<interval> bigValues;
    thread_local std::vector<unsigned char> bigMarks;
    interval* values = reinterpret_cast<interval*>(smallStorage);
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
    for (int k = 0; k < n; ++k)
        if (marks[k]) evalIntervalInto(values + k, e.nodes[k], values, X, Y);
    return values[n - 1];
}

bool findUnknownVariable(const expression& e, std::string* name) {
    const int n = static_cast<int>(e.nodes.size());
    if (n == 0) return false;
    std::vector<unsigned char> marks(n);
    markReachable(e.nodes, n - 1, marks.data());
    for (int k = 0; k < n; ++k) {
        const Node& node = e.nodes[k];
        if (marks[k] && node.kind == 'V' && !node.nameIs("x") && !node.nameIs("y")) {
            if (name != nullptr) *name = node.name;
            return true;
        }
    }
    return false;
}
