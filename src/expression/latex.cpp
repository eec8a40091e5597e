// The LaTeX document of an expression: its text as a formula, its tree drawn
// with pst-tree and a table of every node of its vector.
//
// A document of ordinary size is made in memory first, and a file that
// already holds exactly that text is not written again, only dated now: a
// test writes the same documents as the test before it whenever the
// formulas did not change, and truncating and rewriting a file makes the
// file system free and allocate its blocks again, which takes milliseconds
// on some disks, more than a short test. A larger document goes to the file
// as it is made, through the C library's buffer: it can be tens of
// megabytes, and building it whole in memory could fail half way without a
// word. Every write is checked, and a file that could not be written whole
// is reported with the reason.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>

#include "expression/expression.h"

namespace {

const char* const preamble =
    " \\documentclass[a4paper,11pt]{article} \\usepackage[french]{babel} \\usepackage[T1]{fontenc} "
    "\\usepackage[latin1]{inputenc} \\usepackage{theorem} \\usepackage{amsfonts} "
    "\\usepackage[pdftex]{graphicx} \\usepackage{pst-all} \\begin{document} "
    "\\psset{levelsep=20pt,nodesep=2pt,linecolor=green}";

// Writes to a file, or into memory up to a size, and remembers the first
// error (EFBIG for a text that outgrew its memory).
class Output {
public:
    explicit Output(std::FILE* f) : f_(f) {}
    Output(std::string& buffer, std::size_t cap) : buffer_(&buffer), cap_(cap) {}
    void text(const char* s, std::size_t n) {
        if (error_ != 0) return;
        if (buffer_ != nullptr) {
            if (n > cap_ - buffer_->size())
                error_ = EFBIG;
            else
                buffer_->append(s, n);
            return;
        }
        if (std::fwrite(s, 1, n, f_) != n) error_ = errno ? errno : EIO;
    }
    void text(const char* s) { text(s, std::strlen(s)); }
    void text(const std::string& s) { text(s.data(), s.size()); }
    void character(char c) { text(&c, 1); }
    void integer(long long v) {
        char b[24];
        const auto r = std::to_chars(b, b + sizeof b, v);
        text(b, static_cast<std::size_t>(r.ptr - b));
    }
    // A value as a stream shows it by default: printf's %g, six significant
    // digits, whatever the locale.
    void value(double v) {
        char b[64];
        const auto r = std::to_chars(b, b + sizeof b, v, std::chars_format::general, 6);
        text(b, static_cast<std::size_t>(r.ptr - b));
    }
    int error() const { return error_; }

private:
    std::FILE* f_ = nullptr;
    std::string* buffer_ = nullptr;
    std::size_t cap_ = 0;
    int error_ = 0;
};

// The largest document made in memory before it is written.
constexpr std::size_t inMemoryDocument = std::size_t{1} << 20;

// Whether `fileName` is a regular file this process may write that holds
// exactly `text`. Opened without blocking, so that a named pipe is not
// waited on.
bool holdsAlready(const std::string& fileName, const std::string& text) {
    if (::access(fileName.c_str(), W_OK) != 0) return false;
    const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    struct stat st;
    bool same = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && static_cast<std::size_t>(st.st_size) == text.size();
    if (same) {
        char chunk[8192];
        std::size_t at = 0;
        while (same && at < text.size()) {
            const ssize_t n = ::read(fd, chunk, std::min(sizeof chunk, text.size() - at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) {
                same = false;
                break;
            }
            same = std::memcmp(chunk, text.data() + at, static_cast<std::size_t>(n)) == 0;
            at += static_cast<std::size_t>(n);
        }
        // Nothing more than the size said (a file that grew meanwhile).
        if (same) {
            char extra;
            ssize_t n;
            while ((n = ::read(fd, &extra, 1)) < 0 && errno == EINTR) {
            }
            same = n == 0;
        }
    }
    ::close(fd);
    return same;
}

// The pstree nesting of the subtree at i: every node becomes a \pstree whose
// successors are its operands, left before right. Shared nodes are drawn
// under each user.
void writePstree(Output& out, const std::vector<Node>& nodes, int i) {
    if (i == -1 || out.error()) return;
    const Node& n = nodes[i];
    switch (n.kind) {
    case 'V':
        out.text(" \\pstree{\\Tr{ ");
        out.text(n.name, strnlen(n.name, sizeof n.name));
        out.text("}} { \n");
        break;
    case 'r':
        out.text(" \\pstree{\\Tr{ ");
        out.value(n.value);
        out.text("}} { \n");
        break;
    case 'P': out.text(" \\pstree{\\Tr{ $(.)^{(.)}$ }} { \n"); break;
    case 'C': out.text(" \\pstree{\\Tr{ $\\cos$ }} { \n"); break;
    case 'S': out.text(" \\pstree{\\Tr{ $\\sin$ }} { \n"); break;
    case 'h': out.text(" \\pstree{\\Tr{ $\\cosh$ }} { \n"); break;
    case 'i': out.text(" \\pstree{\\Tr{ $\\sinh$ }} { \n"); break;
    case 'T': out.text(" \\pstree{\\Tr{ $\\tan$ }} { \n"); break;
    case 'A': out.text(" \\pstree{\\Tr{ $\\arctan$ }} { \n"); break;
    case 'E': out.text(" \\pstree{\\Tr{ $\\exp$ }} { \n"); break;
    case 'L': out.text(" \\pstree{\\Tr{ $\\ln$  }} { \n"); break;
    case 'R': out.text(" \\pstree{\\Tr{ $\\sqrt{(.})$ }} { \n"); break;
    case '2': out.text(" \\pstree{\\Tr{ $(.)^2$   }} { \n"); break;
    case 'N': out.text(" \\pstree{\\Tr{ $(-)$   }} { \n"); break;
    default:
        out.text(" \\pstree{\\Tr{ ");
        out.character(n.kind);
        out.text(" }} { \n");
        break;
    }
    writePstree(out, nodes, n.left);
    writePstree(out, nodes, n.right);
    out.text("}\n");
}

void writeDocument(Output& out, const expression& e) {
    out.text(preamble);
    out.character('\n');
    out.character('$');
    out.text(e.text);
    out.text("$\n");
    if (!e.nodes.empty()) writePstree(out, e.nodes, static_cast<int>(e.nodes.size()) - 1);
    out.text(" \\begin{tabular}{|l|l|l|l|l|l|}\n");
    out.text(" \\hline\n");
    for (const Node& n : e.nodes) {
        if (out.error()) return;
        out.integer(n.index);
        out.character('&');
        out.character(n.kind);
        out.character('&');
        out.integer(n.left);
        out.character('&');
        out.integer(n.right);
        out.character('&');
        if (n.kind == 'V') out.text(n.name, strnlen(n.name, sizeof n.name));
        out.character('&');
        if (n.kind == 'r') out.value(n.value);
        out.text("\\\\ \\hline\n");
    }
    out.text(" \\end{tabular} \\end{document}\n");
}

}  // namespace

bool expression::writeLatex(const std::string& fileName, std::string* error) const {
    auto fail = [&](const char* what, int code) {
        if (error != nullptr) *error = std::string(what) + " " + fileName + ": " + std::strerror(code);
        return false;
    };
    std::string document;
    bool made = false;
    try {
        Output memory(document, inMemoryDocument);
        writeDocument(memory, *this);
        made = memory.error() == 0;
    } catch (const std::bad_alloc&) {
        made = false;
    }
    // The file's date still says it was written now, for whatever compares
    // dates (make, a viewer that reloads).
    if (made && holdsAlready(fileName, document) && ::utimensat(AT_FDCWD, fileName.c_str(), nullptr, 0) == 0) {
        if (error != nullptr) error->clear();
        return true;
    }
    if (!made) std::string().swap(document);
    errno = 0;
    std::FILE* f = std::fopen(fileName.c_str(), "w");
    if (f == nullptr) return fail("cannot open", errno ? errno : EIO);
    Output out(f);
    try {
        if (made)
            out.text(document);
        else
            writeDocument(out, *this);
    } catch (const std::bad_alloc&) {
        // Only the text of a huge expression can need memory here.
        std::fclose(f);
        return fail("cannot write", ENOMEM);
    }
    int code = out.error();
    if (std::fflush(f) != 0 && code == 0) code = errno ? errno : EIO;
    if (std::fclose(f) != 0 && code == 0) code = errno ? errno : EIO;
    if (code != 0) return fail("cannot write", code);
    if (error != nullptr) error->clear();
    return true;
}
