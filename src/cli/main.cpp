// korrim-cli: runs one injectivity test from the command line, for batch runs
// and scripts. Writes the classified boxes as CSV, the domain plot as PNG or
// SVG, and a one-line summary.
//
// The tool does not load Qt: a short test takes less time than loading Qt's
// core library does (about 10 ms here). The picture writers, which need Qt,
// live in a module loaded only when a picture is written.
//
// Every output is opened before the run, so that an unwritable path is
// refused before any work, and replaces its target only once the run has
// succeeded. Ctrl-C, SIGTERM and SIGHUP stop the run the same way: the
// temporary files go, and nothing is committed.
#include <dlfcn.h>
#include <fcntl.h>
#include <malloc.h>
#include <sys/stat.h>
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
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "cli/replacing_file.h"
#include "common/big_memory.h"
#include "common/g17.h"
#include "common/memory_budget.h"
#include "common/number_text.h"
#include "injectivity/paint.h"
#include "injectivity/presets.h"
#include "injectivity/test_run.h"
#include "plot/export/plot_export_module.h"
#include "plot/raster.h"
#include "plot/recorder.h"

namespace {

std::atomic<bool> stopRequested{false};
volatile std::sig_atomic_t stopSignal = 0;
// The CSV file failed while the run went on (a full disk, a reader that went
// away): the run stops, since its rows can no longer be written.
std::atomic<bool> outputBroken{false};

extern "C" void onStopSignal(int sig) {
    stopSignal = sig;
    stopRequested.store(true);
}

constexpr int exitOutputFailed = 1;
constexpr int exitRefused = 2;
constexpr int exitFault = 3;
constexpr int exitOutOfMemory = 4;
// A run stopped by a signal exits with 128 + its number: 130 for Ctrl-C.

// Writes v with 17 significant digits (as printf's %.17g). Neighbouring boxes
// share their bounds, so the texts of recent values are kept in a small
// direct-mapped table: formatting is most of the cost of a long CSV. Where
// values hardly recur (a curve's leaves, whose shared bounds the rows copy
// from the row before), the table is mostly left out: a look that misses
// costs more than it saves. Every 16th value still looks, to notice when
// values recur again.
class NumberTexts {
public:
    // Writes the text at `out`, which has room for 32 bytes (the text and
    // what follows it are copied at once), and returns its end.
    char* write(char* out, double v) {
        if (bypass_ && (++sinceLook_ & 15) != 0) return writeG17(out, v);
        std::uint64_t bits;
        std::memcpy(&bits, &v, sizeof bits);
        // Fibonacci hashing: bounds on a dyadic grid differ only in a few
        // high mantissa bits, which a plain shift-and-xor would drop.
        Slot& s = slots_[(bits * 0x9E3779B97F4A7C15ull) >> (64 - slotBits)];
        const bool hit = s.used && s.bits == bits;
        if (!hit) {
            s.length = static_cast<std::uint8_t>(writeG17(s.text, v) - s.text);
            s.bits = bits;
            s.used = true;
        }
        // Over each window of looks: fewer than one in eight hits, and the
        // table is left out for the next window.
        hits_ += hit;
        if (++looks_ == window) {
            bypass_ = hits_ < window / 8;
            looks_ = hits_ = 0;
        }
        // The whole text field at once (a row has room to spare): a copy of
        // fixed size is one instruction pair, a copy of the exact length a call.
        std::memcpy(out, s.text, sizeof s.text);
        return out + s.length;
    }

private:
    static constexpr int slotBits = 12;
    static constexpr std::size_t slotCount = std::size_t{1} << slotBits;
    // All zero is an empty slot.
    struct Slot {
        std::uint64_t bits;
        char text[32];
        std::uint8_t length;
        bool used;
    };
    // Cut from a huge page and zeroed at once: taken page by page, each
    // fresh page would cost a fault, and the hashed slots touch them all.
    struct Free {
        void operator()(Slot* p) const { unmapBig(p, slotCount * sizeof(Slot)); }
    };
    std::unique_ptr<Slot[], Free> slots_{[] {
        auto* p = static_cast<Slot*>(mapBig(slotCount * sizeof(Slot)));
        std::memset(static_cast<void*>(p), 0, slotCount * sizeof(Slot));
        return p;
    }()};
    static constexpr unsigned window = 1024;
    unsigned looks_ = 0, hits_ = 0, sinceLook_ = 0;
    bool bypass_ = false;
};

// The CSV rows, written into 64 KiB blocks of pre-faulted memory (fresh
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
    // Rows formatted elsewhere, as they stand. A file takes a large piece
    // straight from where it was formatted (after what the block holds).
    void write(const char* p, std::size_t n) {
        if (file_ && n >= directBytes) {
            if (blocks_.back().size > 0) flush();
            if (!failed_ && !file_->write(p, n)) fail();
            return;
        }
        while (n > 0) {
            if (blocks_.back().size == blockBytes) flush();
            Block& b = blocks_.back();
            const std::size_t k = std::min(n, blockBytes - b.size);
            std::memcpy(b.data + b.size, p, k);
            b.size += k;
            p += k;
            n -= k;
        }
    }

    bool failed() const { return failed_; }
    // After each batch of rows: a device or a pipe receives them at once, so
    // that whoever reads it sees the rows as they come.
    void batchDone() {
        if (file_ && file_->direct() && blocks_.back().size > 0) flush();
    }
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
    static constexpr std::size_t blockBytes = std::size_t{64} << 10;
    // Pieces from this size on skip the copy into the block.
    static constexpr std::size_t directBytes = std::size_t{4} << 10;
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
        if (!failed_ && !file_->write(b.data, b.size)) fail();
        b.size = 0;  // the one block is reused
    }
    void fail() {
        failed_ = true;
        outputBroken.store(true);
        stopRequested.store(true);
    }

    ReplacingFile* file_;
    std::vector<Block> blocks_;
    bool failed_ = false;
};

// Formats the CSV rows on a thread of its own, batch after batch, and writes
// them in the order the boxes came: the paving hands its boxes over in order
// on one thread, and formatting is most of that hand-over's cost. When the
// batches pile up (the last levels hand over most of the boxes at once), the
// handing thread formats the next waiting batch itself instead of waiting:
// each batch is formatted into its own text, and the texts are written in
// order, by one thread at a time and outside the lock.
// When the system refuses the thread, the rows are formatted on the caller's.
class CsvFormatter {
public:
    explicit CsvFormatter(CsvOutput& out) : out_(out) {
        filling_ = std::make_unique<Batch>(firstBatchRows);
        try {
            thread_ = std::thread([this] { run(); });
        } catch (const std::system_error&) {
            alone_ = true;
        }
    }
    ~CsvFormatter() {
        if (!thread_.joinable()) return;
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
        filling_->rows[filling_->count++] = {{b.item(1).lower(), b.item(1).upper(), b.item(2).lower(), b.item(2).upper()},
                                             cls == BoxClass::Proven};
        if (filling_->count == filling_->capacity) hand();
    }
    void add(const BoxBounds* boxes, std::size_t n, BoxClass cls) {
        const bool proven = cls == BoxClass::Proven;
        for (std::size_t k = 0; k < n; ++k) {
            const BoxBounds& b = boxes[k];
            filling_->rows[filling_->count++] = {{b.lo[0], b.hi[0], b.lo[1], b.hi[1]}, proven};
            if (filling_->count == filling_->capacity) hand();
        }
    }
    // For a run that failed: returns once no thread writes, and no batch is
    // written any more, so that what the output holds is final.
    void settle() {
        if (alone_) return;
        std::unique_lock<std::mutex> l(m_);
        abandoned_ = true;
        idle_.wait(l, [this] { return !writing_; });
    }
    // Returns once every row added so far is in the output; false when the
    // output ran out of memory.
    bool finish() {
        if (filling_->count > 0) hand();
        if (alone_) return !outOfMemory_;
        std::unique_lock<std::mutex> l(m_);
        while (!inFlight_.empty() || writing_)
            if (!help(l, callerTexts_)) idle_.wait(l);
        return !outOfMemory_;
    }

private:
    struct Row {
        double v[4];
        bool proven;
    };
    enum class State { Waiting, Formatting, Formatted };
    // Batches grow from a few hundred rows to 1024: a short run populates
    // little memory it does not use (fresh memory costs about 2 ms per
    // megabyte on some virtual machines, more than formatting a short run).
    static constexpr std::size_t firstBatchRows = 256, batchRows = 1024;
    // Room for one row's text: the label, four numbers of at most 24
    // characters, their separators, and the 32 bytes NumberTexts copies at once.
    static constexpr std::size_t rowRoom = 160;
    // One batch's rows and, once formatted, their text. Both live in blocks
    // populated at once and reused batch after batch: taken page by page, a
    // fresh batch's memory costs more than formatting it.
    struct Batch {
        explicit Batch(std::size_t rows_)
            : capacity(rows_), rowBytes(rows_ * sizeof(Row)), textBytes(rows_ * rowRoom),
              rows(static_cast<Row*>(mapBig(rowBytes))) {
            try {
                text = static_cast<char*>(mapBig(textBytes));
            } catch (...) {
                unmapBig(rows, rowBytes);
                throw;
            }
        }
        ~Batch() {
            unmapBig(rows, rowBytes);
            unmapBig(text, textBytes);
        }
        const std::size_t capacity;  // rows it holds
        const std::size_t rowBytes, textBytes;
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;
        Row* rows;
        std::size_t count = 0;  // rows held
        char* text = nullptr;
        std::size_t textSize = 0;
        State state = State::Waiting;
    };
    // Batches handed over and not yet written; bounds the memory a slow disk
    // can hold up. Few: the handing thread formats the next one itself
    // rather than waiting, so more would only hold more fresh memory (eight
    // batches of 2048 rows cost 3 to 10 ms more on the 1.5-turn circle than
    // two of 1024, against no gain in formatting).
    static constexpr std::size_t maxPending = 2;
    void hand() {
        if (alone_) {
            format(*filling_, callerTexts_);
            write(*filling_);
            filling_->count = 0;
            return;
        }
        std::unique_lock<std::mutex> l(m_);
        inFlight_.push_back(std::move(filling_));
        wake_.notify_one();
        while (inFlight_.size() > maxPending)
            if (!help(l, callerTexts_)) idle_.wait(l);
        if (!spare_.empty()) {
            filling_ = std::move(spare_.back());
            spare_.pop_back();
        } else {
            l.unlock();
            filling_ = std::make_unique<Batch>(nextRows_);
            nextRows_ = std::min(batchRows, 2 * nextRows_);
        }
    }
    Batch* firstWaiting() {
        for (auto& b : inFlight_)
            if (b->state == State::Waiting) return b.get();
        return nullptr;
    }
    // Formats the first waiting batch, the lock released meanwhile, then
    // writes the formatted batches at the front, in order. False when no
    // batch waits. `l` holds the lock on entry and on return. One thread
    // writes at a time (writing_), with the lock released: the other goes
    // on handing over or formatting meanwhile, and a batch it formats
    // while the writer writes is written by the writer.
    bool help(std::unique_lock<std::mutex>& l, NumberTexts& texts) {
        Batch* b = firstWaiting();
        if (b == nullptr) return false;
        b->state = State::Formatting;
        l.unlock();
        format(*b, texts);
        l.lock();
        b->state = State::Formatted;
        if (!writing_) {
            writing_ = true;
            while (!abandoned_ && !inFlight_.empty() && inFlight_.front()->state == State::Formatted) {
                std::unique_ptr<Batch> done = std::move(inFlight_.front());
                inFlight_.pop_front();
                l.unlock();
                write(*done);
                done->count = 0;
                done->state = State::Waiting;
                l.lock();
                spare_.push_back(std::move(done));
            }
            writing_ = false;
        }
        idle_.notify_all();
        return true;
    }
    void run() {
        std::unique_lock<std::mutex> l(m_);
        for (;;) {
            wake_.wait(l, [this] { return quit_ || firstWaiting() != nullptr; });
            if (!help(l, threadTexts_) && quit_) return;
        }
    }

    // The batch's rows as text, into its own buffer. A bound that the row
    // before holds in the same place, or as the other bound of the same
    // component (neighbouring boxes share their bounds), is copied from that
    // row's text without a look at the table.
    void format(Batch& batch, NumberTexts& texts) {
        batch.textSize = 0;
        if (outOfMemory_) return;
        char* p = batch.text;
        std::uint64_t before[4] = {};
        const char* beforeText[4] = {};
        std::size_t beforeLength[4] = {};
        // Rows along x repeat texts of the row before. They are copied from
        // here rather than from the output: reading back text just written
        // (the next row writes over the end of the copy it made) stalls.
        // runX[side] holds the last new upper x bound, written here first;
        // runY the y bounds and the line's end of the run.
        char runX[2][32];
        int side = -1;  // which runX holds the row before's upper x bound; -1: none
        char runY[64];
        bool haveRunY = false;
        for (std::size_t k = 0; k < batch.count; ++k) {
            const Row& r = batch.rows[k];
            // 16 bytes at once, as for the numbers.
            static const char labels[2][16] = {"undetermined,", "proven,"};
            std::memcpy(p, labels[r.proven], 16);
            p += r.proven ? 7 : 13;
            std::uint64_t bits[4];
            std::memcpy(bits, r.v, sizeof bits);
            if (k > 0 && bits[0] == before[1] && bits[2] == before[2] && bits[3] == before[3]) {
                // The box after the row before's along x (a curve's leaves, a
                // run along a row): its lower x bound and its y text come
                // from that row, one number is new.
                char field[32];
                std::memcpy(field, side >= 0 ? runX[side] : beforeText[1], sizeof field);
                std::memcpy(p, field, sizeof field);
                const char* x0 = p;
                p += beforeLength[1];
                *p++ = ',';
                const char* x1 = p;
                side = side == 0 ? 1 : 0;
                const std::size_t length1 = static_cast<std::size_t>(texts.write(runX[side], r.v[1]) - runX[side]);
                std::memcpy(field, runX[side], sizeof field);
                std::memcpy(p, field, sizeof field);
                p += length1;
                *p++ = ',';
                // ylo,yhi and the line's end, at most 50 bytes: all are read
                // before any is written (they may lie within the 64).
                const std::size_t yLength = beforeLength[2] + beforeLength[3] + 2;
                if (!haveRunY) {
                    std::memcpy(runY, beforeText[2], sizeof runY);
                    haveRunY = true;
                }
                std::memcpy(p, runY, sizeof runY);
                beforeText[0] = x0;
                beforeLength[0] = beforeLength[1];
                beforeText[1] = x1;
                beforeLength[1] = length1;
                beforeText[2] = p;
                beforeText[3] = p + beforeLength[2] + 1;
                p += yLength;
                std::memcpy(before, bits, sizeof before);
                continue;
            }
            side = -1;
            haveRunY = false;
            const char* text[4];
            std::size_t length[4];
            for (int c = 0; c < 4; ++c) {
                text[c] = p;
                const int same = k == 0 ? -1 : bits[c] == before[c] ? c : bits[c] == before[c ^ 1] ? (c ^ 1) : -1;
                if (same >= 0) {
                    // 32 bytes at once, as NumberTexts copies. The source may
                    // lie within them: all are read before any is written
                    // (two loads, then two stores; memmove would be a call).
                    char field[32];
                    std::memcpy(field, beforeText[same], sizeof field);
                    std::memcpy(p, field, sizeof field);
                    p += beforeLength[same];
                } else {
                    p = texts.write(p, r.v[c]);
                }
                length[c] = static_cast<std::size_t>(p - text[c]);
                *p++ = c < 3 ? ',' : '\n';
            }
            for (int c = 0; c < 4; ++c) {
                before[c] = bits[c];
                beforeText[c] = text[c];
                beforeLength[c] = length[c];
            }
        }
        batch.textSize = static_cast<std::size_t>(p - batch.text);
    }
    // Writes a formatted batch (its turn has come).
    void write(const Batch& batch) {
        try {
            if (!outOfMemory_) out_.write(batch.text, batch.textSize);
            out_.batchDone();
        } catch (const std::bad_alloc&) {
            outOfMemory_ = true;
        }
    }

    CsvOutput& out_;
    NumberTexts threadTexts_;  // the formatting thread's own
    NumberTexts callerTexts_;  // the handing thread's own
    std::unique_ptr<Batch> filling_;  // the caller's
    std::mutex m_;
    std::condition_variable wake_, idle_;
    std::deque<std::unique_ptr<Batch>> inFlight_;  // handed over, not yet written, in order
    std::vector<std::unique_ptr<Batch>> spare_;
    bool writing_ = false;  // a thread writes batches, the lock released
    bool abandoned_ = false;  // the run failed: nothing more is written
    bool quit_ = false;
    std::atomic<bool> outOfMemory_{false};  // set by either thread, read after finish()
    bool alone_ = false;  // no thread: rows are formatted as they are handed over
    std::size_t nextRows_ = 2 * firstBatchRows;  // the rows of the next new batch
    std::thread thread_;  // started once the rest is built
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
    void classifiedMany(const BoxBounds* boxes, std::size_t n, BoxClass cls) override {
        std::atomic<std::size_t>& count = cls == BoxClass::Proven ? proven : undetermined;
        count.store(count.load(std::memory_order_relaxed) + n, std::memory_order_relaxed);
        if (formatter_) formatter_->add(boxes, n, cls);
        if (canvas_) {
            box b(2);
            for (std::size_t k = 0; k < n; ++k) {
                boxes[k].put(b);
                paintClassified(frame_, b, cls, mode_);
            }
        }
    }
    void levelStarted(std::size_t l, std::size_t c, std::size_t m) override {
        level.store(l, std::memory_order_relaxed);
        candidates.store(c, std::memory_order_relaxed);
        memory.store(m, std::memory_order_relaxed);
        levelKnown.store(true, std::memory_order_relaxed);
    }
    // Returns once every CSV row is in the output; false when they did not
    // fit in memory.
    bool finish() { return !formatter_ || formatter_->finish(); }
    // After a failed run: the CSV output is final once this returns.
    void settle() {
        if (formatter_) formatter_->settle();
    }

    std::atomic<std::size_t> proven{0};
    std::atomic<std::size_t> undetermined{0};
    // The level the paving works on, its candidates and its memory.
    std::atomic<std::size_t> level{0}, candidates{0}, memory{0};
    std::atomic<bool> levelKnown{false};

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
    {"max-memory", "SIZE", "Memory the paving may use, e.g. 2G or 512M (default: a quarter of the machine's)."},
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
// `done` when --help or --version was answered. Options are written in full:
// a shortened name is refused, never guessed.
bool parseArguments(int argc, char** argv, Arguments& args, std::string& error, bool& done) {
    done = false;
    auto find = [](const std::string& name) -> const OptionSpec* {
        for (const OptionSpec& o : optionSpecs)
            if (name == o.name) return &o;
        return nullptr;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            printHelp();
            done = true;
            return true;
        }
        if (arg == "-v" || arg == "--version") {
            std::printf("korrim-cli 0.1\n");
            done = true;
            return true;
        }
        if (arg == "--") {
            if (i + 1 < argc) {
                error = std::string("unexpected argument \"") + argv[i + 1] + "\" (see --help)";
                return false;
            }
            break;
        }
        if (arg.size() < 2 || arg[0] != '-') {
            error = "unexpected argument \"" + arg + "\" (see --help)";
            return false;
        }
        if (arg[1] != '-') {
            error = "Unknown option '" + arg.substr(1) + "'.";
            return false;
        }
        const std::size_t eq = arg.find('=');
        const std::string name = arg.substr(2, eq == std::string::npos ? std::string::npos : eq - 2);
        const OptionSpec* o = find(name);
        if (o == nullptr) {
            error = "Unknown option '" + name + "'.";
            // A shortened name: say which options it could stand for.
            std::string matches;
            for (const OptionSpec& c : optionSpecs)
                if (!name.empty() && std::string(c.name).rfind(name, 0) == 0)
                    matches += std::string(matches.empty() ? "" : ", ") + "--" + c.name;
            for (const char* c : {"help", "version"})
                if (!name.empty() && std::string(c).rfind(name, 0) == 0)
                    matches += std::string(matches.empty() ? "" : ", ") + "--" + c;
            if (!matches.empty()) error += " Options are written in full (" + matches + ").";
            return false;
        }
        if (o->valueName == nullptr) {
            if (eq != std::string::npos) {
                error = "'--" + name + "' takes no value.";
                return false;
            }
            args.values[name] = "";
            continue;
        }
        if (eq != std::string::npos) {
            args.values[name] = arg.substr(eq + 1);
            continue;
        }
        // The value is the next argument, whatever it looks like (--xinf -4),
        // unless it is one of the options: then the value was left out.
        const bool next = i + 1 < argc;
        const std::string value = next ? argv[i + 1] : "";
        const bool isOption = next && value.rfind("--", 0) == 0 &&
                              (find(value.substr(2, value.find('=') == std::string::npos ? std::string::npos
                                                                                          : value.find('=') - 2)) ||
                               value == "--help" || value == "--version");
        if (!next || isOption) {
            error = "Missing value after '" + arg + "'.";
            return false;
        }
        args.values[name] = value;
        ++i;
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

namespace {

// A picture to write: its target, opened before the run.
struct PictureOutput {
    std::string path;
    std::unique_ptr<ReplacingFile> file;
};

// Copies a finished file into `out` (a device or a pipe) with checked writes.
bool copyInto(const std::string& from, ReplacingFile& out, std::string& why) {
    const int fd = ::open(from.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        why = std::string("cannot read the picture back: ") + std::strerror(errno);
        return false;
    }
    char buffer[1 << 16];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            why = std::string("cannot read the picture back: ") + std::strerror(errno);
            ok = false;
            break;
        }
        if (n == 0) break;
        if (!out.write(buffer, static_cast<std::size_t>(n))) {
            why = out.errorString();
            ok = false;
            break;
        }
    }
    ::close(fd);
    return ok;
}

// Writes one picture through its ReplacingFile: the writer module writes a
// file (the temporary one next to the target, or for a device or a pipe one
// of its own in the temporary directory), which must then exist and not be
// empty, and is committed.
template <class Save>
bool writePicture(PictureOutput& out, Save save, std::string& why) {
    std::string file = out.file->tempPath();
    std::string own;
    if (out.file->direct()) {
        const char* dir = std::getenv("TMPDIR");
        std::string name = std::string(dir && *dir ? dir : "/tmp") + "/korrim-picture.XXXXXX";
        const int fd = ::mkstemp(name.data());
        if (fd < 0) {
            why = std::string("cannot create a temporary file: ") + std::strerror(errno);
            return false;
        }
        ::close(fd);
        file = own = name;
    }
    char reason[512] = "";
    bool ok = save(file.c_str(), reason, sizeof reason) != 0;
    if (!ok) why = reason;
    struct stat st;
    if (ok && (::stat(file.c_str(), &st) != 0 || st.st_size == 0)) {
        why = "the picture writer left an empty file";
        ok = false;
    }
    if (ok && out.file->direct()) ok = copyInto(file, *out.file, why);
    if (!own.empty()) ::unlink(own.c_str());
    if (ok && !out.file->commit()) {
        why = out.file->errorString();
        ok = false;
    }
    return ok;
}

int runTool(int argc, char** argv) {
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
    // An output refused before the run, or one that failed after it.
    auto outputFailed = [](const std::string& path, const std::string& why) {
        std::fprintf(stderr, "korrim-cli: cannot write \"%s\": %s\n", path.c_str(), why.c_str());
        return exitOutputFailed;
    };
    auto writeFailed = [](const std::string& path, const std::string& why) {
        std::fprintf(stderr, "korrim-cli: could not write \"%s\": %s\n", path.c_str(), why.c_str());
        return exitOutputFailed;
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
    const std::string epsText = args.value("eps", "0.01");
    if (!readWholeNumber(epsText, in.precision)) return refuse("The precision \"" + epsText + "\" is not a number.");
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
    if (args.isSet("max-memory") && !parseMemorySize(args.value("max-memory"), in.memoryBudget))
        return refuse("--max-memory takes a size such as 2G, 512M or 1.5GiB (a bare number counts bytes)");

    // A signal stops the run; a blocking open or write (a pipe without a
    // reader) gives up on it instead of waiting on.
    struct sigaction stopAction {};
    stopAction.sa_handler = onStopSignal;
    sigemptyset(&stopAction.sa_mask);
    stopAction.sa_flags = 0;  // no SA_RESTART
    for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &stopAction, nullptr);
    // A reader that went away is a write error, reported like any other.
    std::signal(SIGPIPE, SIG_IGN);
    auto stoppedStatus = [] { return 128 + (stopSignal != 0 ? static_cast<int>(stopSignal) : SIGINT); };
    // Stopped while an output was being opened (a pipe waits for a reader).
    auto stoppedBeforeTheRun = [&] {
        std::fprintf(stderr, "korrim-cli: The test was stopped. No boxes or pictures were written.\n");
        return stoppedStatus();
    };

    // Every output is opened before the run: an unwritable path is refused
    // before any work.
    {
        // The LaTeX files' directory, the current one by default.
        const std::string& dir = in.texDir;
        struct stat st;
        if (dir.empty()) return outputFailed(dir, "no directory given for the LaTeX files");
        if (::stat(dir.c_str(), &st) != 0)
            return outputFailed(dir, std::string("cannot write the LaTeX files there: ") + std::strerror(errno));
        if (!S_ISDIR(st.st_mode)) return outputFailed(dir, "cannot write the LaTeX files there: not a directory");
        if (::access(dir.c_str(), W_OK | X_OK) != 0)
            return outputFailed(dir, std::string("cannot write the LaTeX files there: ") + std::strerror(errno));
    }
    std::unique_ptr<ReplacingFile> csvFile;
    if (args.isSet("boxes") && !csvToStdout) {
        csvFile = std::make_unique<ReplacingFile>(args.value("boxes"));
        csvFile->setInterrupt(&stopRequested);
        // A file holding these rows already (the same test run again) is
        // only dated: replacing it costs more than the rest of a short run.
        csvFile->keepIdentical();
        if (!csvFile->open()) {
            if (stopRequested.load()) return stoppedBeforeTheRun();
            return outputFailed(args.value("boxes"), csvFile->errorString());
        }
    }
    PictureOutput png, svg;
    for (auto [name, out] : {std::pair<const char*, PictureOutput*>{"png", &png}, {"svg", &svg}}) {
        if (!args.isSet(name)) continue;
        out->path = args.value(name);
        out->file = std::make_unique<ReplacingFile>(out->path);
        out->file->setInterrupt(&stopRequested);
        if (!out->file->open()) {
            if (stopRequested.load()) return stoppedBeforeTheRun();
            return outputFailed(out->path, out->file->errorString());
        }
    }

    TestRun run(in);
    if (!run.prepare()) {
        if (run.outOfMemory()) {
            std::fprintf(stderr, "korrim-cli: %s\n", run.refusal().c_str());
            return exitOutputFailed;
        }
        return refuse(run.refusal());
    }
    for (const std::string& w : run.warnings()) std::fprintf(stderr, "korrim-cli: %s\n", w.c_str());

    // The domain plot, painted through the frame exactly as the window paints
    // its own: wiped white with the domain box, then every box in order.
    const bool wantPng = png.file != nullptr, wantSvg = svg.file != nullptr;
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

    std::unique_ptr<CsvOutput> csv;
    if (args.isSet("boxes")) csv = std::make_unique<CsvOutput>(csvFile.get());
    CliSink sink(csv.get(), canvas, in.mode, domainFrame);

    std::atomic<bool> finished{false};
    std::thread progress;
    const auto start = std::chrono::steady_clock::now();
    if (isatty(STDERR_FILENO)) {
        try {
            progress = std::thread([&] {
                bool shown = false;
                while (!finished.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(200));
                    if (finished.load()) break;
                    const double t = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
                    if (t < 0.5) continue;
                    std::string levelText;
                    if (sink.levelKnown.load())
                        levelText = "level " + std::to_string(sink.level.load()) + ", " +
                                    std::to_string(sink.candidates.load()) + " candidates, " +
                                    memoryText(sink.memory.load()) + "; ";
                    std::fprintf(stderr, "\r%s%zu proven, %zu undetermined, %.1f s \033[K", levelText.c_str(),
                                 sink.proven.load(), sink.undetermined.load(), t);
                    std::fflush(stderr);
                    shown = true;
                }
                if (shown) std::fprintf(stderr, "\r\033[K");
            });
        } catch (const std::system_error&) {
            // No progress line then.
        }
    }
    struct JoinProgress {
        std::atomic<bool>& finished;
        std::thread& thread;
        ~JoinProgress() {
            finished.store(true);
            if (thread.joinable()) thread.join();
        }
    };
    RunSummary summary;
    {
        JoinProgress join{finished, progress};
        summary = run.pave(sink, &stopRequested);
    }

    // What is said when the run did not succeed: nothing is committed; only
    // what went straight to a device or a pipe cannot be taken back.
    auto nothingCommitted = [&] {
        sink.settle();
        if (csvFile && csvFile->direct() && csvFile->bytesWritten() > 0)
            return std::to_string(csvFile->bytesWritten()) + " bytes of CSV rows had already gone to \"" +
                   args.value("boxes") + "\"; they are incomplete. No picture was written.";
        return std::string("No boxes or pictures were written.");
    };
    if (outputBroken.load() && csvFile) {
        // The stop came from the CSV file, not from a signal.
        sink.settle();
        writeFailed(args.value("boxes"), csvFile->errorString());
        std::fprintf(stderr, "korrim-cli: the test was stopped. %s\n", nothingCommitted().c_str());
        return exitOutputFailed;
    }
    if (summary.status == RunStatus::Completed && stopRequested.load()) {
        summary.status = RunStatus::Stopped;  // stopped after the paving, before the outputs
        summary.message = "The test was stopped.";
    }
    switch (summary.status) {
    case RunStatus::Completed: break;
    case RunStatus::Fault:
        std::fprintf(stderr, "korrim-cli: %s %s\n", summary.message.c_str(), nothingCommitted().c_str());
        return exitFault;
    case RunStatus::Stopped:
        std::fprintf(stderr, "korrim-cli: %s %s\n", summary.message.c_str(), nothingCommitted().c_str());
        return stoppedStatus();
    case RunStatus::OutOfMemory:
        std::fprintf(stderr, "korrim-cli: %s%s %s\n", summary.message.c_str(),
                     in.memoryBudget != 0 ? " Or raise --max-memory." : " Or allow more with --max-memory.",
                     nothingCommitted().c_str());
        return exitOutOfMemory;
    case RunStatus::Refused: return refuse(summary.message);
    }

    int status = run.warnings().empty() ? 0 : exitOutputFailed;
    if (!sink.finish()) {
        std::fprintf(stderr, "korrim-cli: the CSV rows ran out of memory. %s\n", nothingCommitted().c_str());
        return exitOutputFailed;
    }
    if (csv) {
        if (csvToStdout) {
            csv->writeTo(stdout);
            if (std::ferror(stdout)) {
                std::fprintf(stderr, "korrim-cli: cannot write the CSV rows to standard output: %s\n",
                             std::strerror(errno));
                status = exitOutputFailed;
            }
        } else {
            csv->finish();
            if (csv->failed() || !csvFile->commit()) status = writeFailed(args.value("boxes"), csvFile->errorString());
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
        std::string why;
        if (wantPng && !writePicture(
                           png,
                           [&](const char* path, char* reason, std::size_t size) {
                               return savePng(raster->data(), raster->clientWidth(), raster->clientHeight(), path,
                                              reason, size);
                           },
                           why))
            status = writeFailed(png.path, why);
        if (wantSvg && !writePicture(
                           svg,
                           [&](const char* path, char* reason, std::size_t size) {
                               return saveSvg(recorder->ops().data(), recorder->ops().size(), width, height, path,
                                              reason, size);
                           },
                           why))
            status = writeFailed(svg.path, why);
    }
    std::fprintf(info, "%s\n", summaryLine(summary).c_str());
    if (std::fflush(info) != 0 && status == 0) status = exitOutputFailed;
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    // Long runs allocate and free large blocks level after level: keep them in
    // the heap for reuse instead of returning them to the system each time.
    mallopt(M_MMAP_THRESHOLD, 256 << 20);
    mallopt(M_TRIM_THRESHOLD, 512 << 20);
    try {
        return runTool(argc, argv);
    } catch (const std::bad_alloc&) {
        std::fprintf(stderr, "korrim-cli: out of memory. No boxes or pictures were written.\n");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "korrim-cli: %s. No boxes or pictures were written.\n", e.what());
    }
    return exitOutputFailed;
}
