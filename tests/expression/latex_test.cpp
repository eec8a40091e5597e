/*
 * Checks the LaTeX document that writeLatex makes from an expression, and how it treats the file
 * it writes to. The document holds the formula, a tree drawn from the root node and a table of the
 * node list. The fixture sets up a temporary directory before a test and removes it afterwards;
 * written() writes doc.tex there and returns its bytes for comparison. The later tests look at the
 * file itself, using inotify to tell a rewrite from a new date and /dev/full to make writes fail.
 */
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

#include "support.h"

namespace {

// The fixed opening is compared byte for byte, so its leading space and the single newline at its
// end matter.
const std::string preamble =
    " \\documentclass[a4paper,11pt]{article} \\usepackage[french]{babel} \\usepackage[T1]{fontenc} "
    "\\usepackage[latin1]{inputenc} \\usepackage{theorem} \\usepackage{amsfonts} \\usepackage[pdftex]{graphicx} "
    "\\usepackage{pst-all} \\begin{document} \\psset{levelsep=20pt,nodesep=2pt,linecolor=green}\n";

class Latex : public ::testing::Test {
protected:
    void SetUp() override {
        // The test's name is part of the directory's name, so different tests running at once in
        // separate processes do not share a doc.tex.
        dir_ = std::filesystem::temp_directory_path() /
               ("korrim_latex_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directories(dir_);
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }

    std::string path(const char* name) const { return (dir_ / name).string(); }

    // The error string starts as "unset", so finding it empty shows that a successful write clears
    // it. A failed check here does not end the test: the caller still gets whatever could be read.
    std::string written(const expression& e) {
        const std::string file = path("doc.tex");
        std::string error = "unset";
        EXPECT_TRUE(e.writeLatex(file, &error));
        EXPECT_EQ(error, "");
        std::ifstream in(file, std::ios::binary);
        std::ostringstream content;
        content << in.rdbuf();
        return content.str();
    }

    std::filesystem::path dir_;
};

TEST_F(Latex, ProductDocumentByteForByte) {
    expression e("x*y");
    // Nodes are listed children first: x is 0, y is 1 and the product, the root, is 2. The tree
    // starts at the root, while the table follows the list. A row gives index, kind, left and
    // right child (-1 for none), name and value, so 2&*&0&1&& is the product of nodes 0 and 1.
    const std::string expected = preamble +
                                 "$x*y$\n"
                                 " \\pstree{\\Tr{ * }} { \n"
                                 " \\pstree{\\Tr{ x}} { \n"
                                 "}\n"
                                 " \\pstree{\\Tr{ y}} { \n"
                                 "}\n"
                                 "}\n"
                                 " \\begin{tabular}{|l|l|l|l|l|l|}\n"
                                 " \\hline\n"
                                 "0&V&-1&-1&x&\\\\ \\hline\n"
                                 "1&V&-1&-1&y&\\\\ \\hline\n"
                                 "2&*&0&1&&\\\\ \\hline\n"
                                 " \\end{tabular} \\end{document}\n";
    EXPECT_EQ(written(e), expected);
    // Writing again replaces the file.
    EXPECT_EQ(written(e), expected);
}

TEST_F(Latex, EmptyExpression) {
    expression e;
    EXPECT_EQ(written(e), preamble + "$$\n \\begin{tabular}{|l|l|l|l|l|l|}\n \\hline\n \\end{tabular} \\end{document}\n");
}

TEST_F(Latex, OpeningLinesAndValueColumn) {
    const std::string doc = written(expression("-ln(sqr(sqrt(2)))^0,5+tan(atan(cos(sin(cosh(sinh(exp(1234567)))))))"));
    // Tree lines stand in the order they are drawn, a parent before its children. The five closing
    // braces after 2 end the number, sqrt, sqr, ln and the minus, which binds tighter than the
    // power. Values have six significant digits, so 1234567 appears as 1.23457e+06.
    const char* lines[] = {
        " \\pstree{\\Tr{ + }} { \n",
        " \\pstree{\\Tr{ $(.)^{(.)}$ }} { \n",
        " \\pstree{\\Tr{ $(-)$   }} { \n",
        " \\pstree{\\Tr{ $\\ln$  }} { \n",
        " \\pstree{\\Tr{ $(.)^2$   }} { \n",
        " \\pstree{\\Tr{ $\\sqrt{(.})$ }} { \n",
        " \\pstree{\\Tr{ 2}} { \n}\n}\n}\n}\n}\n",
        " \\pstree{\\Tr{ 0.5}} { \n}\n}\n",
        " \\pstree{\\Tr{ $\\tan$ }} { \n",
        " \\pstree{\\Tr{ $\\arctan$ }} { \n",
        " \\pstree{\\Tr{ $\\cos$ }} { \n",
        " \\pstree{\\Tr{ $\\sin$ }} { \n",
        " \\pstree{\\Tr{ $\\cosh$ }} { \n",
        " \\pstree{\\Tr{ $\\sinh$ }} { \n",
        " \\pstree{\\Tr{ $\\exp$ }} { \n",
        " \\pstree{\\Tr{ 1.23457e+06}} { \n",
        "0&r&-1&-1&&2\\\\ \\hline\n",
        "5&r&-1&-1&&0.5\\\\ \\hline\n",
        "7&r&-1&-1&&1.23457e+06\\\\ \\hline\n",
        "3&L&2&-1&&\\\\ \\hline\n",
    };
    std::size_t from = 0;
    for (const char* line : lines) {
        if (std::string(line).find('&') != std::string::npos) from = 0;  // table rows: search from the top
        const std::size_t at = doc.find(line, from);
        ASSERT_NE(at, std::string::npos) << line;
        // The next tree line must be found from here on, which checks the order as well as the
        // presence.
        from = at;
    }
}

TEST_F(Latex, TableListsOrphansTreeDoesNot) {
    expression e("y*(x*1)");
    e.simplify();  // the product x*1 is now unreachable
    const std::string doc = written(e);
    // The nodes are y, x, 1, x*1 and the outer product, numbered 0 to 4. Simplifying points node 4
    // at x (1) instead of at node 3 but removes nothing, so row 3 stays in the table while the
    // number 1, reached only through node 3, is not drawn.
    EXPECT_NE(doc.find("3&*&1&2&&\\\\ \\hline\n"), std::string::npos);
    EXPECT_NE(doc.find("4&*&0&1&&\\\\ \\hline\n"), std::string::npos);
    EXPECT_EQ(doc.find(" \\pstree{\\Tr{ 1}}"), std::string::npos);
}

// A file that already holds the document is not written again (no write
// reaches it), only dated now; any other content is replaced, whatever it
// shares with the document.
TEST_F(Latex, FileHoldingTheDocumentIsNotRewritten) {
    const expression e("x*y");
    const std::string doc = written(e);
    const std::string file = path("doc.tex");
    // Two days back is far enough that a fresh date is plainly later, whatever the file system's
    // time resolution.
    const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::hours(48);
    const struct {
        const char* what;
        std::string content;
        bool rewritten;
    } cases[] = {
        {"the document", doc, false},
        {"one byte more", doc + "\n", true},
        {"one byte less", doc.substr(0, doc.size() - 1), true},
        {"one byte changed", doc.substr(0, 10) + "#" + doc.substr(11), true},
        {"empty", "", true},
    };
    for (const auto& c : cases) {
        {
            // The inner block closes the stream before the date is set; a flush after that would
            // replace the old date.
            std::ofstream out(file, std::ios::binary | std::ios::trunc);
            out << c.content;
        }
        // This comes before the watch is added, so the test's own preparation raises no event in
        // it.
        std::filesystem::last_write_time(file, old);
        // Writes and truncations raise IN_MODIFY; a new date only IN_ATTRIB.
        const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        ASSERT_GE(watch, 0);
        ASSERT_GE(inotify_add_watch(watch, file.c_str(), IN_MODIFY), 0);
        EXPECT_EQ(written(e), doc) << c.what;
        char events[4096];
        // The watch is non-blocking: with no event queued, read returns -1 at once instead of
        // waiting, which counts as not rewritten.
        EXPECT_EQ(::read(watch, events, sizeof events) > 0, c.rewritten) << c.what;
        ::close(watch);
        EXPECT_GT(std::filesystem::last_write_time(file), old) << c.what;
    }
}

// A document too large to be made in memory first is written as it is made,
// and a file holding it already is written again.
TEST_F(Latex, LargeDocumentIsWrittenWhole) {
    std::string text = "x";
    // This gives 12001 names and 12000 sums, 24001 nodes in all.
    for (int k = 0; k < 12000; ++k) text += "+x";
    const expression e(text);
    const std::string first = written(e);
    EXPECT_GT(first.size(), std::size_t{1} << 20);
    EXPECT_EQ(first.compare(0, preamble.size(), preamble), 0);
    const std::string end = " \\end{tabular} \\end{document}\n";
    EXPECT_EQ(first.compare(first.size() - end.size(), end.size(), end), 0);
    // Every node has its row in the table.
    std::size_t rows = 0;
    // The rule that opens the table has no row end before it, so it is not counted.
    for (std::size_t at = 0; (at = first.find("\\\\ \\hline\n", at)) != std::string::npos; ++at) ++rows;
    EXPECT_EQ(rows, e.nodes.size());
    EXPECT_EQ(written(e), first);
}

TEST_F(Latex, UnwritableFileIsReportedNotThrown) {
    const expression e("x");
    std::string error;
    EXPECT_FALSE(e.writeLatex(path("missing/dir/f.tex"), &error));
    EXPECT_NE(error.find("No such file or directory"), std::string::npos) << error;
    // The error pointer may be null; the result alone then tells of the failure.
    EXPECT_FALSE(e.writeLatex(dir_.string(), nullptr));  // a directory
}

// A write that fails part way (a full disk) is reported, not taken for a
// whole document.
TEST_F(Latex, FailedWriteIsReported) {
    if (!std::filesystem::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    std::string text = "x";
    // Opening /dev/full succeeds and writing to it fails for lack of space, so the error has to
    // come from the writes, not from the open.
    for (int k = 0; k < 2000; ++k) text += "+x";
    const expression e(text);
    std::string error;
    EXPECT_FALSE(e.writeLatex("/dev/full", &error));
    EXPECT_NE(error.find("cannot write /dev/full"), std::string::npos) << error;
    EXPECT_FALSE(expression("x").writeLatex("/dev/full", nullptr));  // fails only when flushed
}

}  // namespace
