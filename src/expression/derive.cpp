// Symbolic partial derivatives. Every node kind has one fixed rewrite rule;
// each rule appends its nodes to derivativeNodes in a fixed order of steps, so
// the operands always come before the node that uses them and the
// derivative's root is the last node appended. Nothing is simplified here.
#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "expression/expression.h"

thread_local std::vector<Node> derivativeNodes;

namespace {

int append(char kind, int left, int right, double value = 0.0) {
    Node n;
    n.kind = kind;
    n.index = static_cast<std::int32_t>(derivativeNodes.size());
    n.left = left;
    n.right = right;
    n.third = -1;
    n.value = value;
    derivativeNodes.push_back(n);
    return n.index;
}

int constant(double c) { return append('r', -1, -1, c); }

// The variable a 'V' node stands for when deriving: x (120) when its name is
// exactly "x", y (121) for every other name, as the evaluators bind it.
int variableOf(const Node& v) { return v.nameIs("x") ? 120 : 121; }

bool dependsOn(const std::vector<Node>& nodes, int i, int variable) {
    const Node& s = nodes[i];
    if (s.kind == 'V') return variableOf(s) == variable;
    if (s.kind == 'r') return false;
    if (s.left >= 0 && dependsOn(nodes, s.left, variable)) return true;
    return s.right >= 0 && dependsOn(nodes, s.right, variable);
}

}  // namespace

int copySubtree(const std::vector<Node>& nodes, int i) {
    const Node& s = nodes[i];
    if (isUnaryKind(s.kind)) {
        const int c = copySubtree(nodes, s.left);
        return append(s.kind, c, -1, s.value);
    }
    if (s.kind == 'r' || s.kind == 'V') {
        const int k = append(s.kind, -1, -1, s.value);
        std::memcpy(derivativeNodes[k].name, s.name, sizeof s.name);
        derivativeNodes[k].inexact = s.inexact;
        return k;
    }
    const int a = copySubtree(nodes, s.left);
    const int b = copySubtree(nodes, s.right);
    return append(s.kind, a, b, s.value);
}

int deriveNode(const std::vector<Node>& nodes, int i, int variable) {
    const Node& s = nodes[i];
    const int u = s.left;
    const int v = s.right;
    auto D = [&](int sub) { return deriveNode(nodes, sub, variable); };
    auto K = [&](int sub) { return copySubtree(nodes, sub); };

    switch (s.kind) {
    case '+':
    case '-': {
        const int s1 = D(u);
        const int s2 = D(v);
        return append(s.kind, s1, s2);
    }
    case '*': {  // u'v + uv'
        const int s1 = D(u);
        const int s2 = K(v);
        const int s3 = append('*', s1, s2);
        const int s4 = K(u);
        const int s5 = D(v);
        const int s6 = append('*', s4, s5);
        return append('+', s3, s6);
    }
    case '/': {  // (u'v - uv') / v^2, one copy of v serving twice
        const int s1 = D(u);
        const int s2 = K(v);
        const int s3 = append('*', s1, s2);
        const int s4 = K(u);
        const int s5 = D(v);
        const int s6 = append('*', s4, s5);
        const int s7 = append('-', s3, s6);
        const int s8 = constant(2.0);
        const int s9 = append('P', s2, s8);
        return append('/', s7, s9);
    }
    case 'P': {  // v(u' u^(v-1)), plus u^v ln(u) v' when the exponent varies
        const int s1 = constant(1.0);
        const int s2 = K(v);
        const int s3 = append('-', s2, s1);
        const int s4 = K(u);
        const int s5 = append('P', s4, s3);
        const int s6 = D(u);
        const int s7 = append('*', s6, s5);
        const int s8 = K(v);
        const int s9 = append('*', s8, s7);
        if (!dependsOn(nodes, v, variable)) return s9;
        const int s10 = K(u);
        const int s11 = K(v);
        const int s12 = append('P', s10, s11);
        const int s13 = K(u);
        const int s14 = append('L', s13, -1);
        const int s15 = append('*', s12, s14);
        const int s16 = D(v);
        const int s17 = append('*', s15, s16);
        return append('+', s9, s17);
    }
    case 'N': {
        const int s1 = D(u);
        return append('N', s1, -1);
    }
    case 'C': {  // u' (-sin u)
        const int s1 = D(u);
        const int s2 = K(u);
        const int s3 = append('S', s2, -1);
        const int s4 = append('N', s3, -1);
        return append('*', s1, s4);
    }
    case 'S':    // u' cos u
    case 'h':    // u' sinh u
    case 'i':    // u' cosh u
    case 'E': {  // u' exp u
        const char outer = s.kind == 'S' ? 'C' : s.kind == 'h' ? 'i' : s.kind == 'i' ? 'h' : 'E';
        const int s1 = D(u);
        const int s2 = K(u);
        const int s3 = append(outer, s2, -1);
        return append('*', s1, s3);
    }
    case 'L': {  // u' / u
        const int s1 = D(u);
        const int s2 = K(u);
        return append('/', s1, s2);
    }
    case 'R': {  // u' / (2 sqrt u)
        const int s1 = D(u);
        const int s2 = K(u);
        const int s3 = append('R', s2, -1);
        const int s4 = constant(2.0);
        const int s5 = append('*', s4, s3);
        return append('/', s1, s5);
    }
    case 'T': {  // u' / cos(u)^2
        const int s1 = D(u);
        const int s2 = K(u);
        const int s3 = append('C', s2, -1);
        const int s4 = constant(2.0);
        const int s5 = append('P', s3, s4);
        return append('/', s1, s5);
    }
    case 'A': {  // u' / (1 + u^2)
        const int s1 = D(u);
        const int s2 = constant(1.0);
        const int s3 = K(u);
        const int s4 = constant(2.0);
        const int s5 = append('P', s3, s4);
        const int s6 = append('+', s2, s5);
        return append('/', s1, s6);
    }
    case '2': {  // u' (2u)
        const int s1 = D(u);
        const int s2 = constant(2.0);
        const int s3 = K(u);
        const int s4 = append('*', s2, s3);
        return append('*', s1, s4);
    }
    case 'V':
        return constant(variableOf(s) == variable ? 1.0 : 0.0);
    case 'r':
    default:
        return constant(0.0);
    }
}

expression derive(const expression& source, int variable) {
    derivativeNodes.clear();
    expression result;
    if (source.nodes.empty()) return result;
    deriveNode(source.nodes, static_cast<int>(source.nodes.size()) - 1, variable);
    result.nodes = derivativeNodes;
    result.regenerateText();
    return result;
}

std::size_t derivativeSize(const std::vector<Node>& nodes, int variable) {
    if (nodes.empty()) return 0;
    // Counted bottom up over the post-order list, following deriveNode's
    // rules step by step: copy[i] nodes for copySubtree(i), size[i] for
    // deriveNode(i). Sums saturate, so that no count wraps around.
    static constexpr std::size_t cap = static_cast<std::size_t>(-1) / 8;
    auto add = [](std::initializer_list<std::size_t> terms) {
        std::size_t t = 0;
        for (std::size_t x : terms) t = std::min(cap, t + std::min(cap, x));
        return t;
    };
    const std::size_t n = nodes.size();
    std::vector<std::size_t> copy(n, 1), size(n, 1);
    std::vector<char> depends(n, 0);
    for (std::size_t i = 0; i < n; ++i) {
        const Node& s = nodes[i];
        // Operands always lie below their node in a parsed or derived list;
        // anything else counts as a leaf here.
        const bool hasL = s.left >= 0 && static_cast<std::size_t>(s.left) < i;
        const bool hasR = s.right >= 0 && static_cast<std::size_t>(s.right) < i;
        const std::size_t cu = hasL ? copy[s.left] : 1, cv = hasR ? copy[s.right] : 1;
        const std::size_t du = hasL ? size[s.left] : 1, dv = hasR ? size[s.right] : 1;
        if (s.kind == 'V')
            depends[i] = variableOf(s) == variable;
        else if (s.kind != 'r')
            depends[i] = (hasL && depends[s.left]) || (hasR && depends[s.right]);
        if (isUnaryKind(s.kind))
            copy[i] = add({cu, 1});
        else if (s.kind == 'r' || s.kind == 'V')
            copy[i] = 1;
        else
            copy[i] = add({cu, cv, 1});
        switch (s.kind) {
        case '+':
        case '-': size[i] = add({du, dv, 1}); break;
        case '*': size[i] = add({du, cv, cu, dv, 3}); break;
        case '/': size[i] = add({du, cv, cu, dv, 6}); break;
        case 'P':
            size[i] = add({cv, cu, du, cv, 5});
            if (hasR && depends[s.right]) size[i] = add({size[i], cu, cv, cu, dv, 5});
            break;
        case 'N': size[i] = add({du, 1}); break;
        case 'C': size[i] = add({du, cu, 3}); break;
        case 'S':
        case 'h':
        case 'i':
        case 'E': size[i] = add({du, cu, 2}); break;
        case 'L': size[i] = add({du, cu, 1}); break;
        case 'R':
        case 'T': size[i] = add({du, cu, 4}); break;
        case 'A': size[i] = add({du, cu, 5}); break;
        case '2': size[i] = add({du, cu, 3}); break;
        default: size[i] = 1; break;
        }
    }
    return size[n - 1];
}
