// Micro-benchmarks: interval evaluation per node, paving throughput and
// painting throughput.
#include <benchmark/benchmark.h>

#include <random>

#include "expression/program.h"
#include "injectivity/paint.h"
#include "injectivity/presets.h"
#include "injectivity/test_run.h"
#include "plot/raster.h"

namespace {

const char* const kFormula = "(1-y)*Cos(x)+1/2*x";

// The fixed seed gives every run the same 1024 boxes. The count is a power of two because callers
// wrap their index with & 1023, which keeps 1023 and takes 1024 back to 0, so the count and the
// masks must change together.
std::vector<std::pair<interval, interval>> randomBoxes() {
    std::mt19937_64 rng(7);
    std::uniform_real_distribution<double> u(-1, 4);
    std::vector<std::pair<interval, interval>> v;
    for (int i = 0; i < 1024; ++i) {
        const double a = u(rng), b = u(rng) * 0.02;
        v.push_back({interval(a, a + 0.01), interval(b, b + 0.001)});
    }
    return v;
}

// Counts the visits a plain walk from the root makes, with a stack in place of recursion. The root
// is the last node, so e.nodes must not be empty. A node with two parents counts once for each
// path that reaches it, so the result can differ from e.nodes.size().
void reachableNodes(benchmark::State& state, const expression& e) {
    std::vector<bool> seen(e.nodes.size());
    std::vector<int> stack{static_cast<int>(e.nodes.size()) - 1};
    long n = 0;
    while (!stack.empty()) {
        const int i = stack.back();
        stack.pop_back();
        ++n;
        if (e.nodes[i].left >= 0) stack.push_back(e.nodes[i].left);
        if (e.nodes[i].right >= 0) stack.push_back(e.nodes[i].right);
    }
    state.counters["nodes"] = static_cast<double>(n);
}

void BM_EvalIntervalRecursive(benchmark::State& state) {
    const expression e(kFormula);
    const auto boxes = randomBoxes();
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& b = boxes[k++ & 1023];
        benchmark::DoNotOptimize(evalIntervalNode(e.nodes, static_cast<int>(e.nodes.size()) - 1, b.first, b.second));
    }
    reachableNodes(state, e);
    // Items are the entries of the node table, not the visits counted above, so the rate is in the
    // same unit as the iterative benchmark's.
    state.SetItemsProcessed(state.iterations() * static_cast<long>(e.nodes.size()));
}
BENCHMARK(BM_EvalIntervalRecursive);

void BM_EvalIntervalIterative(benchmark::State& state) {
    const expression e(kFormula);
    const auto boxes = randomBoxes();
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& b = boxes[k++ & 1023];
        benchmark::DoNotOptimize(evalInterval(e, b.first, b.second));
    }
    state.SetItemsProcessed(state.iterations() * static_cast<long>(e.nodes.size()));
}
BENCHMARK(BM_EvalIntervalIterative);

// Compiles four partial derivatives into one program, so that a single eval call fills all of out.
// The counters set the summed tree sizes beside the program's own operation count.
void BM_EvalProgramJacobian(benchmark::State& state) {
    const expression f1(ribbonPreset().f1), f2(ribbonPreset().f2);
    const expression d[4] = {derive(f1, 'x'), derive(f1, 'y'), derive(f2, 'x'), derive(f2, 'y')};
    const EvalProgram p({&d[0], &d[1], &d[2], &d[3]});
    std::vector<interval> scratch(p.scratchSize());
    const auto boxes = randomBoxes();
    interval out[4];
    std::size_t k = 0;
    long nodes = 0;
    for (const auto& e : d) nodes += static_cast<long>(e.nodes.size());
    for (auto _ : state) {
        const auto& b = boxes[k++ & 1023];
        p.eval(b.first, b.second, out, scratch.data());
        benchmark::DoNotOptimize(out);
    }
    state.counters["tree_nodes"] = static_cast<double>(nodes);
    state.counters["operations"] = static_cast<double>(p.operationCount());
    // Counting tree nodes as items, not compiled operations, keeps this rate comparable with those
    // of the two tree evaluators.
    state.SetItemsProcessed(state.iterations() * nodes);
}
BENCHMARK(BM_EvalProgramJacobian);

// The same program in the rigorous arithmetic: outward rounding, with the
// processor's rounding set upward for the call and restored after it.
void BM_EvalProgramJacobianRigorous(benchmark::State& state) {
    const expression f1(ribbonPreset().f1), f2(ribbonPreset().f2);
    const expression d[4] = {derive(f1, 'x'), derive(f1, 'y'), derive(f2, 'x'), derive(f2, 'y')};
    const EvalProgram p({&d[0], &d[1], &d[2], &d[3]});
    std::vector<rinterval> scratch(p.scratchSize());
    // Sizing and preparing the scratch before the loop keeps both out of the measured time.
    p.prepareRigorousScratch(scratch.data());
    const auto boxes = randomBoxes();
    rinterval out[4];
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& b = boxes[k++ & 1023];
        p.evalRigorous(b.first, b.second, out, scratch.data());
        benchmark::DoNotOptimize(out);
    }
    state.counters["operations"] = static_cast<double>(p.operationCount());
}
BENCHMARK(BM_EvalProgramJacobianRigorous);

// The floor of a fast paving: one image per distinct tree node and one
// Jacobian per proof, each through the compiled program the paving uses,
// over boxes of the size of the run's last candidates. Multiplied by the
// counts KORRIM_PAVING_STATS=1 prints, they give the run's floor.
struct Workload {
    const char* name;
    TestInputs inputs;
};
// The inputs are filled by position: both formulas, the x bounds, the y bounds, precision, mode
// and directory, so reordering the fields of TestInputs would change these workloads. Any k other
// than 0 and 1 gets the last one.
Workload workload(int k) {
    const Preset& r = ribbonPreset();
    switch (k) {
    case 0: return {"ribbon", {r.f1, r.f2, r.xInf, r.xSup, r.yInf, r.ySup, 0.0005, TestMode::PlaneMap, "/tmp"}};
    case 1: return {"fold", {"y", "1-1,4*x^2+0,3*y", "-1", "1", "-1", "1", 0.005, TestMode::PlaneMap, "/tmp"}};
    default: return {"sinh/cosh", {"sinh(x)+y", "cosh(y)*x", "-2", "2", "-1", "1", 0.01, TestMode::PlaneMap, "/tmp"}};
    }
}
// Draws each lower corner from [lower, upper - size), so that a box stays inside D up to rounding;
// size must be smaller than both sides of D. The fold workload has precision 0.005, so its boxes
// are 0.01 wide and their corners come from [-1, 0.99).
std::vector<std::pair<interval, interval>> boxesIn(const box& D, double size) {
    std::mt19937_64 rng(11);
    std::uniform_real_distribution<double> ux(D.item(1).lower(), D.item(1).upper() - size);
    std::uniform_real_distribution<double> uy(D.item(2).lower(), D.item(2).upper() - size);
    std::vector<std::pair<interval, interval>> v;
    for (int i = 0; i < 1024; ++i) {
        const double x = ux(rng), y = uy(rng);
        v.push_back({interval(x, x + size), interval(y, y + size)});
    }
    return v;
}
void floorEval(benchmark::State& state, bool jacobian) {
    const Workload w = workload(static_cast<int>(state.range(0)));
    TestRun run(w.inputs);
    // The run must be prepared before functionList and domain() are read. SkipWithError only marks
    // the benchmark and does not leave the function, hence the return.
    if (!run.prepare()) {
        state.SkipWithError("refused");
        return;
    }
    const auto& fl = run.functionList;
    // Entries 2 to 5 go in the order that makes out[0] * out[3] - out[1] * out[2] the determinant
    // formed in the loop. The image program fills only the first two slots of out.
    const EvalProgram p = jacobian ? EvalProgram({&fl[2], &fl[3], &fl[4], &fl[5]}) : EvalProgram({&fl[0], &fl[1]});
    std::vector<interval> scratch(p.scratchSize());
    p.prepareScratch(scratch.data());
    const auto boxes = boxesIn(run.domain(), 2 * w.inputs.precision);
    interval out[4];
    std::size_t k = 0;
    for (auto _ : state) {
        const auto& b = boxes[k++ & 1023];
        p.evalPrepared(b.first, b.second, out, scratch.data());
        if (jacobian) benchmark::DoNotOptimize(out[0] * out[3] - out[1] * out[2]);
        benchmark::DoNotOptimize(out);
    }
    state.SetLabel(w.name);
}
void BM_FloorImage(benchmark::State& state) { floorEval(state, false); }
void BM_FloorJacobian(benchmark::State& state) { floorEval(state, true); }
BENCHMARK(BM_FloorImage)->DenseRange(0, 2);
BENCHMARK(BM_FloorJacobian)->DenseRange(0, 2);

// Counts the boxes and drops them, so that the paving benchmarks do not time storing or painting.
class NullSink : public BoxSink {
public:
    void classified(const box&, BoxClass) override { ++count; }
    std::size_t count = 0;
};

void paving(benchmark::State& state, PavingAlgorithm algo) {
    const Preset& p = ribbonPreset();
    TestInputs in{p.f1, p.f2, p.xInf, p.xSup, p.yInf, p.ySup, 0.002, TestMode::PlaneMap, "/tmp", algo,
                  static_cast<unsigned>(state.range(0))};
    TestRun run(in);
    // After SkipWithError the loop below runs no iteration, so pave is not called on a refused
    // run.
    if (!run.prepare()) state.SkipWithError("refused");
    std::size_t candidates = 0;
    for (auto _ : state) {
        // A new sink starts from zero for each pass over the same prepared run; candidates sums
        // the passes because SetItemsProcessed expects a total.
        NullSink sink;
        run.pave(sink);
        candidates += sink.count;
    }
    state.SetItemsProcessed(static_cast<long>(candidates));
    state.SetLabel("items = classified boxes, ribbon at eps 0.002");
}
void BM_PavingFast(benchmark::State& state) { paving(state, PavingAlgorithm::Fast); }
void BM_PavingStraightforward(benchmark::State& state) { paving(state, PavingAlgorithm::Straightforward); }
BENCHMARK(BM_PavingFast)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PavingStraightforward)->Arg(1)->Unit(benchmark::kMillisecond);

// With 497 pixels for a width of 5 and 361 for a height of 0.1, a box of 0.01 by 0.0005 covers
// about 1 by 1.8 pixels, so this times many tiny boxes, not large fills.
void BM_PaintBoxes(benchmark::State& state) {
    Raster r(497, 361);
    repere f;
    f.paintBox = &r;
    f.xRange = interval(-1, 4);
    f.yRange = interval(0, 0.1);
    std::mt19937_64 rng(3);
    std::uniform_real_distribution<double> ux(-1, 4), uy(0, 0.1);
    std::vector<box> boxes;
    for (int i = 0; i < 4096; ++i) {
        box b(2);
        const double x = ux(rng), y = uy(rng);
        b.item(1) = interval(x, x + 0.01);
        b.item(2) = interval(y, y + 0.0005);
        boxes.push_back(b);
    }
    std::size_t k = 0;
    for (auto _ : state) paintClassified(f, boxes[k++ & 4095], BoxClass::Undetermined, TestMode::PlaneMap);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PaintBoxes);

}  // namespace

BENCHMARK_MAIN();
