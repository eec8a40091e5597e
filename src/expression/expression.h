// A formula: its text together with its expression tree.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "expression/node.h"
#include "interval/interval.h"
#include "interval/rigorous.h"

class expression {
public:
    std::string text;
    std::vector<Node> nodes;
    // Empty when the last parse accepted the text; otherwise the parser's
    // message ("syntax error" or "parser stack overflow").
    std::string parseError;

    expression() = default;
    // Stores the text and parses it.
    explicit expression(const std::string& formula);

    // Rebuilds `nodes` from `text` (the text with ";" appended goes through
    // the lexer and the parser); a rejected text keeps its partial tree.
    void parse();
    // One pass of the in-place rewrite rules, then regenerateText().
    void simplify();
    // text := infix text of the tree.
    void regenerateText();
    // Writes the LaTeX document of the expression to `fileName`. Returns false
    // and sets *error (the reason) when the file cannot be written.
    bool writeLatex(const std::string& fileName, std::string* error = nullptr) const;
};

// Where the expression engine's own output goes: the "ERREUR: ..." lines and
// every character the lexer skips. Standard output unless changed; a null
// stream restores standard output. The setting is process-wide.
void setEngineOutput(std::FILE* stream);
std::FILE* engineOutput();

// The parser's node list of the last parse on this thread.
extern thread_local std::vector<Node> parsedNodes;
// The derivative's node list of the last derivation on this thread.
extern thread_local std::vector<Node> derivativeNodes;

// Runs the parser on the lexer's current input. 0 accepted, 1 syntax error,
// 2 parser stack overflow.
int parseTokens();

// Partial derivative by x (variable 120) or y (121). A variable counts as x
// exactly when its name is "x", and as y otherwise.
expression derive(const expression& source, int variable);
int deriveNode(const std::vector<Node>& nodes, int i, int variable);
int copySubtree(const std::vector<Node>& nodes, int i);
// The number of nodes derive() builds for the tree `nodes` (root last), found
// without building them; saturates far below SIZE_MAX.
std::size_t derivativeSize(const std::vector<Node>& nodes, int variable);

std::string infixText(const std::vector<Node>& nodes, int i);

// Value at (x, y). The platform's double arithmetic and math library decide
// what faults do; callers test the floating-point flags. An expression without
// nodes gives a quiet NaN.
double evalPoint(const expression& e, double x, double y);
double evalPointNode(const std::vector<Node>& nodes, int i, double x, double y);

// Interval value over X x Y, walking the node vector without recursion and
// evaluating only the nodes the root reaches. An expression without nodes
// gives the empty interval.
interval evalInterval(const expression& e, interval X, interval Y);
// The same value by direct recursion over the tree (the reference that the
// fast evaluators are checked against).
interval evalIntervalNode(const std::vector<Node>& nodes, int i, interval X, interval Y);

// The rigorous twin of evalInterval: an enclosure of the formula's values on
// the part of X x Y where it is defined, and whether it is defined on all of
// it (interval/rigorous.h). It rounds upward while it runs. An expression
// without nodes gives the empty set.
rinterval evalRigorous(const expression& e, interval X, interval Y);
// The recursive walk itself; it must run inside an UpwardRounding scope.
rinterval evalRigorousNode(const std::vector<Node>& nodes, int i, interval X, interval Y);

// True when some reachable variable node is named other than "x" and "y";
// *name receives the first such name.
bool findUnknownVariable(const expression& e, std::string* name);
