// korrim-cli: runs one injectivity test from the command line, for batch runs
// and scripts. Writes the classified boxes as CSV, the domain plot as PNG or
// SVG, and a one-line summary.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QLibrary>
#include <QFile>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <charconv>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <thread>
#include <malloc.h>
#include <unistd.h>
#include <vector>

#include "injectivity/presets.h"
#include "common/big_memory.h"
#include "cli/replacing_file.h"
#include "common/number_text.h"
#include "injectivity/paint.h"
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
    // Returns once every row added so far is in the output.
    void finish() {
        if (!filling_.empty()) hand();
        std::unique_lock<std::mutex> l(m_);
        idle_.wait(l, [this] { return full_.empty() && !busy_; });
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
    // Returns once every CSV row is in the output.
    void finish() {
        if (formatter_) formatter_->finish();
    }

    std::atomic<std::size_t> proven{0};
    std::atomic<std::size_t> undetermined{0};

private:
    std::unique_ptr<CsvFormatter> formatter_;
    Canvas* canvas_;
    TestMode mode_;
    repere frame_;
};

bool parseSize(const QString& text, int& w, int& h) {
    const QStringList parts = text.toLower().split('x');
    if (parts.size() != 2) return false;
    bool ok1 = false, ok2 = false;
    w = parts[0].trimmed().toInt(&ok1);
    h = parts[1].trimmed().toInt(&ok2);
    return ok1 && ok2 && w >= 1 && h >= 1 && w <= 20000 && h <= 20000;
}

}  // namespace

int main(int argc, char** argv) {
    // Long runs allocate and free large blocks level after level: keep them in
    // the heap for reuse instead of returning them to the system each time.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("korrim-cli"));
    QCoreApplication::setApplicationVersion(QStringLiteral("0.1"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral(
        "Proves by interval analysis on which boxes of a rectangular domain a map of the plane\n"
        "f = (f1, f2), or a plane curve, is injective. Fields left out take the values of the\n"
        "Spiral example, as the window does at start-up."));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption f1Opt("f1", "First component f1 (variables x and y).", "TEXT");
    const QCommandLineOption f2Opt("f2", "Second component f2.", "TEXT");
    const QCommandLineOption xinfOpt("xinf", "Lower bound of x.", "TEXT");
    const QCommandLineOption xsupOpt("xsup", "Upper bound of x.", "TEXT");
    const QCommandLineOption yinfOpt("yinf", "Lower bound of y.", "TEXT");
    const QCommandLineOption ysupOpt("ysup", "Upper bound of y.", "TEXT");
    const QCommandLineOption epsOpt("eps", "Precision epsilon (default 0.01).", "TEXT", "0.01");
    const QCommandLineOption curveOpt("curve", "Test a plane curve f: R -> R^2 instead of a map of the plane.");
    const QCommandLineOption presetOpt("preset", "Start from an example: spiral, m or ribbon.", "NAME");
    const QCommandLineOption boxesOpt("boxes", "Write the classified boxes as CSV to FILE ('-': standard output).",
                                      "FILE");
    const QCommandLineOption pngOpt("png", "Write the domain plot as PNG.", "FILE");
    const QCommandLineOption svgOpt("svg", "Write the domain plot as SVG.", "FILE");
    const QCommandLineOption sizeOpt("size", "Size of the plot in pixels (default 497x361).", "WxH", "497x361");
    const QCommandLineOption texOpt("tex-dir", "Directory for the LaTeX files (default: current directory).", "DIR",
                                    ".");
    const QCommandLineOption algoOpt("algorithm",
                                     "Paving algorithm: fast (default) or straightforward (the reference).", "NAME",
                                     "fast");
    const QCommandLineOption threadsOpt("threads", "Threads for the fast paving (default: one per core).", "N", "0");
    for (const auto* o : {&f1Opt, &f2Opt, &xinfOpt, &xsupOpt, &yinfOpt, &ysupOpt, &epsOpt, &curveOpt, &presetOpt,
                          &boxesOpt, &pngOpt, &svgOpt, &sizeOpt, &texOpt, &algoOpt, &threadsOpt})
        parser.addOption(*o);

    if (!parser.parse(QCoreApplication::arguments())) {
        std::fprintf(stderr, "korrim-cli: %s\n", qPrintable(parser.errorText()));
        return exitRefused;
    }
    if (parser.isSet(QStringLiteral("help"))) parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version"))) parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        std::fprintf(stderr, "korrim-cli: unexpected argument \"%s\" (see --help)\n",
                     qPrintable(parser.positionalArguments().first()));
        return exitRefused;
    }

    const bool csvToStdout = parser.value(boxesOpt) == QStringLiteral("-");
    std::FILE* info = csvToStdout ? stderr : stdout;
    setEngineOutput(info);
    auto refuse = [](const std::string& why) {
        std::fprintf(stderr, "korrim-cli: %s\n", why.c_str());
        return exitRefused;
    };

    Preset preset = presetByName("spiral").value();
    if (parser.isSet(presetOpt)) {
        const auto p = presetByName(parser.value(presetOpt).toStdString());
        if (!p) return refuse("unknown preset \"" + parser.value(presetOpt).toStdString() + "\" (spiral, m or ribbon)");
        preset = *p;
    }
    TestInputs in;
    auto pick = [&parser](const QCommandLineOption& o, const std::string& fallback) {
        return parser.isSet(o) ? parser.value(o).toStdString() : fallback;
    };
    in.f1 = pick(f1Opt, preset.f1);
    in.f2 = pick(f2Opt, preset.f2);
    in.xInf = pick(xinfOpt, preset.xInf);
    in.xSup = pick(xsupOpt, preset.xSup);
    in.yInf = pick(yinfOpt, preset.yInf);
    in.ySup = pick(ysupOpt, preset.ySup);
    in.precision = readNumber(parser.value(epsOpt).toStdString());
    in.mode = parser.isSet(curveOpt) ? TestMode::PlaneCurve : TestMode::PlaneMap;
    in.texDir = parser.value(texOpt).toStdString();
    const QString algo = parser.value(algoOpt);
    if (algo == QStringLiteral("fast"))
        in.algorithm = PavingAlgorithm::Fast;
    else if (algo == QStringLiteral("straightforward"))
        in.algorithm = PavingAlgorithm::Straightforward;
    else
        return refuse("unknown algorithm \"" + algo.toStdString() + "\" (fast or straightforward)");
    bool threadsOk = false;
    const int threads = parser.value(threadsOpt).toInt(&threadsOk);
    if (!threadsOk || threads < 0 || threads > 256) return refuse("--threads takes a number from 0 to 256");
    in.threads = static_cast<unsigned>(threads);
    int width = 497, height = 361;
    if (!parseSize(parser.value(sizeOpt), width, height))
        return refuse("--size takes WIDTHxHEIGHT, each from 1 to 20000 (for example 497x361)");

    TestRun run(in);
    if (!run.prepare()) return refuse(run.refusal());
    for (const std::string& w : run.warnings()) std::fprintf(stderr, "korrim-cli: warning: %s\n", w.c_str());

    // The domain plot, painted through the frame exactly as the window paints
    // its own: wiped white with the domain box, then every box in order.
    const bool wantPng = parser.isSet(pngOpt), wantSvg = parser.isSet(svgOpt);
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
    if (parser.isSet(boxesOpt)) {
        if (!csvToStdout) {
            csvFile = std::make_unique<ReplacingFile>(QFile::encodeName(parser.value(boxesOpt)).toStdString());
            if (!csvFile->open())
                return refuse("cannot write \"" + parser.value(boxesOpt).toStdString() + "\": " +
                              csvFile->errorString());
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
    QString error;
    sink.finish();
    if (csv) {
        if (csvToStdout) {
            csv->writeTo(stdout);
        } else {
            csv->finish();
            if (csv->failed() || !csvFile->commit()) {
                std::fprintf(stderr, "korrim-cli: could not write \"%s\": %s\n",
                             qPrintable(parser.value(boxesOpt)), csvFile->errorString().c_str());
                status = exitOutputFailed;
            }
        }
    }
    // The picture writers live in a module next to this program.
    SavePngFunction savePngIn = nullptr;
    SaveSvgFunction saveSvgIn = nullptr;
    QLibrary writers(QCoreApplication::applicationDirPath() + "/" + plotExportModuleName);
    if (wantPng || wantSvg) {
        savePngIn = reinterpret_cast<SavePngFunction>(writers.resolve("korrim_save_png"));
        saveSvgIn = reinterpret_cast<SaveSvgFunction>(writers.resolve("korrim_save_svg"));
        if (!savePngIn || !saveSvgIn) {
            std::fprintf(stderr, "korrim-cli: cannot load the picture writers: %s\n",
                         qPrintable(writers.errorString()));
            return exitOutputFailed;
        }
    }
    char why[512];
    auto savePng = [&](const Raster& r, const QString& path, QString* err) {
        if (savePngIn(r.data(), r.clientWidth(), r.clientHeight(), path.toLocal8Bit().constData(), why, sizeof why))
            return true;
        *err = QString::fromUtf8(why);
        return false;
    };
    auto saveSvg = [&](const std::vector<RectangleOp>& ops, int w, int h, const QString& path, QString* err) {
        if (saveSvgIn(ops.data(), ops.size(), w, h, path.toLocal8Bit().constData(), why, sizeof why)) return true;
        *err = QString::fromUtf8(why);
        return false;
    };
    if (wantPng && !savePng(*raster, parser.value(pngOpt), &error)) {
        std::fprintf(stderr, "korrim-cli: could not write \"%s\": %s\n", qPrintable(parser.value(pngOpt)),
                     qPrintable(error));
        status = exitOutputFailed;
    }
    if (wantSvg && !saveSvg(recorder->ops(), width, height, parser.value(svgOpt), &error)) {
        std::fprintf(stderr, "korrim-cli: could not write \"%s\": %s\n", qPrintable(parser.value(svgOpt)),
                     qPrintable(error));
        status = exitOutputFailed;
    }
    std::fprintf(info, "%s\n", summaryLine(summary).c_str());
    return status;
}
