// One pass of in-place rewrites that remove sums with 0, products by 0 and 1,
// differences with 0 and quotients of 0, and the infix text of a tree.
#include <charconv>
#include <cstdint>

#include "expression/expression.h"

namespace {

// A node is the constant c when it is an 'r' node whose value equals c
// (so -0.0 counts as 0).
bool isConstant(const Node& n, double c) { return n.kind == 'r' && n.value == c; }

}  // namespace

// The pass visits nodes from the last index down and, for each, applies the
// rules to snapshots of the node and its two operands. "Redirecting node i to
// t" makes every node that uses i as an operand use t instead.
//
// Only nodes above i can use i, and they have all been visited before i, so a
// node's own links and its operands are still untouched when it is visited:
// the decisions depend on the original tree alone. A user's link to i moves to
// t at i's visit and moves on again if t is redirected later (t < i is visited
// after i); the second redirect that several rules may fire at one node finds
// no user left. So the outcome is: every link follows the chain of first
// redirects to its end. That is computed here in linear time, forwarding links
// after the decisions, instead of rescanning the vector at every redirect.
void expression::simplify() {
    const int n = static_cast<int>(nodes.size());
    std::vector<std::int32_t> target(n, -1);  // first redirect of each node
    for (int i = n - 1; i >= 0; --i) {
        const Node cur = nodes[i];
        if (cur.kind != '+' && cur.kind != '-' && cur.kind != '*' && cur.kind != '/') continue;
        const Node L = nodes[cur.left];
        const Node R = nodes[cur.right];
        auto redirect = [&](std::int32_t t) {
            if (target[i] < 0) target[i] = t;
        };
        auto overwriteWithZero = [&] {
            Node zero;
            zero.kind = 'r';
            zero.value = 0.0;
            zero.index = i;
            zero.left = zero.right = zero.third = -1;
            nodes[i] = zero;
        };
        if (cur.kind == '+' && isConstant(L, 0.0)) redirect(cur.right);
        if (cur.kind == '+' && isConstant(R, 0.0)) redirect(cur.left);
        if (cur.kind == '*' && (isConstant(L, 0.0) || isConstant(R, 0.0))) overwriteWithZero();
        if (cur.kind == '*' && isConstant(L, 1.0)) redirect(cur.right);
        if (cur.kind == '*' && isConstant(R, 1.0)) redirect(cur.left);
        if (cur.kind == '-' && isConstant(R, 0.0)) redirect(cur.left);
        if (cur.kind == '/' && isConstant(L, 0.0)) overwriteWithZero();
    }
    // Where each link finally points: targets are smaller indices, so one
    // forward sweep resolves every chain.
    std::vector<std::int32_t> final(n);
    for (int i = 0; i < n; ++i) final[i] = target[i] < 0 ? i : final[target[i]];
    for (int j = 0; j < n; ++j) {
        Node& node = nodes[j];
        // A node is never redirected to itself, and its own link to a node it
        // was redirected from cannot exist (links point downwards).
        if (node.left >= 0 && node.left < n) node.left = final[node.left];
        if (node.right >= 0 && node.right < n) node.right = final[node.right];
    }
    regenerateText();
}

void expression::regenerateText() {
    text = nodes.empty() ? std::string() : infixText(nodes, static_cast<int>(nodes.size()) - 1);
}

namespace {

// printf "%f" without the process locale: fixed notation, six decimals.
void appendNumber(std::string& out, double value) {
    char buffer[400];  // enough for the 309 integer digits of the largest double
    const auto r = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 6);
    out.append(buffer, r.ptr);
}

void appendInfix(std::string& out, const std::vector<Node>& nodes, int i) {
    const Node& n = nodes[i];
    auto binary = [&](const char* op) {
        out += '(';
        appendInfix(out, nodes, n.left);
        out += ')';
        out += op;
        out += '(';
        appendInfix(out, nodes, n.right);
        out += ')';
    };
    auto unary = [&](const char* open, const char* close) {
        out += open;
        appendInfix(out, nodes, n.left);
        out += close;
    };
    switch (n.kind) {
    case '+': binary("+"); break;
    case '-': binary("-"); break;
    case '*': binary("*"); break;
    case '/': binary("/"); break;
    case 'P': binary("^{"); out += '}'; break;
    case 'N': unary("(-(", "))"); break;
    case 'C': unary("cos( ", ")"); break;
    case 'S': unary("sin(", ")"); break;
    case 'h': unary("cosh(", ")"); break;
    case 'i': unary("sinh(", ")"); break;
    case 'E': unary("exp(", ")"); break;
    case 'L': unary("log(", ")"); break;
    case 'R': unary("sqrt(", ")"); break;
    case 'T': unary("tan(", ")"); break;
    case 'A': unary("arctan(", ")"); break;
    case '2': unary("(", ")^{2}"); break;
    case 'r': appendNumber(out, n.value); break;
    case 'V':
        if (n.nameIs("x") || n.nameIs("y") || n.nameIs("v1") || n.nameIs("v2")) out += n.name;
        break;
    default: break;
    }
}

}  // namespace

std::string infixText(const std::vector<Node>& nodes, int i) {
    std::string out;
    appendInfix(out, nodes, i);
    return out;
}
