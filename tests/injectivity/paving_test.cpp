#include <gtest/gtest.h>

#include <array>
#include <cfenv>
#include <cstring>
#include <map>
#include <mutex>
#include <new>

#include "common/big_memory.h"
#include "injectivity/presets.h"
#include "support.h"

namespace {

struct Workload {
    const char* name;
    TestInputs in;
};

std::vector<Workload> workloads() {
    std::vector<Workload> w;
    const auto preset = [](const Preset& p, double eps, TestMode mode = TestMode::PlaneMap) {
        return inputs(p.f1, p.f2, p.xInf, p.xSup, p.yInf, p.ySup, eps, mode);
    };
    const TestMode curve = TestMode::PlaneCurve;
    w.push_back({"spiral", preset(spiralPreset(), 0.01)});
    w.push_back({"spiral fine", preset(spiralPreset(), 0.004)});
    w.push_back({"m", preset(mPreset(), 0.01)});
    w.push_back({"ribbon", preset(ribbonPreset(), 0.002)});
    w.push_back({"lemniscate curve", inputs("cos(x)/(1+sin(x)^2)", "sin(x)*cos(x)/(1+sin(x)^2)", "-4", "4", "0",
                                            "0.1", 0.05, curve)});
    w.push_back({"spiral curve", inputs("x*cos(3*x)", "x*sin(3*x)", "0", "6", "0", "0.1", 0.05, curve)});
    w.push_back({"fold", inputs("y", "1-1,4*x^2+0,3*y", "-1", "1", "-1", "1", 0.02)});
    w.push_back({"square fold", inputs("x^2", "y", "-1", "1", "0", "1", 0.05)});
    w.push_back({"sinh cosh", inputs("sinh(x)+y", "cosh(y)*x", "-2", "2", "-1", "1", 0.03)});
    w.push_back({"identity", inputs("x", "y", "-1", "1", "-1", "1", 0.01)});
    w.push_back({"diagonal", inputs("x", "x", "0", "1", "0", "1", 0.1)});
    w.push_back({"reversed bounds", inputs("x*cos(y)", "x*sin(y)", "2", "0.5", "3", "-3", 0.05)});
    w.push_back({"equal y bounds", inputs("x", "x*y", "-1", "1", "0.5", "0.5", 0.01)});
    w.push_back({"equal y bounds curve", inputs("x^2", "x^3-x", "-1", "1", "2", "2", 0.01, curve)});
    w.push_back({"shared subtrees", inputs("x/(y+2)+x/(y+2)", "y/(x^2+1)", "-1", "1", "-1", "1", 0.05)});
    w.push_back({"tangent and square", inputs("tan(x)+y", "sqr(y)+atan(x)", "-1", "1", "0", "1", 0.05)});
    w.push_back({"real powers", inputs("(x^2+1)^(1/2)", "y^x", "0.1", "2", "0.5", "2", 0.05)});
    w.push_back({"curve parabola", inputs("x", "x^2", "-1", "1", "0", "1", 0.01, curve)});
    w.push_back({"curve folded", inputs("x^2", "x^2", "-1", "1", "0", "1", 0.05, curve)});
    w.push_back({"tiny domain", inputs("x", "y", "1", "1.0000000000000002", "0", "1e-16", 1e-300)});
    // The cosine's argument reduction rounds differently on a sub-box, so
    // some images stick out of their parents' by a unit in the last place:
    // entries below them are checked against every ancestor, with the
    // skipping of boxes inside the hull on and off.
    w.push_back({"images not nested", inputs("cos(77*x)*y+x/(y-2)", "x*y+y", "-1", "1", "0.5", "1", 0.03)});
    w.push_back({"images not nested, no skipping",
                 inputs("cos(77*x)*y+sqrt(x+2)", "x*y+y", "-1", "1", "0.5", "1", 0.03)});
    // Kinds of map the fast paving was not tuned on. Over whole periods the
    // trigonometric intervals cross a period, so that images stick out of
    // their parents'; division, logarithms and real powers withdraw the
    // certificate that no evaluation faults; the circle run over 1.5 turns
    // and the figure-eight both cover part of themselves again.
    w.push_back({"circle curve 1.5 turns", inputs("cos(x)", "sin(x)", "0", "9.42", "0", "0", 0.02, curve)});
    w.push_back({"figure-eight curve",
                 inputs("sin(x)", "sin(x)*cos(x)", "-0.1", "6.4", "0", "0", 0.002, curve)});
    // Sines and cosines of x and y alone: searches stop once their hull
    // spans whole periods, which fail the proof (or, for the curve, prove it).
    w.push_back({"sines of both variables", inputs("sin(x)+cos(y)", "cos(x)+sin(y)", "-4", "4", "-4", "4", 0.35)});
    w.push_back({"curve proven over whole periods", inputs("2*x+sin(x)", "cos(x)", "0", "20", "0", "0", 0.05, curve)});
    w.push_back({"division", inputs("x/(1+x^2+y^2)", "y/(1+x^2+y^2)", "-1", "1", "-1", "1", 0.1)});
    w.push_back({"complex square", inputs("x^2-y^2", "2*x*y", "-1", "1", "-1", "1", 0.1)});
    w.push_back({"polar full turn", inputs("x*cos(y)", "x*sin(y)", "0.5", "2", "-3.2", "3.2", 0.05)});
    w.push_back({"exp map full turn", inputs("exp(x)*cos(y)", "exp(x)*sin(y)", "-1", "1", "-3.2", "3.2", 0.05)});
    w.push_back({"logarithm", inputs("ln(x)+y", "x*y", "0.1", "2", "-1", "1", 0.07)});
    w.push_back({"real power of a negative base",
                 inputs("x^(1/3)+y", "y^3+x", "-1", "1", "-1", "1", 0.07)});
    // Runs that end on a floating-point fault, at the same candidate.
    w.push_back({"log of zero", inputs("ln(x)", "y", "-1", "1", "0", "1", 0.05)});
    w.push_back({"overflowing power", inputs("(1/x)^9", "y", "-1", "1", "0", "1", 0.05)});
    w.push_back({"sine far away", inputs("sin(1/x)", "y", "-1", "1", "0", "1", 0.05)});
    w.push_back({"cosh overflow", inputs("x", "cosh(y*1000)", "-1", "1", "-0.1", "1", 0.01)});
    w.push_back({"log fault after painting", inputs("x^2+x", "y+0*ln(x)", "-3", "5", "0", "1", 0.05)});
    // The last box of a search faults: the straightforward search evaluates
    // the Jacobian before it looks at the flags again, and reports both.
    w.push_back({"faults of the last box and the Jacobian",
                 inputs("y^x", "x", "-1e6", "1e6", "-1e6", "1e6", 666667)});
    return w;
}

struct Outcome {
    RunSummary summary;
    std::vector<Classified> boxes;
    std::vector<box> boxList;
};

Outcome runWith(TestInputs in, PavingAlgorithm algo, unsigned threads) {
    in.algorithm = algo;
    in.threads = threads;
    TestRun run(in);
    Outcome r;
    if (!run.prepare()) {
        r.summary.status = RunStatus::Refused;
        r.summary.message = run.refusal();
        return r;
    }
    RecordingSink sink;
    r.summary = run.pave(sink);
    r.boxes = std::move(sink.boxes);
    r.boxList = run.boxList;
    return r;
}

// Runs `check` on every workload in both arithmetics, the trace naming them.
template <class Check>
void forEachWorkload(Check check) {
    for (const Workload& workload : workloads())
        for (Arithmetic arithmetic : {Arithmetic::Nearest, Arithmetic::Rigorous}) {
            Workload w = workload;
            w.in.arithmetic = arithmetic;
            SCOPED_TRACE(w.name);
            SCOPED_TRACE(arithmeticName(arithmetic));
            check(w);
        }
}

TEST(Paving, FastPavingEqualsStraightforwardBoxForBox) {
    forEachWorkload([](Workload w) {
        const Outcome ref = runWith(w.in, PavingAlgorithm::Straightforward, 1);
        ASSERT_NE(ref.summary.status, RunStatus::Refused) << ref.summary.message;
        // Also with the last two levels of proofs in local nodes, which
        // only large pavings use by default.
        for (std::size_t localFrom : {defaultLocalNodesFrom, std::size_t{0}})
        for (unsigned threads : {1u, 2u, 3u}) {
            SCOPED_TRACE(threads);
            SCOPED_TRACE(localFrom ? "nodes in the tree" : "local nodes");
            w.in.localNodesFrom = localFrom;
            const Outcome fast = runWith(w.in, PavingAlgorithm::Fast, threads);
            EXPECT_EQ(fast.summary.status, ref.summary.status) << fast.summary.message;
            EXPECT_EQ(fast.summary.message, ref.summary.message);
            EXPECT_EQ(firstDifference(fast.boxes, ref.boxes), -1);
            ASSERT_EQ(fast.boxList.size(), ref.boxList.size());
            for (std::size_t i = 0; i < ref.boxList.size(); ++i)
                EXPECT_EQ(memcmp(&fast.boxList[i].item(1), &ref.boxList[i].item(1), sizeof(double) * 2), 0);
        }
    });
}

// The fast searches skip boxes, start from a candidate's own box and stop
// early: every hull one of them decides on must be the straightforward
// search's hull for the same candidate, bit for bit, and a hull it stopped
// early on must lie inside it. This holds the searches to the hulls
// themselves, where a difference too small to change a verdict shows.
TEST(Paving, FastSearchesKeepTheStraightforwardHulls) {
    using Key = std::array<std::uint64_t, 4>;
    using Bounds = std::array<double, 4>;
    const auto bounds = [](const box& b) {
        return Bounds{b.item(1).lower(), b.item(1).upper(), b.item(2).lower(), b.item(2).upper()};
    };
    const auto key = [&](const box& b) {
        const Bounds v = bounds(b);
        Key k;
        std::memcpy(k.data(), v.data(), sizeof k);
        return k;
    };
    struct Recorder : HullObserver {
        std::mutex m;
        std::vector<std::pair<box, box>> complete, partial;
        void hull(const box& c, const box& H, bool done) override {
            std::lock_guard<std::mutex> l(m);
            (done ? complete : partial).emplace_back(c, H);
        }
    };
    forEachWorkload([&](Workload w) {
        Recorder ref;
        w.in.hulls = &ref;
        // A run that ends on a fault ends before some candidates the fast
        // paving's levels classify at once.
        const bool completed = runWith(w.in, PavingAlgorithm::Straightforward, 1).summary.status == RunStatus::Completed;
        std::map<Key, Bounds> refHull;
        for (const auto& [c, H] : ref.complete) refHull[key(c)] = bounds(H);
        for (unsigned threads : {1u, 2u}) {
            SCOPED_TRACE(threads);
            Recorder fast;
            w.in.hulls = &fast;
            runWith(w.in, PavingAlgorithm::Fast, threads);
            int unknown = 0, different = 0, outside = 0;
            for (const auto& [c, H] : fast.complete) {
                const auto r = refHull.find(key(c));
                if (r == refHull.end()) {
                    ++unknown;
                    continue;
                }
                const Bounds h = bounds(H);
                different += std::memcmp(h.data(), r->second.data(), sizeof h) != 0;
            }
            for (const auto& [c, H] : fast.partial) {
                const auto r = refHull.find(key(c));
                if (r == refHull.end()) {
                    ++unknown;
                    continue;
                }
                const Bounds h = bounds(H), g = r->second;
                outside += !(g[0] <= h[0] && h[1] <= g[1] && g[2] <= h[2] && h[3] <= g[3]);
            }
            if (completed) {
                EXPECT_EQ(unknown, 0);
            }
            EXPECT_EQ(different, 0);
            EXPECT_EQ(outside, 0);
        }
    });
}

TEST(Paving, ClassicCases) {
    // The identity is proven at once: the whole domain in one red box.
    const Outcome id = runWith(inputs("x", "y", "-1", "4", "0", "0.1", 0.01), PavingAlgorithm::Fast, 0);
    ASSERT_EQ(id.boxes.size(), 1u);
    EXPECT_EQ(id.boxes[0].cls, BoxClass::Proven);
    EXPECT_EQ(id.boxList.size(), 1u);

    // A determinant that is exactly zero proves nothing: f = (x, x) ends blue.
    const Outcome diag = runWith(inputs("x", "x", "0", "1", "0", "1", 0.1), PavingAlgorithm::Fast, 0);
    EXPECT_EQ(diag.summary.proven, 0u);
    EXPECT_GT(diag.summary.undetermined, 0u);

    // A fold is never proven, and every box ends at the precision.
    const Outcome fold = runWith(inputs("x^2", "y", "-1", "1", "0", "1", 0.1), PavingAlgorithm::Fast, 0);
    EXPECT_EQ(fold.summary.proven, 0u);
    for (const Classified& c : fold.boxes) EXPECT_LE(std::max(c.b[1] - c.b[0], c.b[3] - c.b[2]), 0.1);

    // A domain no wider than the precision is one blue box.
    const Outcome small = runWith(inputs("x", "y", "0", "0.01", "0", "0.01", 0.01), PavingAlgorithm::Fast, 0);
    ASSERT_EQ(small.boxes.size(), 1u);
    EXPECT_EQ(small.boxes[0].cls, BoxClass::Undetermined);

    // Halves are queued lower half first.
    const Outcome order = runWith(inputs("x^2", "y", "0", "4", "0", "1", 1.5), PavingAlgorithm::Fast, 0);
    ASSERT_GE(order.boxes.size(), 2u);
    EXPECT_EQ(order.boxes[0].b[0], 0.0);
    EXPECT_EQ(order.boxes[0].b[1], 1.0);

    // Curves: x is strictly monotone, so (x, x^2) is one red box; (x^2, x^2)
    // folds and stays blue.
    const Outcome parabola = runWith(inputs("x", "x^2", "-1", "1", "0", "1", 0.01, TestMode::PlaneCurve),
                                 PavingAlgorithm::Fast, 0);
    ASSERT_EQ(parabola.boxes.size(), 1u);
    EXPECT_EQ(parabola.boxes[0].cls, BoxClass::Proven);
    const Outcome folded = runWith(inputs("x^2", "x^2", "-1", "1", "0", "1", 0.05, TestMode::PlaneCurve),
                               PavingAlgorithm::Fast, 0);
    EXPECT_EQ(folded.summary.proven, 0u);
}

// Faults end a run in the nearest arithmetic only; the rigorous one carries
// them as infinite bounds and empty sets, and completes.
TestInputs nearest(TestInputs in) {
    in.arithmetic = Arithmetic::Nearest;
    return in;
}

TEST(Paving, FaultEndsTheRunAndNamesIt) {
    const TestInputs logZero = inputs("ln(x)", "y", "-1", "1", "0", "1", 0.05);
    const TestInputs bigCosh = inputs("cosh(x)", "y", "0", "1000", "0", "1", 0.05);
    const Outcome r = runWith(nearest(logZero), PavingAlgorithm::Fast, 0);
    EXPECT_EQ(r.summary.status, RunStatus::Fault);
    EXPECT_NE(r.summary.message.find("division by zero"), std::string::npos) << r.summary.message;
    const Outcome big = runWith(nearest(bigCosh), PavingAlgorithm::Fast, 0);
    EXPECT_EQ(big.summary.status, RunStatus::Fault);
    EXPECT_NE(big.summary.message.find("overflow"), std::string::npos) << big.summary.message;
    for (const TestInputs& in : {logZero, bigCosh})
        EXPECT_EQ(runWith(in, PavingAlgorithm::Fast, 0).summary.status, RunStatus::Completed);
}

TEST(Paving, AFaultKeepsWhatWasPaintedBefore) {
    for (PavingAlgorithm algo : {PavingAlgorithm::Straightforward, PavingAlgorithm::Fast}) {
        const Outcome r = runWith(nearest(inputs("x^2+x", "y+0*ln(x)", "-3", "5", "0", "1", 0.05)), algo, 2);
        EXPECT_EQ(r.summary.status, RunStatus::Fault);
        EXPECT_GT(r.boxes.size(), 0u);
    }
}

TEST(Paving, RunningOutOfMemoryEndsTheRunCleanly) {
    // Memory that runs out anywhere (here in the sink) ends the run with its
    // own status, after the fast paving's threads have let go of its data.
    struct ThrowingSink : BoxSink {
        int n = 0;
        void classified(const box&, BoxClass) override {
            if (++n == 100) throw std::bad_alloc();
        }
    };
    for (PavingAlgorithm algo : {PavingAlgorithm::Fast, PavingAlgorithm::Straightforward}) {
        TestInputs in = inputs(ribbonPreset().f1, ribbonPreset().f2, "-1", "4", "0", ".1", 0.001);
        in.algorithm = algo;
        in.threads = 2;
        TestRun run(in);
        ASSERT_TRUE(run.prepare());
        ThrowingSink sink;
        const RunSummary s = run.pave(sink);
        EXPECT_EQ(s.status, RunStatus::OutOfMemory);
        EXPECT_NE(s.message.find("ran out of memory at level "), std::string::npos) << s.message;
    }
}

// A level that would pass the memory budget is not started: the run ends
// with a message that says how far it got, and every box classified before
// is one of the unlimited run's, in the same order.
TEST(Paving, TheMemoryBudgetEndsTheRunBeforeALevelThatWouldPassIt) {
    TestInputs in = inputs("x^2", "y", "-1", "1", "-1", "1", 1e-4);
    struct Case {
        PavingAlgorithm algo;
        unsigned threads;
        std::size_t budget;
    };
    for (const Case& c : {Case{PavingAlgorithm::Fast, 1, 24u << 20}, Case{PavingAlgorithm::Fast, 2, 40u << 20},
                          Case{PavingAlgorithm::Straightforward, 1, 256u << 10}}) {
        SCOPED_TRACE(c.budget);
        in.algorithm = c.algo;
        in.threads = c.threads;
        in.memoryBudget = c.budget;
        TestRun run(in);
        ASSERT_TRUE(run.prepare());
        struct LevelSink : RecordingSink {
            std::size_t levels = 0, lastMemory = 0;
            void levelStarted(std::size_t, std::size_t, std::size_t memory) override {
                ++levels;
                lastMemory = memory;
            }
        } sink;
        const RunSummary s = run.pave(sink);
        ASSERT_EQ(s.status, RunStatus::OutOfMemory) << s.message;
        EXPECT_NE(s.message.find("The test stopped before level "), std::string::npos) << s.message;
        EXPECT_NE(s.message.find(" candidates): it would need about "), std::string::npos) << s.message;
        EXPECT_NE(s.message.find("more than its memory budget of "), std::string::npos) << s.message;
        EXPECT_NE(s.message.find("a larger precision"), std::string::npos) << s.message;
        EXPECT_GT(sink.levels, 5u);
        EXPECT_LE(sink.lastMemory, c.budget);
    }
    // What a stopped run classified is the start of the whole run.
    TestInputs ribbon = inputs(ribbonPreset().f1, ribbonPreset().f2, "-1", "4", "0", ".1", 0.0002);
    const Outcome whole = runWith(ribbon, PavingAlgorithm::Fast, 2);
    ribbon.memoryBudget = 24u << 20;
    const Outcome part = runWith(ribbon, PavingAlgorithm::Fast, 2);
    ASSERT_EQ(part.summary.status, RunStatus::OutOfMemory) << part.summary.message;
    ASSERT_LT(part.boxes.size(), whole.boxes.size());
    ASSERT_GT(part.boxes.size(), 0u);
    std::vector<Classified> start(whole.boxes.begin(), whole.boxes.begin() + static_cast<long>(part.boxes.size()));
    EXPECT_EQ(firstDifference(part.boxes, start), -1);
}

// After a run the paving holds no large blocks: a window that keeps running
// tests gives its working memory back in between.
TEST(Paving, WorkingMemoryGoesBackAfterARun) {
    releaseBigCache();
    const std::size_t before = bigBytesHeld();
    const Outcome r = runWith(inputs(ribbonPreset().f1, ribbonPreset().f2, "-1", "4", "0", ".1", 0.0005),
                              PavingAlgorithm::Fast, 2);
    ASSERT_EQ(r.summary.status, RunStatus::Completed);
    EXPECT_EQ(bigBytesHeld(), before);
}

TEST(Paving, StopsPromptly) {
    for (PavingAlgorithm algo : {PavingAlgorithm::Fast, PavingAlgorithm::Straightforward}) {
        TestInputs in = inputs(ribbonPreset().f1, ribbonPreset().f2, "-1", "4", "0", ".1", 1e-6);
        in.algorithm = algo;
        TestRun run(in);
        ASSERT_TRUE(run.prepare());
        std::atomic<bool> stop{false};
        struct StopAfter : BoxSink {
            std::atomic<bool>* stop;
            int n = 0;
            void classified(const box&, BoxClass) override {
                if (++n == 50) stop->store(true);
            }
        } sink;
        sink.stop = &stop;
        const RunSummary s = run.pave(sink, &stop);
        EXPECT_EQ(s.status, RunStatus::Stopped);
        EXPECT_LT(sink.n, 20000);
    }
}

}  // namespace
