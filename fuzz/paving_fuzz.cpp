// libFuzzer target: a tiny paving, straightforward against fast at one and
// two threads (the second with local nodes). The input chooses the mode, the domain and the precision (a
// few levels deep), then holds the two formulas separated by a line break.
//
// Both pavings must end the same way (status and message, the floating-point
// fault set included) and classify the same boxes, bit for bit, in the same
// order.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "expression/expression.h"
#include "injectivity/test_run.h"

namespace {

constexpr const char* bounds[] = {"0", "1", "-1", "0.5", "-2", "3", "1e6", "-1e6", "1e-3", "-0.25", "10", "-10",
                                  "2.5", "1e300", "-1e300", "0.1"};

struct Row {
    BoxClass cls;
    double b[4];
    bool proper[2];
};

class Recorder : public BoxSink {
public:
    void classified(const box& bx, BoxClass cls) override {
        Row r{};
        r.cls = cls;
        r.b[0] = bx.item(1).lower();
        r.b[1] = bx.item(1).upper();
        r.b[2] = bx.item(2).lower();
        r.b[3] = bx.item(2).upper();
        r.proper[0] = bx.item(1).proper;
        r.proper[1] = bx.item(2).proper;
        rows.push_back(r);
        if (rows.size() > 200000) std::abort();  // a precision choice gone wrong
    }
    std::vector<Row> rows;
};

struct Outcome {
    RunSummary summary;
    std::vector<Row> rows;
};

Outcome pave(TestInputs in, PavingAlgorithm algo, unsigned threads) {
    in.algorithm = algo;
    in.threads = threads;
    TestRun run(in);
    Outcome o;
    if (!run.prepare()) {
        o.summary.status = RunStatus::Refused;
        return o;
    }
    Recorder sink;
    o.summary = run.pave(sink);
    o.rows = std::move(sink.rows);
    return o;
}

bool same(const Outcome& a, const Outcome& b) {
    if (a.summary.status != b.summary.status || a.summary.message != b.summary.message) return false;
    if (a.rows.size() != b.rows.size()) return false;
    for (std::size_t i = 0; i < a.rows.size(); ++i)
        if (a.rows[i].cls != b.rows[i].cls || std::memcmp(a.rows[i].b, b.rows[i].b, sizeof a.rows[i].b) != 0 ||
            a.rows[i].proper[0] != b.rows[i].proper[0] || a.rows[i].proper[1] != b.rows[i].proper[1])
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 4) return 0;
    static std::FILE* quiet = std::fopen("/dev/null", "w");
    setEngineOutput(quiet);
    TestInputs in;
    in.mode = data[0] & 1 ? TestMode::PlaneCurve : TestMode::PlaneMap;
    in.arithmetic = data[0] & 2 ? Arithmetic::Nearest : Arithmetic::Rigorous;
    in.xInf = bounds[data[1] & 15];
    in.xSup = bounds[data[1] >> 4];
    in.yInf = bounds[data[2] & 15];
    in.ySup = bounds[data[2] >> 4];
    in.texDir = "/dev/null/none";  // the LaTeX files fail quietly: not what is tested here
    in.memoryBudget = std::size_t{256} << 20;
    const std::string text(reinterpret_cast<const char*>(data) + 4, size - 4);
    const std::size_t cut = text.find('\n');
    if (cut == std::string::npos) return 0;
    in.f1 = text.substr(0, cut);
    in.f2 = text.substr(cut + 1);

    // A precision 1 to 5 halvings of the domain's wider side deep: a few
    // levels, so that most runs take milliseconds. (Six allowed 4,096
    // leaves, where a map like (x, x) makes the straightforward paving
    // search a whole strip for each of them: tens of seconds in the
    // instrumented build. At five, a constant formula still can: the curve
    // (12, x^x) over a domain 1e300 wide took 25 to 38 s.)
    TestRun probe(in);
    if (!probe.prepare()) return 0;
    const box D = probe.domain();
    const double w = std::max(Width(D.item(1)), Width(D.item(2)));
    if (!(w > 0) || !(w < 1e308)) return 0;
    in.precision = w / static_cast<double>(1u << (1 + data[3] % 5));
    if (!(in.precision > 0)) return 0;

    const Outcome reference = pave(in, PavingAlgorithm::Straightforward, 1);
    for (unsigned threads : {1u, 2u}) {
        // Two threads keep the last two levels of proofs in local nodes,
        // which only large pavings use by default.
        in.localNodesFrom = threads == 2 ? 0 : defaultLocalNodesFrom;
        const Outcome fast = pave(in, PavingAlgorithm::Fast, threads);
        if (!same(fast, reference)) {
            std::fprintf(stderr, "paving fuzz: fast (%u threads) differs: \"%s\" vs \"%s\", %zu vs %zu boxes\n",
                         threads, fast.summary.message.c_str(), reference.summary.message.c_str(), fast.rows.size(),
                         reference.rows.size());
            std::abort();
        }
    }
    return 0;
}
