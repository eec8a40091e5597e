// The LaTeX document of an expression: its text as a formula, its tree drawn
// with pst-tree and a table of every node of its vector.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <locale>
#include <sstream>

#include "expression/expression.h"

namespace {

const char* const preamble =
    " \\documentclass[a4paper,11pt]{article} \\usepackage[french]{babel} \\usepackage[T1]{fontenc} "
    "\\usepackage[latin1]{inputenc} \\usepackage{theorem} \\usepackage{amsfonts} "
    "\\usepackage[pdftex]{graphicx} \\usepackage{pst-all} \\begin{document} "
    "\\psset{levelsep=20pt,nodesep=2pt,linecolor=green}";

// The pstree nesting of the subtree at i: every node becomes a \pstree whose
// successors are its operands, left before right. Shared nodes are drawn
// under each user.
void writePstree(std::ostream& out, const std::vector<Node>& nodes, int i) {
    if (i == -1) return;
    const Node& n = nodes[i];
    switch (n.kind) {
    case 'V': out << " \\pstree{\\Tr{ " << n.name << "}} { \n"; break;
    case 'r': out << " \\pstree{\\Tr{ " << n.value << "}} { \n"; break;
    case 'P': out << " \\pstree{\\Tr{ $(.)^{(.)}$ }} { \n"; break;
    case 'C': out << " \\pstree{\\Tr{ $\\cos$ }} { \n"; break;
    case 'S': out << " \\pstree{\\Tr{ $\\sin$ }} { \n"; break;
    case 'h': out << " \\pstree{\\Tr{ $\\cosh$ }} { \n"; break;
    case 'i': out << " \\pstree{\\Tr{ $\\sinh$ }} { \n"; break;
    case 'T': out << " \\pstree{\\Tr{ $\\tan$ }} { \n"; break;
    case 'A': out << " \\pstree{\\Tr{ $\\arctan$ }} { \n"; break;
    case 'E': out << " \\pstree{\\Tr{ $\\exp$ }} { \n"; break;
    case 'L': out << " \\pstree{\\Tr{ $\\ln$  }} { \n"; break;
    case 'R': out << " \\pstree{\\Tr{ $\\sqrt{(.})$ }} { \n"; break;
    case '2': out << " \\pstree{\\Tr{ $(.)^2$   }} { \n"; break;
    case 'N': out << " \\pstree{\\Tr{ $(-)$   }} { \n"; break;
    default: out << " \\pstree{\\Tr{ " << n.kind << " }} { \n"; break;
    }
    writePstree(out, nodes, n.left);
    writePstree(out, nodes, n.right);
    out << "}\n";
}

std::string latexDocument(const expression& e) {
    std::ostringstream out;
    out.imbue(std::locale::classic());  // numbers as "0.5" whatever the locale
    out << preamble << '\n';
    out << '$' << e.text << "$\n";
    if (!e.nodes.empty()) writePstree(out, e.nodes, static_cast<int>(e.nodes.size()) - 1);
    out << " \\begin{tabular}{|l|l|l|l|l|l|}\n";
    out << " \\hline\n";
    for (const Node& n : e.nodes) {
        out << n.index << '&' << n.kind << '&' << n.left << '&' << n.right << '&';
        if (n.kind == 'V') out << n.name;
        out << '&';
        if (n.kind == 'r') out << n.value;
        out << "\\\\ \\hline\n";
    }
    out << " \\end{tabular} \\end{document}\n";
    return std::move(out).str();
}

}  // namespace

bool expression::writeLatex(const std::string& fileName, std::string* error) const {
    const std::string document = latexDocument(*this);
    auto fail = [&](const char* what) {
        if (error != nullptr) *error = std::string(what) + " " + fileName + ": " + std::strerror(errno);
        return false;
    };
    errno = 0;
    std::FILE* f = std::fopen(fileName.c_str(), "w");
    if (f == nullptr) return fail("cannot open");
    const bool written = std::fwrite(document.data(), 1, document.size(), f) == document.size();
    const int writeErrno = errno;
    const bool closed = std::fclose(f) == 0;
    if (!written) {
        errno = writeErrno;
        return fail("cannot write");
    }
    if (!closed) return fail("cannot write");
    if (error != nullptr) error->clear();
    return true;
}
