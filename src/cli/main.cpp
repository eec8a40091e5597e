// korrim-cli: runs one injectivity test from the command line, for batch runs
// and scripts. Writes the classified boxes as CSV, the domain plot as PNG or
// SVG, and a one-line summary.
//
// The tool does not load Qt: a short test takes less time than loading Qt's
// core library does (about 10 ms here). Options are read with the C
// library's getopt_long; the picture writers, which need Qt, live in a module
// loaded only when a picture is written.
#include <dlfcn.h>
#include <getopt.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <charconv>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <thread>
#include <vector>

#include "cli/replacing_file.h"
#include "common/big_memory.h"
#include "common/number_text.h"
#include "injectivity/paint.h"
#include "injectivity/presets.h"
#include "injectivity/test_run.h"
#include "plot/export/plot_export_module.h"
#include "plot/raster.h"
#include "plot/recorder.h"

namespace {

std::atomic<bool> stopRequested{false};

extern "C" void onInterrupt(int) { stopRequested.store(true); }

constexpr int exitRefused = 2;
constexpr int exitFault = 3;
constexpr int exitOutputFailed = 1;
constexpr int exitStopped = 130;

// Writes v with 17 significant digits (as printf's %.17g). Neighbouring boxes
// share their bounds, so the texts of recent values are kept in a small
// direct-mapped table: formatting is most of the cost of a long CSV.
class NumberTexts {
public:
    char* write(char* out, double v) {
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // Fibonacci hashing: bounds on a dyadic grid differ only in a few
        // high mantissa bits, which a plain shift-and-xor would drop.
        Slot& s = slots_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - slotBits)];
        if (!s.used || s.bits != bits) {
            const auto r = std::to_chars(s.text, s.text + sizeof s.text, v, std::chars_format::general, 17);
            s.length = static_cast<std::uint8_t>(r.ptr - s.text);
            s.bits = bits;
            s.used = true;
        }
        // The whole text field at once (a row has room to spare): a copy of
        // fixed size is one instruction pair, a copy of the exact length a call.
        std::memcpy(out, s.text, sizeof s.text);
        return out + s.length;
    }

private:
    static constexpr int slotBits = 12;
    static constexpr std::size_t slotCount = std::size_t{1} << slotBits;
    struct Slot {
        std::uint64_t bits = 0;
        char text[32];
        std::uint8_t length = 0;
        bool used = false;
    };
    std::vector<Slot> slots_ = std::vector<Slot>(slotCount);
};

// The CSV rows, written into 256 KiB blocks of pre-faulted memory (fresh
// memory taken page by page costs more than formatting the rows). A file
// receives each block as it fills, through a ReplacingFile, which replaces
// the file only when the run succeeds; standard output receives the blocks
// only at the end, so that nothing half-written is ever presented.
class CsvOutput {
public:
    explicit CsvOutput(ReplacingFile* file) : file_(file) { newBlock(); }
    ~CsvOutput() {
        for (const Block& b : blocks_) unmapBig(b.data, blockBytes);
    }
    CsvOutput(const CsvOutput&) = delete;
    CsvOutput& operator=(const CsvOutput&) = delete;

    // Room for one more row; a row is far shorter than `rowRoom`.
    char* reserveRow() {
        if (blocks_.back().size + rowRoom > blockBytes) flush();
        return blocks_.back().data + blocks_.back().size;
    }
    void commitRow(char* end) { blocks_.back().size = static_cast<std::size_t>(end - blocks_.back().data); }
    void append(const char* text) {
        char* p = reserveRow();
        const std::size_t n = std::strlen(text);
        std::memcpy(p, text, n);
        commitRow(p + n);
    }

    bool failed() const { return failed_; }
    // Sends the last rows to the file (file mode).
    void finish() {
        if (file_) flush();
    }
    // Standard output receives the blocks only at the end.
    void writeTo(std::FILE* out) {
        for (const Block& b : blocks_) std::fwrite(b.data, 1, b.size, out);
        std::fflush(out);
    }

private:
    static constexpr std::size_t blockBytes = std::size_t{256} << 10;
    static constexpr std::size_t rowRoom = 256;
    struct Block {
        char* data;
        std::size_t size;
    };
    void newBlock() { blocks_.push_back({static_cast<char*>(mapBig(blockBytes)), 0}); }
    void flush() {
        if (!file_) {
            newBlock();
            return;
        }
        Block& b = blocks_.back();
        if (!failed_ && !file_->write(b.data, b.size)) failed_ = true;
        b.size = 0;  // the one block is reused
    }

    ReplacingFile* file_;
    std::vector<Block> blocks_;
    bool failed_ = false;
};

// Formats the CSV rows on a thread of its own, batch after batch, in the
// order the boxes came: the paving hands its boxes over in order on one
// thread, and formatting is most of that hand-over's cost.
class CsvFormatter {
public:
    explicit CsvFormatter(CsvOutput& out) : out_(out), thread_([this] { run(); }) { filling_.reserve(batchRows); }
    ~CsvFormatter() {
        {
            std::lock_guard<std::mutex> l(m_);
            quit_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }
    CsvFormatter(const CsvFormatter&) = delete;
    CsvFormatter& operator=(const CsvFormatter&) = delete;

    void add(const box& b, BoxClass cls) {
        filling_.push_back({{b.item(1).lower(), b.item(1).upper(), b.item(2).lower(), b.item(2).upper()},
                            cls == BoxClass::Proven});
        if (filling_.size() == batchRows) hand();
    }
    // Returns once every row added so far is in the output; false when the
    // output ran out of memory.
    bool finish() {
        if (!filling_.empty()) hand();
        std::unique_lock<std::mutex> l(m_);
        idle_.wait(l, [this] { return full_.empty() && !busy_; });
        return !outOfMemory_;
    }

private:
    struct Row {
        double v[4];
        bool proven;
    };
    using Batch = std::vector<Row>;
    static constexpr std::size_t batchRows = 2048;
    static constexpr std::size_t maxPending = 8;  // bounds the memory a slow disk can hold up

    void hand() {
        Batch next;
        std::unique_lock<std::mutex> l(m_);
        idle_.wait(l, [this] { return full_.size() < maxPending; });
        full_.push_back(std::move(filling_));
        if (!spare_.empty()) {
            next = std::move(spare_.back());
            spare_.pop_back();
        }
        l.unlock();
        wake_.notify_one();
        filling_ = std::move(next);
        filling_.clear();
        filling_.reserve(batchRows);
    }
    void run() {
        for (;;) {
            Batch batch;
            {
                std::unique_lock<std::mutex> l(m_);
                wake_.wait(l, [this] { return quit_ || !full_.empty(); });
                if (full_.empty()) return;
                batch = std::move(full_.front());
                full_.pop_front();
                busy_ = true;
            }
            try {
                if (!outOfMemory_)
                    for (const Row& r : batch) {
                        char* p = out_.reserveRow();
                        const char* label = r.proven ? "proven," : "undetermined,";
                        const std::size_t n = r.proven ? 7 : 13;
                        std::memcpy(p, label, n);
                        p += n;
                        for (int k = 0; k < 4; ++k) {
                            p = numbers_.write(p, r.v[k]);
                            *p++ = k < 3 ? ',' : '\n';
                        }
                        out_.commitRow(p);
                    }
            } catch (const std::bad_alloc&) {
                outOfMemory_ = true;  // reported after finish(); later rows are dropped
            }
            batch.clear();
            {
                std::lock_guard<std::mutex> l(m_);
                spare_.push_back(std::move(batch));
                busy_ = false;
            }
            idle_.notify_all();
        }
    }

    CsvOutput& out_;
    NumberTexts numbers_;  // the formatting thread's own
    Batch filling_;        // the caller's
    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::deque<Batch> full_;
    std::vector<Batch> spare_;
    bool busy_ = false, quit_ = false;
    bool outOfMemory_ = false;  // written by the formatting thread, read after finish()
    std::thread thread_;  // last: starts once the rest is built
};

// Collects what the run produces: counts for the progress line, CSV rows, and
// the painted plot.
class CliSink : public BoxSink {
public:
    CliSink(CsvOutput* csv, Canvas* canvas, TestMode mode, const repere& frame)
        : canvas_(canvas), mode_(mode), frame_(frame) {
        if (csv) {
            csv->append("class,xlo,xhi,ylo,yhi\n");
            formatter_ = std::make_unique<CsvFormatter>(*csv);
        }
    }

    void classified(const box& b, BoxClass cls) override {
        // One writer: a plain store keeps the counters readable by the
        // progress line without a locked instruction per box.
        std::atomic<std::size_t>& n = cls == BoxClass::Proven ? proven : undetermined;
        n.store(n.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
        if (formatter_) formatter_->add(b, cls);
        if (canvas_) paintClassified(frame_, b, cls, mode_);
    }
    // Returns once every CSV row is in the output; false when they did not
    // fit in memory.
    bool finish() { return !formatter_ || formatter_->finish(); }

    std::atomic<std::size_t> proven{0};
    std::atomic<std::size_t> undetermined{0};

private:
    std::unique_ptr<CsvFormatter> formatter_;
    Canvas* canvas_;
    TestMode mode_;
    repere frame_;
};

// A whole decimal number with an optional sign and surrounding blanks.
bool parseInt(std::string text, int& out) {
    const auto blank = [](unsigned char c) { return std::isspace(c) != 0; };
    while (!text.empty() && blank(static_cast<unsigned char>(text.back()))) text.pop_back();
    std::size_t start = 0;
    while (start < text.size() && blank(static_cast<unsigned char>(text[start]))) ++start;
    if (start + 1 < text.size() && text[start] == '+' && text[start + 1] != '-') ++start;
    const char* first = text.data() + start;
    const char* last = text.data() + text.size();
    if (first == last) return false;
    const auto r = std::from_chars(first, last, out);
    return r.ec == std::errc() && r.ptr == last;
}

bool parseSize(std::string text, int& w, int& h) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const std::size_t x = text.find('x');
    if (x == std::string::npos || text.find('x', x + 1) != std::string::npos) return false;
    return parseInt(text.substr(0, x), w) && parseInt(text.substr(x + 1), h) && w >= 1 && h >= 1 && w <= 20000 &&
           h <= 20000;
}

// The options, their help and their defaults.
struct OptionSpec {
    const char* name;
    const char* valueName;  // null for a switch
    const char* help;
};
constexpr OptionSpec optionSpecs[] = {
    {"f1", "TEXT", "First component f1 (variables x and y)."},
    {"f2", "TEXT", "Second component f2."},
    {"xinf", "TEXT", "Lower bound of x."},
    {"xsup", "TEXT", "Upper bound of x."},
    {"yinf", "TEXT", "Lower bound of y."},
    {"ysup", "TEXT", "Upper bound of y."},
    {"eps", "TEXT", "Precision epsilon (default 0.01)."},
    {"curve", nullptr, "Test a plane curve f: R -> R^2 instead of a map of the plane."},
    {"preset", "NAME", "Start from an example: spiral, m or ribbon."},
    {"boxes", "FILE", "Write the classified boxes as CSV to FILE ('-': standard output)."},
    {"png", "FILE", "Write the domain plot as PNG."},
    {"svg", "FILE", "Write the domain plot as SVG."},
    {"size", "WxH", "Size of the plot in pixels (default 497x361)."},
    {"tex-dir", "DIR", "Directory for the LaTeX files (default: current directory)."},
    {"algorithm", "NAME", "Paving algorithm: fast (default) or straightforward (the reference)."},
    {"threads", "N", "Threads for the fast paving (default: one per core)."},
    {"arithmetic", "NAME", "Interval arithmetic: rigorous (default, rounded outward) or nearest."},
};

void printHelp() {
    std::printf(
        "Usage: korrim-cli [options]\n"
        "Proves by interval analysis on which boxes of a rectangular domain a map of the plane\n"
        "f = (f1, f2), or a plane curve, is injective. Fields left out take the values of the\n"
        "Spiral example, as the window does at start-up.\n\n"
        "Options:\n"
        "  -h, --help             Displays help on commandline options.\n"
        "  -v, --version          Displays version information.\n");
    for (const OptionSpec& o : optionSpecs) {
        const std::string left = std::string("--") + o.name + (o.valueName ? std::string(" <") + o.valueName + ">" : "");
        std::printf("  %-21s  %s\n", left.c_str(), o.help);
    }
}

// The options given: the last value of each, as the user wrote it.
struct Arguments {
    std::map<std::string, std::string> values;
    bool isSet(const char* name) const { return values.count(name) != 0; }
    std::string value(const char* name, const char* fallback = "") const {
        const auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
};

// Reads argv; on a mistake returns false with the message in `error`. Sets
// `done` when --help or --version was answered.
bool parseArguments(int argc, char** argv, Arguments& args, std::string& error, bool& done) {
    std::vector<option> longOptions;
    longOptions.push_back({"help", no_argument, nullptr, 'h'});
    longOptions.push_back({"version", no_argument, nullptr, 'v'});
    for (const OptionSpec& o : optionSpecs)
        longOptions.push_back({o.name, o.valueName ? required_argument : no_argument, nullptr, 0});
    longOptions.push_back({nullptr, 0, nullptr, 0});
    opterr = 0;  // the messages below instead of getopt's
    optind = 1;
    done = false;
    for (;;) {
        int index = -1;
        const int c = getopt_long(argc, argv, ":hv", longOptions.data(), &index);
        if (c == -1) break;
        if (c == 'h') {
            printHelp();
            done = true;
            return true;
        }
        if (c == 'v') {
            std::printf("korrim-cli 0.1\n");
            done = true;
            return true;
        }
        const char* given = argv[optind - 1];
        if (c == '?') {
            const char* name = optopt ? nullptr : given;
            const std::string shown = name ? std::string(name).substr(0, std::string(name).find('=')) : std::string(1, static_cast<char>(optopt));
            std::string bare = shown;
            while (!bare.empty() && bare.front() == '-') bare.erase(bare.begin());
            error = "Unknown option '" + bare + "'.";
            return false;
        }
        if (c == ':') {
            error = std::string("Missing value after '") + given + "'.";
            return false;
        }
        args.values[longOptions[static_cast<std::size_t>(index)].name] = optarg ? optarg : "";
    }
    if (optind < argc) {
        error = std::string("unexpected argument \"") + argv[optind] + "\" (see --help)";
        return false;
    }
    return true;
}

// The directory this program lives in, where its modules are.
std::string programDirectory() {
    char path[4096];
    const ssize_t n = readlink("/proc/self/exe", path, sizeof path - 1);
    if (n <= 0) return ".";
    path[n] = '\0';
    std::string p(path);
    const std::size_t slash = p.rfind('/');
    return slash == std::string::npos ? "." : p.substr(0, slash);
}

}  // namespace

int main(int argc, char** argv) {
    // Long runs allocate and free large blocks level after level: keep them in
    // the heap for reuse instead of returning them to the system each time.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    Arguments args;
    std::string argumentError;
    bool answered = false;
    if (!parseArguments(argc, argv, args, argumentError, answered)) {
        std::fprintf(stderr, "korrim-cli: %s\n", argumentError.c_str());
        return exitRefused;
    }
    if (answered) return 0;

    const bool csvToStdout = args.value("boxes") == "-";
    std::FILE* info = csvToStdout ? stderr : stdout;
    setEngineOutput(info);
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "korrim-cli: %s\n", why.c_str());
        return exitRefused;
    };

    Preset preset = presetByName("spiral").value();
    if (args.isSet("preset")) {
        const auto p = presetByName(args.value("preset"));
        if (!p) return refuse("unknown preset \"" + args.value("preset") + "\" (spiral, m or ribbon)");
        preset = *p;
    }
    TestInputs in;
    in.f1 = args.value("f1", preset.f1.c_str());
    in.f2 = args.value("f2", preset.f2.c_str());
    in.xInf = args.value("xinf", preset.xInf.c_str());
    in.xSup = args.value("xsup", preset.xSup.c_str());
    in.yInf = args.value("yinf", preset.yInf.c_str());
    in.ySup = args.value("ysup", preset.ySup.c_str());
    in.precision = readNumber(args.value("eps", "0.01"));
    in.mode = args.isSet("curve") ? TestMode::PlaneCurve : TestMode::PlaneMap;
    in.texDir = args.value("tex-dir", ".");
    const std::string algo = args.value("algorithm", "fast");
    if (algo == "fast")
        in.algorithm = PavingAlgorithm::Fast;
    else if (algo == "straightforward")
        in.algorithm = PavingAlgorithm::Straightforward;
    else
        return refuse("unknown algorithm \"" + algo + "\" (fast or straightforward)");
    const std::string arith = args.value("arithmetic", "rigorous");
    if (arith == "rigorous")
        in.arithmetic = Arithmetic::Rigorous;
    else if (arith == "nearest")
        in.arithmetic = Arithmetic::Nearest;
    else
        return refuse("unknown arithmetic \"" + arith + "\" (rigorous or nearest)");
    int threads = 0;
    if (!parseInt(args.value("threads", "0"), threads) || threads < 0 || threads > 256)
        return refuse("--threads takes a number from 0 to 256");
    in.threads = static_cast<unsigned>(threads);
    int width = 497, height = 361;
    if (!parseSize(args.value("size", "497x361"), width, height))
        return refuse("--size takes WIDTHxHEIGHT, each from 1 to 20000 (for example 497x361)");

    TestRun run(in);
    if (!run.prepare()) return refuse(run.refusal());
    for (const std::string& w : run.warnings()) std::fprintf(stderr, "korrim-cli: warning: %s\n", w.c_str());

    // The domain plot, painted through the frame exactly as the window paints
    // its own: wiped white with the domain box, then every box in order.
    const bool wantPng = args.isSet("png"), wantSvg = args.isSet("svg");
    std::unique_ptr<Raster> raster;
    std::unique_ptr<RecordingCanvas> recorder;
    std::unique_ptr<TeeCanvas> tee;
    Canvas* canvas = nullptr;
    if (wantPng) canvas = (raster = std::make_unique<Raster>(width, height)).get();
    if (wantSvg) {
        recorder = std::make_unique<RecordingCanvas>(width, height);
        canvas = canvas ? (tee = std::make_unique<TeeCanvas>(*raster, *recorder)).get()
                        : static_cast<Canvas*>(recorder.get());
    }
    repere domainFrame;
    domainFrame.paintBox = canvas;
    const box D = run.domain();
    domainFrame.xRange = D.item(1);
    domainFrame.yRange = D.item(2);
    if (canvas) wipeFrame(domainFrame);

    // A CSV file is opened before the run, so that an unwritable path is
    // refused before any work; it only replaces the target when committed.
    std::unique_ptr<ReplacingFile> csvFile;
    std::unique_ptr<CsvOutput> csv;
    if (args.isSet("boxes")) {
        if (!csvToStdout) {
            csvFile = std::make_unique<ReplacingFile>(args.value("boxes"));
            if (!csvFile->open())
                return refuse("cannot write \"" + args.value("boxes") + "\": " + csvFile->errorString());
        }
        csv = std::make_unique<CsvOutput>(csvFile.get());
    }
    CliSink sink(csv.get(), canvas, in.mode, domainFrame);

    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);
    std::atomic<bool> finished{false};
    std::thread progress;
    const auto start = std::chrono::steady_clock::now();
    if (isatty(STDERR_FILENO)) {
        progress = std::thread([&] {
            bool shown = false;
            while (!finished.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(200));
                if (finished.load()) break;
                const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                if (t < 0.5) continue;
                std::fprintf(stderr, "\r%zu proven, %zu undetermined, %.1f s ", sink.proven.load(),
                             sink.undetermined.load(), t);
                std::fflush(stderr);
                shown = true;
            }
            if (shown) std::fprintf(stderr, "\r\033[K");
        });
    }
    RunSummary summary;
    try {
        summary = run.pave(sink, &stopRequested);
    } catch (const std::bad_alloc&) {
        finished.store(true);
        if (progress.joinable()) progress.join();
        std::fprintf(stderr, "korrim-cli: the test ran out of memory. Nothing was written.\n");
        return exitOutputFailed;
    }
    finished.store(true);
    if (progress.joinable()) progress.join();

    if (summary.status == RunStatus::Fault) {
        std::fprintf(stderr, "korrim-cli: %s Nothing was written.\n", summary.message.c_str());
        return exitFault;
    }
    if (summary.status == RunStatus::Stopped) {
        std::fprintf(stderr, "korrim-cli: %s Nothing was written.\n", summary.message.c_str());
        return exitStopped;
    }
    if (summary.status == RunStatus::Refused) return refuse(summary.message);

    int status = 0;
    if (!sink.finish()) {
        std::fprintf(stderr, "korrim-cli: the CSV rows ran out of memory. Nothing was written.\n");
        return exitOutputFailed;
    }
    if (csv) {
        if (csvToStdout) {
            csv->writeTo(stdout);
        } else {
            csv->finish();
            if (csv->failed() || !csvFile->commit()) {
                std::fprintf(stderr, "korrim-cli: could not write \"%s\": %s\n", args.value("boxes").c_str(),
                             csvFile->errorString().c_str());
                status = exitOutputFailed;
            }
        }
    }
    if (wantPng || wantSvg) {
        // The picture writers live in a module next to this program.
        const std::string module = programDirectory() + "/lib" + plotExportModuleName + ".so";
        void* writers = dlopen(module.c_str(), RTLD_NOW | RTLD_LOCAL);
        const auto savePng =
            writers ? reinterpret_cast<SavePngFunction>(dlsym(writers, "korrim_save_png")) : nullptr;
        const auto saveSvg =
            writers ? reinterpret_cast<SaveSvgFunction>(dlsym(writers, "korrim_save_svg")) : nullptr;
        if (!savePng || !saveSvg) {
            const char* why = dlerror();
            std::fprintf(stderr, "korrim-cli: cannot load the picture writers: %s\n", why ? why : module.c_str());
            return exitOutputFailed;
        }
        char why[512];
        if (wantPng && !savePng(raster->data(), raster->clientWidth(), raster->clientHeight(),
                                args.value("png").c_str(), why, sizeof why)) {
            std::fprintf(stderr, "korrim-cli: could not write \"%s\": %s\n", args.value("png").c_str(), why);
            status = exitOutputFailed;
        }
        if (wantSvg && !saveSvg(recorder->ops().data(), recorder->ops().size(), width, height,
                                args.value("svg").c_str(), why, sizeof why)) {
            std::fprintf(stderr, "korrim-cli: could not write \"%s\": %s\n", args.value("svg").c_str(), why);
            status = exitOutputFailed;
        }
    }
    std::fprintf(info, "%s\n", summaryLine(summary).c_str());
    return status;
}
