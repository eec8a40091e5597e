// Runs korrim-cli as a user's script would and checks what it prints, what it
// writes and its exit status.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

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
        {"--eps abc", "precision must be a positive"},
        {"--eps 1e400", "precision must be a positive"},
        {"--xsup 1e400", "is not a finite number"},
        {"--preset circle", "unknown preset"},
        {"--size 0x3", "--size"},
        {"--bogus", "Unknown option 'bogus'."},
        {"-q", "Unknown option 'q'."},
        {"--eps", "Missing value after '--eps'."},
        {"--f1 x stray", "unexpected argument \"stray\""},
        {"--threads two", "--threads takes a number"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.args);
        const Result r = run(c.args, tempDir("refused"));
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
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

TEST(Cli, StraightforwardAlgorithmGivesTheSameCsv) {
    const Result fast = run("--preset m --eps 0.05 --boxes -", tempDir("fast"));
    const Result slow = run("--preset m --eps 0.05 --boxes - --algorithm straightforward", tempDir("slow"));
    ASSERT_EQ(fast.status, 0);
    EXPECT_EQ(fast.out, slow.out);
}

}  // namespace
