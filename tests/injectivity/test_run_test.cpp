/*
 * Drives TestRun from text inputs to a finished paving and checks what comes out at each stage.
 * The texts go to the constructor, prepare() parses and checks them, derives the functions and
 * writes the LaTeX files, and pave() then hands classified boxes to a sink. A refused input has to
 * stop before any file or box appears, while an unwritable file only adds a warning. The later
 * tests cover the termination of the paving, the summary text, and painting into a raster through
 * a sink that draws.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>

#include "injectivity/paint.h"
#include "injectivity/presets.h"
#include "plot/raster.h"
#include "support.h"

namespace {

namespace fs = std::filesystem;

// Removes what an earlier run left under the same name before creating the directory again.
// Without that, an old f1.tex could satisfy an exists() check, or make the is_empty() check of a
// refused run fail.
fs::path freshDir(const char* name) {
    const fs::path d = fs::path(::testing::TempDir()) / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(TestRun, RefusesBadInputWithAClearMessageAndWritesNothing) {
    struct Case {
        const char* what;
        TestInputs in;
        const char* expect;
    };
    // The valid base input. Each case changes a copy of it in one respect, so a refusal can be
    // traced to that change.
    const TestInputs ok = inputs("x", "y", "0", "1", "0", "1", 0.1);
    auto with = [&](auto change) {
        TestInputs in = ok;
        change(in);
        return in;
    };
    // The formula is just x, but inside 300 pairs of parentheses, so it is the nesting depth and
    // not the syntax that gets it refused.
    const std::string deep = std::string(300, '(') + "x" + std::string(300, ')');
    const Case cases[] = {
        {"empty f1", with([](TestInputs& i) { i.f1 = "  "; }), "Formula f1 is empty."},
        {"syntax", with([](TestInputs& i) { i.f2 = "x+"; }), "Formula f2 was rejected: syntax error."},
        {"stack", with([&](TestInputs& i) { i.f1 = deep; }), "Formula f1 was rejected: parser stack overflow."},
        {"variable", with([](TestInputs& i) { i.f2 = "x*z"; }), "Formula f2 uses the variable \"z\""},
        {"capital X", with([](TestInputs& i) { i.f1 = "X+y"; }), "variable \"X\""},
        {"eps zero", with([](TestInputs& i) { i.precision = 0; }), "The precision must be a positive"},
        {"eps negative", with([](TestInputs& i) { i.precision = -1; }), "The precision must be a positive"},
        {"eps infinite", with([](TestInputs& i) { i.precision = HUGE_VAL; }), "The precision must be a positive"},
        {"bound 1e400", with([](TestInputs& i) { i.xSup = "1e400"; }), "The upper bound of x \"1e400\" is not"},
        {"number 1e400", with([](TestInputs& i) { i.f1 = "x+1e400"; }), "Formula f1 holds a number too large"},
        {"curve in y", with([](TestInputs& i) { i.mode = TestMode::PlaneCurve; i.f2 = "x^2+y*(x-0,5)^2*10"; }),
         "Formula f2 of a curve uses y"},
        // Bounds are read whole: a text the number-reading rule stops short
        // of is refused, naming the field.
        {"bound letters", with([](TestInputs& i) { i.xInf = "abc"; }), "The lower bound of x \"abc\" is not a number."},
        {"bound comma", with([](TestInputs& i) { i.yInf = "2,5"; }), "with a point: 2.5."},
        {"bound nan", with([](TestInputs& i) { i.ySup = "nan"; }), "The upper bound of y \"nan\" is not a number."},
        {"bound inf", with([](TestInputs& i) { i.ySup = "-inf"; }), "\"-inf\" is not a number."},
        {"bound hex", with([](TestInputs& i) { i.xSup = "0x1p3"; }), "\"0x1p3\" is not a number."},
        {"bound tail", with([](TestInputs& i) { i.xSup = "2.5xyz"; }), "\"2.5xyz\" is not a number."},
        {"bound empty", with([](TestInputs& i) { i.yInf = " "; }), "The lower bound of y is empty."},
        // Characters that are no part of a formula are named with their
        // position; a decimal point gets the comma it should be.
        {"superscript", with([](TestInputs& i) { i.f1 = "x\xC2\xB2+y"; }),
         "Formula f1 has the character \"\xC2\xB2\" (U+00B2) at position 2"},
        {"root sign", with([](TestInputs& i) { i.f2 = "\xE2\x88\x9A" "x"; }),
         "Formula f2 has the character \"\xE2\x88\x9A\" (U+221A) at position 1"},
        {"underscore", with([](TestInputs& i) { i.f1 = "x_1 + y"; }), "the character \"_\" at position 2"},
        {"control", with([](TestInputs& i) { i.f1 = "x\x01"; }), "the control character U+0001 at position 2"},
        {"bad byte", with([](TestInputs& i) { i.f1 = "x\xFF"; }), "the byte 0xFF at position 2"},
        {"decimal point", with([](TestInputs& i) { i.f2 = "x+12.5*y"; }),
         "Formula f2 uses a decimal point (\"12.5\" at position 5); formulas write decimals with a comma (0,5): "
         "write 12,5."},
        {"leading point", with([](TestInputs& i) { i.f1 = ".5*x"; }), "write decimals with a comma (0,5)."},
        // Sizes: a formula before it is parsed, a derivative before it is built.
        {"long formula", with([](TestInputs& i) {
             // Each "+x" adds an operator and an operand, so the text ends up with 2 *
             // (maxFormulaNodes / 2) + 1 symbols, which is maxFormulaNodes + 1 when the limit is
             // even.
             i.f1 = "x";
             for (std::size_t k = 0; k < maxFormulaNodes / 2; ++k) i.f1 += "+x";
         }),
         "Formula f1 is too long"},
        {"power tower", with([](TestInputs& i) {
             // The formula itself has only 2001 symbols. The expected message is about the
             // derivative, whose size has to be worked out before the tree is built.
             i.f2 = "x";
             for (int k = 0; k < 1000; ++k) i.f2 += "^x";
         }),
         "The derivative of f2 by x would have "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestInputs in = c.in;
        // An empty directory for each case, so that is_empty() below shows that this very
        // prepare() wrote nothing.
        in.texDir = freshDir("refused").string();
        TestRun run(in);
        EXPECT_FALSE(run.prepare());
        // A substring search, so a case may give just the telling part of a message. The full
        // refusal is printed when it is not found.
        EXPECT_NE(run.refusal().find(c.expect), std::string::npos) << run.refusal();
        EXPECT_TRUE(fs::is_empty(in.texDir));
        RecordingSink sink;
        // Calling pave() after a failed prepare() is allowed: it reports Refused and leaves the
        // sink untouched.
        EXPECT_EQ(run.pave(sink).status, RunStatus::Refused);
        EXPECT_TRUE(sink.boxes.empty());
    }
}

// Nothing of a refused formula reaches the engine's output (standard output
// in korrim-cli), and a formula that passes leaves nothing there either.
TEST(TestRun, RefusedFormulasPrintNothing) {
    std::FILE* capture = std::tmpfile();
    ASSERT_NE(capture, nullptr);
    setEngineOutput(capture);
    // Mixes a foreign character, a decimal point and an equals sign with a formula that uses only
    // known syntax. The result of prepare() does not matter here, only what the engine prints on
    // the way.
    for (const char* f : {"x\xC2\xB2+y", "0.5+x", "x=y", "sqrt(x)+y"}) {
        TestRun run(inputs(f, "y", "0", "1", "0", "1", 0.1));
        run.prepare();
    }
    // The engine has to let go of the stream before fclose(), or it would keep a pointer to a
    // closed file. ftell() also counts bytes still in the buffer, so no flush is needed first.
    setEngineOutput(nullptr);
    EXPECT_EQ(std::ftell(capture), 0L);
    std::fclose(capture);
}

TEST(TestRun, ReadsBoundsAndSetsTheImageWindow) {
    // The x bounds are given in reverse and the y bounds carry spaces and a negative zero. The
    // fields keep the order as typed (4, then -1), while domain() returns them sorted as [-1, 4].
    TestRun run(inputs("x", "y", "4", "-1", " 0 ", "-0", 0.1));
    ASSERT_TRUE(run.prepare());
    EXPECT_EQ(run.xInf, 4.0);
    EXPECT_EQ(run.xSup, -1.0);
    EXPECT_EQ(run.yInf, 0.0);
    EXPECT_EQ(run.ySup, 0.0);
    EXPECT_EQ(run.domain().item(1).lower(), -1.0);
    EXPECT_EQ(run.domain().item(1).upper(), 4.0);
    EXPECT_EQ(run.imageXInf, -9.0);
    EXPECT_EQ(run.imageYSup, 8.0);

    // A leading point and an exponent are accepted in bounds, and ".1" and "1e-1" have to read as
    // the same double.
    TestRun curve(inputs("x", "x", ".1", "1e-1", "2.5", "3", 0.1, TestMode::PlaneCurve));
    ASSERT_TRUE(curve.prepare());
    EXPECT_EQ(curve.xInf, 0.1);
    EXPECT_EQ(curve.xSup, 0.1);
    EXPECT_EQ(curve.yInf, 2.5);
    EXPECT_EQ(curve.imageXInf, -1.0);
    EXPECT_EQ(curve.imageXSup, 10.0);
    EXPECT_EQ(curve.imageYInf, -2.0);
    EXPECT_EQ(curve.imageYSup, 2.0);
}

TEST(TestRun, WritesTheLatexFilesOfEachMode) {
    const fs::path dir = freshDir("latex");
    TestInputs plane = inputs("x*y", "x+y", "0", "1", "0", "1", 0.5);
    plane.texDir = dir.string();
    TestRun run(plane);
    ASSERT_TRUE(run.prepare());
    // A plane map has two functions of two variables, hence two formulas and four partial
    // derivatives.
    for (const char* f : {"f1.tex", "f2.tex", "df1-dx1.tex", "df1-dx2.tex", "df2-dx1.tex", "df2-dx2.tex"})
        EXPECT_TRUE(fs::exists(dir / f)) << f;
    EXPECT_EQ(run.functionList.size(), 6u);
    // Index 2 is the derivative of f1 by the first variable. The product rule on x*y gives 1*y +
    // x*0, and the text shows it unsimplified, with constants printed to six decimals.
    EXPECT_EQ(run.functionList[2].text, "((1.000000)*(y))+((x)*(0.000000))");

    const fs::path cdir = freshDir("latex-curve");
    TestInputs curve = inputs("x*x", "sin(x)", "0", "1", "0", "1", 0.5, TestMode::PlaneCurve);
    curve.texDir = cdir.string();
    TestRun c(curve);
    ASSERT_TRUE(c.prepare());
    // A curve depends on x alone, so there is one derivative per component, the file names end in
    // dx without an index, and the list has four entries.
    EXPECT_TRUE(fs::exists(cdir / "df1-dx.tex"));
    EXPECT_TRUE(fs::exists(cdir / "df2-dx.tex"));
    EXPECT_FALSE(fs::exists(cdir / "df1-dx1.tex"));
    ASSERT_EQ(c.functionList.size(), 4u);
    EXPECT_EQ(c.functionList[2].text, "(x)+(x)");  // simplified three times
}

// Derivatives up to the limit are accepted: a product of 150 factors has a
// derivative of about 23,000 nodes.
TEST(TestRun, LongRealisticFormulasPass) {
    // Alternates the factors x*y*x*y and so on. The product rule copies the product so far at each
    // step: going from n - 1 to n factors adds 2n + 2 nodes, which sums to 22,947 at 150 factors,
    // just above the 20,000 checked below.
    std::string product = "x";
    for (int k = 1; k < 150; ++k) product += k % 2 ? "*y" : "*x";
    TestRun run(inputs(product, "sin(x)*cos(y)+exp(x*y)/(1+x^2)", "0", "1", "0", "1", 0.5));
    ASSERT_TRUE(run.prepare()) << run.refusal();
    EXPECT_GT(run.functionList[2].nodes.size(), 20000u);
}

TEST(TestRun, AnUnwritableLatexFileIsReportedAndTheTestGoesOn) {
    TestInputs in = inputs("x", "y", "0", "1", "0", "1", 0.5);
    // The parent directory does not exist either, so each of the six files fails to open and
    // leaves its own warning, in the order the files are written.
    in.texDir = (fs::path(::testing::TempDir()) / "no-such-dir" / "deeper").string();
    TestRun run(in);
    ASSERT_TRUE(run.prepare());
    ASSERT_EQ(run.warnings().size(), 6u);
    EXPECT_NE(run.warnings()[0].find("f1.tex"), std::string::npos) << run.warnings()[0];
    RecordingSink sink;
    EXPECT_EQ(run.pave(sink).status, RunStatus::Completed);
    // The identity map is settled on the whole domain at once, so the paving is one box.
    EXPECT_EQ(sink.boxes.size(), 1u);
}

TEST(TestRun, ABoxThatCannotBeHalvedEndsUndetermined) {
    // One unit in the last place wide, far wider than the precision.
    TestRun run(inputs("x^2", "y", "1", "1.0000000000000002", "0", "0", 1e-300));
    ASSERT_TRUE(run.prepare());
    RecordingSink sink;
    // There is no double between the two x bounds, so a midpoint rounds to one of them and a half
    // can equal its parent. The precision of 1e-300 is never reached, and the run has to end by
    // noticing this.
    const RunSummary s = run.pave(sink);
    EXPECT_EQ(s.status, RunStatus::Completed);
    ASSERT_FALSE(sink.boxes.empty());
}

TEST(TestRun, SummaryLine) {
    RunSummary s;
    s.proven = 3;
    s.undetermined = 4;
    s.provenArea = 1;
    s.domainArea = 4;
    s.seconds = 0.25;
    // The share is provenArea / domainArea, here 1 / 4. With a domain area of 0, as for a
    // degenerate domain, there is nothing to divide by and the text becomes "n/a".
    EXPECT_EQ(summaryLine(s), "3 proven, 4 undetermined, 25.0% of the area proven, 0.250 s, rigorous rounding");
    s.domainArea = 0;
    EXPECT_EQ(provenShareText(s), "n/a");
}

TEST(TestRun, PaintsTheDomainPlotLikeTheWindow) {
    TestRun run(inputs("x", "y", "0", "10", "0", "10", 0.5));
    ASSERT_TRUE(run.prepare());
    // Starts out blue, so the white pixel checked after wipeFrame() can only come from the wipe.
    Raster r(500, 360, colourBlue);
    repere frame;
    // The frame merely points at the raster, which therefore has to outlive both the frame and the
    // painter.
    frame.paintBox = &r;
    frame.xRange = run.domain().item(1);
    frame.yRange = run.domain().item(2);
    wipeFrame(frame);
    EXPECT_EQ(r.pixel(0, 0), colourWhite);
    FramePainter painter(frame, TestMode::PlaneMap);
    run.pave(painter);
    // The centre pixel lies inside the single box of the identity map, while the pixel at half
    // height on the left border lies on its edge and gets a different colour.
    EXPECT_EQ(r.pixel(250, 180), colourRed);
    EXPECT_EQ(r.pixel(0, 180), colourOlive);
}

}  // namespace
