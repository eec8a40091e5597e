// Runs korrim-cli as a user's script would and checks what it prints, what it
// writes and its exit status.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Result {
    int status = -1;
    std::string out, err;
};

std::string quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

Result run(const std::string& args, const fs::path& dir) {
    fs::create_directories(dir);
    const fs::path out = dir / "stdout.txt", err = dir / "stderr.txt";
    const std::string cmd = "cd " + quote(dir.string()) + " && " + quote(KORRIM_CLI) + " " + args + " >" +
                            quote(out.string()) + " 2>" + quote(err.string());
    const int raw = std::system(cmd.c_str());
    Result r;
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.out = slurp(out);
    r.err = slurp(err);
    return r;
}

fs::path tempDir(const char* name) {
    const fs::path d = fs::path(::testing::TempDir()) / "cli" / name;
    fs::remove_all(d);
    fs::create_directories(d);
    return d;
}

TEST(Cli, CsvOnStandardOutputAndSummaryOnStandardError) {
    const fs::path d = tempDir("csv");
    const Result r = run("--preset ribbon --eps 0.05 --boxes -", d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("class,xlo,xhi,ylo,yhi\n", 0), 0u);
    EXPECT_NE(r.out.find("\nproven,-1,"), std::string::npos);
    EXPECT_NE(r.err.find(" proven, "), std::string::npos);
    EXPECT_NE(r.out.find("0.10000000000000001"), std::string::npos);  // 17 significant digits
    for (const char* f : {"f1.tex", "f2.tex", "df1-dx1.tex", "df2-dx2.tex"}) EXPECT_TRUE(fs::exists(d / f)) << f;
}

TEST(Cli, PlotsAndLatexDirectory) {
    const fs::path d = tempDir("plots");
    fs::create_directories(d / "tex");
    const Result r = run("--f1 x --f2 x^2 --curve --xinf -1 --xsup 1 --yinf 0 --ysup 1 --png p.png --svg p.svg "
                         "--size 200x100 --tex-dir tex --boxes b.csv",
                         d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::exists(d / "p.png"));
    EXPECT_NE(slurp(d / "p.svg").find("<svg"), std::string::npos);
    EXPECT_TRUE(fs::exists(d / "tex" / "df1-dx.tex"));
    EXPECT_FALSE(fs::exists(d / "f1.tex"));
    EXPECT_EQ(slurp(d / "b.csv"), "class,xlo,xhi,ylo,yhi\nproven,-1,1,0,1\n");
    EXPECT_NE(r.out.find("1 proven, 0 undetermined, 100.0% of the area proven"), std::string::npos) << r.out;
}

TEST(Cli, RefusedInputExitsWithTwo) {
    struct Case {
        const char* args;
        const char* message;
    };
    const std::string deep = std::string(300, '(') + "x" + std::string(300, ')');
    const Case cases[] = {
        {"--f1 '' --f2 y", "Formula f1 is empty."},
        {"--f1 'x+' --f2 y", "Formula f1 was rejected: syntax error."},
        {"--f1 z --f2 y", "uses the variable \"z\""},
        {"--eps 0", "precision must be a positive"},
        {"--eps -1", "precision must be a positive"},
        {"--eps abc", "The precision \"abc\" is not a number."},
        {"--eps 1e400", "precision must be a positive"},
        {"--xsup 1e400", "is not a finite number"},
        {"--preset circle", "unknown preset"},
        {"--size 0x3", "--size"},
        {"--bogus", "Unknown option 'bogus'."},
        {"-q", "Unknown option 'q'."},
        {"--eps", "Missing value after '--eps'."},
        {"--f1 x stray", "unexpected argument \"stray\""},
        {"--threads two", "--threads takes a number"},
        // Options are written in full: a shortened one is never guessed.
        {"--t 4", "Unknown option 't'. Options are written in full (--tex-dir, --threads)."},
        {"--s 100x100", "Unknown option 's'. Options are written in full (--svg, --size)."},
        {"--box b.csv", "Unknown option 'box'. Options are written in full (--boxes)."},
        {"--eps=0.1 --x 1", "Unknown option 'x'. Options are written in full (--xinf, --xsup)."},
        {"--curve=yes", "'--curve' takes no value."},
        {"--boxes --png p.png", "Missing value after '--boxes'."},
        {"--max-memory lots", "--max-memory takes a size"},
        {"--max-memory 0", "--max-memory takes a size"},
        // Formulas: a character that is no part of one, a decimal point.
        {"--f1 'x\xC2\xB2+y'", "Formula f1 has the character \"\xC2\xB2\" (U+00B2) at position 2"},
        {"--f2 '0.5*x'", "formulas write decimals with a comma (0,5): write 0,5."},
        // Bounds are whole numbers.
        {"--xinf abc", "The lower bound of x \"abc\" is not a number."},
        {"--ysup 2,5", "Bounds write decimals with a point: 2.5."},
        {"--yinf nan", "The lower bound of y \"nan\" is not a number."},
        {"--xsup 0x1p3", "\"0x1p3\" is not a number."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const fs::path d = tempDir("refused");
        const Result r = run(c.args, d);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        if (std::string(c.message).find("character") != std::string::npos ||
            std::string(c.message).find("comma") != std::string::npos) {
            EXPECT_EQ(r.out, "");  // nothing of the refused formula
        }
        EXPECT_FALSE(fs::exists(d / "f1.tex"));
    }
    const Result r = run("--f1 " + quote(deep) + " --f2 y", tempDir("deep"));
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("parser stack overflow"), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("ERREUR: parser stack overflow"), std::string::npos);
}

TEST(Cli, HelpAndVersion) {
    const Result help = run("--help", tempDir("help"));
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("Usage: korrim-cli [options]", 0), 0u) << help.out;
    EXPECT_NE(help.out.find("--tex-dir <DIR>"), std::string::npos);
    const Result version = run("-v", tempDir("version"));
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "korrim-cli 0.1\n");
}

TEST(Cli, NegativeValuesAndReversedBounds) {
    const Result a = run("--f1 x --f2 y --xinf -4 --xsup 4 --yinf=-1 --ysup 1 --boxes -", tempDir("neg"));
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_NE(a.out.find("proven,-4,4,-1,1"), std::string::npos) << a.out;
    const Result b = run("--f1 x --f2 y --xinf 4 --xsup -4 --yinf 1 --ysup=-1 --boxes -", tempDir("rev"));
    EXPECT_EQ(a.out, b.out);
}

TEST(Cli, FaultExitsWithThreeAndWritesNothing) {
    const fs::path d = tempDir("fault");
    const Result r = run("--f1 'ln(x)' --f2 y --xinf -1 --xsup 1 --arithmetic nearest --boxes b.csv --png p.png", d);
    EXPECT_EQ(r.status, 3);
    EXPECT_NE(r.err.find("floating-point fault (division by zero)"), std::string::npos) << r.err;
    EXPECT_FALSE(fs::exists(d / "b.csv"));
    EXPECT_FALSE(fs::exists(d / "p.png"));
}

// The CSV file replaces an existing one only when the run succeeds, keeps
// its permissions, and leaves no temporary file behind either way.
TEST(Cli, CsvFileReplacesTheOldOneOnlyOnSuccess) {
    const fs::path d = tempDir("replace");
    std::ofstream(d / "b.csv") << "old\n";
    fs::permissions(d / "b.csv", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    const Result fault = run("--f1 'ln(x)' --f2 y --xinf -1 --xsup 1 --arithmetic nearest --boxes b.csv", d);
    EXPECT_EQ(fault.status, 3);
    EXPECT_EQ(slurp(d / "b.csv"), "old\n");
    const Result ok = run("--f1 x --f2 y --boxes b.csv", d);
    ASSERT_EQ(ok.status, 0) << ok.err;
    EXPECT_EQ(slurp(d / "b.csv").rfind("class,xlo,xhi,ylo,yhi\nproven,", 0), 0u);
    EXPECT_EQ(fs::status(d / "b.csv").permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    std::size_t files = 0;
    for (const auto& e : fs::directory_iterator(d)) files += e.path().filename().string().rfind("b.csv", 0) == 0;
    EXPECT_EQ(files, 1u);
}

// A CSV file that already holds exactly the rows (the same test run again)
// is left in place and only dated; a file that differs anywhere, by one
// byte in a later block or in its length, is replaced by the new rows.
TEST(Cli, CsvFileHoldingTheRowsIsOnlyDated) {
    const fs::path d = tempDir("same");
    // About 20,000 rows: more than one block of output.
    const std::string args = "--f1 'x^2' --f2 y --xinf -1 --xsup 1 --yinf 0 --ysup 1 --eps 0.01 --boxes b.csv";
    ASSERT_EQ(run(args, d).status, 0);
    const std::string rows = slurp(d / "b.csv");
    ASSERT_GT(rows.size(), std::size_t{300000});
    std::string changed = rows;
    changed[200000] = changed[200000] == '1' ? '2' : '1';
    const struct {
        const char* what;
        std::string content;
        bool replaced;
    } cases[] = {
        {"the rows", rows, false},
        {"one byte more", rows + "\n", true},
        {"one byte less", rows.substr(0, rows.size() - 1), true},
        {"one byte changed", changed, true},
        {"empty", "", true},
    };
    const auto old = fs::file_time_type::clock::now() - std::chrono::hours(48);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::ofstream(d / "b.csv", std::ios::binary | std::ios::trunc) << c.content;
        fs::last_write_time(d / "b.csv", old);
        struct stat before;
        ASSERT_EQ(::stat((d / "b.csv").c_str(), &before), 0);
        const Result r = run(args, d);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(slurp(d / "b.csv"), rows);
        struct stat after;
        ASSERT_EQ(::stat((d / "b.csv").c_str(), &after), 0);
        EXPECT_EQ(after.st_ino != before.st_ino, c.replaced);
        EXPECT_GT(fs::last_write_time(d / "b.csv"), old);
        std::size_t files = 0;
        for (const auto& e : fs::directory_iterator(d)) files += e.path().filename().string().rfind("b.csv", 0) == 0;
        EXPECT_EQ(files, 1u);
    }
}

// A link is followed and stays a link; a device is written to, never
// replaced.
TEST(Cli, CsvThroughLinksAndDevices) {
    const fs::path d = tempDir("links");
    std::ofstream(d / "real.csv") << "old\n";
    fs::create_symlink(d / "real.csv", d / "link.csv");
    const Result viaLink = run("--f1 x --f2 y --boxes link.csv", d);
    ASSERT_EQ(viaLink.status, 0) << viaLink.err;
    EXPECT_TRUE(fs::is_symlink(d / "link.csv"));
    EXPECT_EQ(slurp(d / "real.csv").rfind("class,xlo,xhi,ylo,yhi\n", 0), 0u);

    if (!fs::is_character_file("/dev/full")) GTEST_SKIP() << "no /dev/full here";
    const Result full = run("--f1 x --f2 y --boxes /dev/full", d);
    EXPECT_EQ(full.status, 1);
    EXPECT_NE(full.err.find("could not write \"/dev/full\""), std::string::npos) << full.err;
    EXPECT_TRUE(fs::is_character_file("/dev/full"));
}

// Every output that cannot be written gives status 1; a path that cannot
// be written is refused before the run (no LaTeX file is written then).
TEST(Cli, UnwritableOutputsExitWithOne) {
    struct Case {
        const char* args;
        const char* message;
        bool beforeRun;
    };
    const Case cases[] = {
        {"--boxes missing/b.csv", "cannot write \"missing/b.csv\": cannot create a file next to it", true},
        {"--boxes ''", "cannot write \"\": no file name given", true},
        {"--png missing/p.png", "cannot write \"missing/p.png\"", true},
        {"--svg ''", "cannot write \"\": no file name given", true},
        {"--tex-dir missing", "cannot write \"missing\": cannot write the LaTeX files there", true},
        {"--tex-dir stdout.txt", "cannot write the LaTeX files there: not a directory", true},
        {"--png /dev/full", "could not write \"/dev/full\": cannot write: No space left on device", false},
        {"--svg /dev/full", "could not write \"/dev/full\": cannot write: No space left on device", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        if (std::string(c.args).find("/dev/full") != std::string::npos && !fs::is_character_file("/dev/full"))
            continue;
        const fs::path d = tempDir("unwritable");
        const Result r = run(std::string("--f1 x --f2 y ") + c.args, d);
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_EQ(fs::exists(d / "f1.tex"), !c.beforeRun);
        for (const auto& e : fs::directory_iterator(d))
            EXPECT_EQ(e.path().filename().string().find(".csv."), std::string::npos) << e.path();
    }
}

// A link whose file does not exist yet is followed: the file is made, the
// link stays.
TEST(Cli, DanglingLinkIsFollowed) {
    const fs::path d = tempDir("dangling");
    fs::create_symlink("made.csv", d / "link.csv");
    const Result r = run("--f1 x --f2 y --boxes link.csv", d);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(d / "link.csv"));
    EXPECT_EQ(slurp(d / "made.csv").rfind("class,xlo,xhi,ylo,yhi\nproven,", 0), 0u);
}

// A run whose next level would pass --max-memory ends with status 4 and says
// how far it got and what to do; no CSV is written, no temporary file is
// left. The same for the straightforward paving.
TEST(Cli, MemoryBudgetExitsWithFour) {
    for (const char* algo : {"fast --threads 1 --max-memory 24M", "straightforward --max-memory 256K"}) {
        SCOPED_TRACE(algo);
        const fs::path d = tempDir("budget");
        const Result r = run(std::string("--f1 'x^2' --f2 y --xinf -1 --xsup 1 --yinf -1 --ysup 1 --eps 1e-4 "
                                         "--boxes b.csv --png p.png --algorithm ") +
                                 algo,
                             d);
        EXPECT_EQ(r.status, 4) << r.err;
        EXPECT_NE(r.err.find("The test stopped before level "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(" candidates): it would need about "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("Use a larger precision"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("raise --max-memory"), std::string::npos) << r.err;
        for (const auto& e : fs::directory_iterator(d)) {
            const std::string name = e.path().filename().string();
            EXPECT_TRUE(name.rfind("b.csv", 0) != 0 && name.rfind("p.png", 0) != 0) << name;
        }
    }
}

// SIGTERM and SIGHUP stop a run as Ctrl-C does: the temporary files go, the
// status is 128 + the signal's number.
TEST(Cli, SignalsStopTheRunAndLeaveNoTemporaryFile) {
    for (const char* sig : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(sig);
        const fs::path d = tempDir("signal");
        // The shell waits until the run has created its temporary CSV file.
        const std::string script =
            "cd " + quote(d.string()) + "; " + quote(KORRIM_CLI) +
            " --f1 'x^2' --f2 y --xinf -1 --xsup 1 --yinf -1 --ysup 1 --eps 1e-5 --max-memory 1G --boxes b.csv "
            ">out.txt 2>err.txt & p=$!; for i in $(seq 200); do ls b.csv.* >/dev/null 2>&1 && break; sleep 0.05; "
            "done; sleep 0.3; kill -" +
            sig + " $p; wait $p; echo $? >status.txt";
        ASSERT_EQ(std::system(("sh -c " + quote(script)).c_str()), 0);
        const int status = std::stoi(slurp(d / "status.txt"));
        EXPECT_EQ(status, std::string(sig) == "INT" ? 130 : std::string(sig) == "TERM" ? 143 : 129);
        EXPECT_NE(slurp(d / "err.txt").find("The test was stopped. No boxes or pictures were written."),
                  std::string::npos)
            << slurp(d / "err.txt");
        for (const auto& e : fs::directory_iterator(d))
            EXPECT_NE(e.path().filename().string().rfind("b.csv", 0), 0u) << e.path();
    }
}

// Rows that went straight into a pipe cannot be taken back: a stopped run
// says how many bytes went, not that nothing was written.
TEST(Cli, StopMessageIsTrueForPipes) {
    const fs::path d = tempDir("pipe");
    const std::string script =
        "cd " + quote(d.string()) + "; mkfifo rows; cat rows >got.csv & " + quote(KORRIM_CLI) +
        " --f1 'x^2' --f2 y --xinf -1 --xsup 3 --yinf 0 --ysup 100 --eps 1e-3 --max-memory 1G --boxes rows "
        ">out.txt 2>err.txt & p=$!; "
        "for i in $(seq 1200); do [ -s got.csv ] && break; sleep 0.05; done; kill -INT $p; wait $p; "
        "echo $? >status.txt";
    ASSERT_EQ(std::system(("sh -c " + quote(script)).c_str()), 0);
    EXPECT_EQ(std::stoi(slurp(d / "status.txt")), 130);
    const std::string err = slurp(d / "err.txt");
    const std::string got = slurp(d / "got.csv");
    ASSERT_FALSE(got.empty()) << err;
    EXPECT_NE(err.find("bytes of CSV rows had already gone to \"rows\"; they are incomplete."), std::string::npos)
        << err;
    EXPECT_EQ(err.find("No boxes or pictures were written"), std::string::npos) << err;
}

// The CSV rows after the header, split into their five fields; every
// number must be written as %.17g writes it.
std::vector<std::array<std::string, 5>> csvRows(const std::string& out) {
    std::vector<std::array<std::string, 5>> rows;
    std::istringstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "class,xlo,xhi,ylo,yhi");
    while (std::getline(in, line)) {
        std::array<std::string, 5> f;
        std::istringstream cells(line);
        for (std::string& c : f) EXPECT_TRUE(std::getline(cells, c, ',')) << line;
        EXPECT_TRUE(f[0] == "proven" || f[0] == "undetermined") << line;
        for (int c = 1; c <= 4; ++c) {
            char g17[40];
            std::snprintf(g17, sizeof g17, "%.17g", std::stod(f[c]));
            EXPECT_EQ(f[c], g17) << line;
        }
        rows.push_back(f);
    }
    return rows;
}

// The rows of a curve's paving tile its domain: sorted by their lower
// bound, each box starts where the one before ends, as text. Every bound
// appears in two rows, written once each; a row that took a neighbour's
// text for one of its numbers breaks the chain. Several thousand rows span
// several of the formatter's batches.
TEST(Cli, CurveRowsTileTheDomain) {
    const Result r = run("--curve --f1 'cos(x)' --f2 'sin(x)' --xinf 0 --xsup 9.42 --yinf 0 --ysup 0 --eps 0.002 --boxes -",
                         tempDir("tile"));
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<std::pair<double, std::array<std::string, 2>>> rows;
    for (const auto& f : csvRows(r.out)) {
        EXPECT_EQ(f[3], "0");
        EXPECT_EQ(f[4], "0");
        rows.push_back({std::stod(f[1]), {f[1], f[2]}});
    }
    ASSERT_GT(rows.size(), 4096u);
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_EQ(rows.front().second[0], "0");
    EXPECT_EQ(rows.back().second[1], "9.4199999999999999");
    for (std::size_t k = 1; k < rows.size(); ++k)
        ASSERT_EQ(rows[k].second[0], rows[k - 1].second[1]) << "row " << k << " of " << rows.size();
}

// A map's rows: runs of boxes along x (the halves of boxes wider than
// high: the domain is 3 by 2) alternate with rows that change y; the boxes
// tile the domain, so their areas add up to its area.
TEST(Cli, MapRowsTileTheDomain) {
    const Result r = run("--f1 'x^2' --f2 y --xinf -1 --xsup 2 --yinf -0.75 --ysup 1.25 --eps 0.02 --boxes -",
                         tempDir("map"));
    ASSERT_EQ(r.status, 0) << r.err;
    double area = 0;
    std::size_t alongX = 0;
    std::array<std::string, 5> before;
    for (const auto& f : csvRows(r.out)) {
        area += (std::stod(f[2]) - std::stod(f[1])) * (std::stod(f[4]) - std::stod(f[3]));
        alongX += f[1] == before[2] && f[3] == before[3] && f[4] == before[4];
        before = f;
    }
    EXPECT_GT(alongX, 10000u);
    EXPECT_NEAR(area, 6.0, 1e-9);
}

TEST(Cli, StraightforwardAlgorithmGivesTheSameCsv) {
    const Result fast = run("--preset m --eps 0.05 --boxes -", tempDir("fast"));
    const Result slow = run("--preset m --eps 0.05 --boxes - --algorithm straightforward", tempDir("slow"));
    ASSERT_EQ(fast.status, 0);
    EXPECT_EQ(fast.out, slow.out);
}

}  // namespace
