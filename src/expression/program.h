// A compiled evaluator for hot loops: several expressions (f1 and f2, or the
// four partial derivatives) turned into one straight list of operations.
//
// At build time the program keeps only the nodes each root reaches, merges
// structurally identical subtrees across all the expressions (same kind, same
// constant bits, same variable binding, same operands) so each is computed
// once, and computes the subtrees without variables once. A call then runs
// the remaining operations in order, without recursion or allocation.
//
// Every result equals, bit for bit (bounds and flags), what evalIntervalNode
// (or evalPointNode) gives for the same expression: each node is computed by
// the same operation on the same operands; only repeated identical work is
// skipped. Floating-point faults raised while computing the variable-free
// subtrees are raised at build time only; constantFaults() keeps them so a
// caller can report them as if each call had raised them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "expression/expression.h"
#include "interval/elementary.h"
#include "interval/interval.h"
#include "interval/rigorous.h"

class EvalProgram {
public:
    EvalProgram() = default;
    explicit EvalProgram(const std::vector<const std::vector<Node>*>& trees);
    explicit EvalProgram(const std::vector<const expression*>& expressions);
    EvalProgram(std::initializer_list<const expression*> expressions);

    // A program for outputs that are only compared with zero (the proof's
    // derivatives). A product by the constant 1 is left out: it gives its
    // other operand exactly and raises nothing. With `finite`, the caller
    // also guarantees that every value computed over the boxes it evaluates
    // is finite and not empty and raises no flag (the fault-free
    // certificate): a product by a zero is then a zero, and a sum or a
    // difference with a zero its other operand. The outputs then equal the
    // exact program's in empty, lower() and upper(), except that a zero
    // bound may carry the other sign, and in the rigorous evaluation in
    // definedness too; point evaluation is not for such programs.
    static EvalProgram forDecisions(const std::vector<const expression*>& expressions, bool finite);

    // One result per expression given, in the order given.
    std::size_t outputCount() const { return roots_.size(); }
    // Operations run per call (the merged, variable-dependent nodes).
    std::size_t operationCount() const { return ops_.size(); }
    // Size of the scratch array that the four-argument eval calls need.
    std::size_t scratchSize() const { return constantCount_ + ops_.size(); }

    // FE_INVALID / FE_DIVBYZERO / FE_OVERFLOW raised while the variable-free
    // subtrees were computed (interval and point evaluation respectively).
    int constantFaults() const { return intervalFaults_; }
    int constantPointFaults() const { return pointFaults_; }

    // out[k] := interval value of expression k over X x Y; an expression
    // without nodes gives the empty interval. `scratch` holds scratchSize()
    // intervals; the three-argument form uses a buffer of the calling thread.
    void eval(const interval& X, const interval& Y, interval* out) const;
    void eval(const interval& X, const interval& Y, interval* out, interval* scratch) const;
    // The same, for a scratch array that prepareScratch() has filled once:
    // eval calls leave the constants' slots as they are.
    void prepareScratch(interval* scratch) const;
    void evalPrepared(const interval& X, const interval& Y, interval* out, interval* scratch) const;

    // Whether the results can only grow when X and Y grow: every operation
    // that depends on the variables is one whose result, rounded to nearest
    // at each bound, can only grow with its operands (+, -, *, negation,
    // squares, and powers by a whole constant from 1 up), and every
    // expression has nodes. The interval of a sub-box is then inside the
    // interval of the box.
    bool inclusionMonotone() const;
    // inclusionMonotone(), also with quotients, for boxes over which no
    // divisor holds 0 (as the fault-free certificate guarantees): a quotient
    // by a variable-free value (its reciprocal times the dividend), or of 0,
    // 1 or -1 by anything (the reciprocal of a single number, times such a
    // dividend, is then the quotient the bounds of a wider divisor give,
    // rounded the same way).
    bool inclusionMonotoneAwayFromZero() const;

    // The rigorous twins (interval/rigorous.h): out[k] := enclosure of
    // expression k over X x Y, with its definedness; no nodes gives the empty
    // set. Each call rounds upward while it runs. The scratch array holds
    // scratchSize() values; prepareRigorousScratch() fills its constants once.
    void prepareRigorousScratch(rinterval* scratch) const;
    void evalRigorous(const interval& X, const interval& Y, rinterval* out, rinterval* scratch) const;
    void evalRigorous(const interval& X, const interval& Y, rinterval* out) const;
    // Whether every expression is defined wherever its variables are: no
    // operation that can meet arguments outside its domain depends on them,
    // and the variable-free values are defined.
    bool total() const;
    // inclusionMonotone() for the rigorous evaluation.
    bool rigorousInclusionMonotone() const;
    // A program that reads x and y only as the arguments of sines and
    // cosines gives fixed outputs over every box on which each of those
    // sines and cosines spans a whole period, since each of them is [-1, 1]
    // there: a caller may then take the outputs computed once. periodic()
    // says whether the program reads its variables only so (and reads
    // them). wholePeriods() says whether every such sine and cosine takes
    // its whole-period branch over X x Y, in the nearest evaluation or, for
    // rigorousWholePeriods(), in the rigorous one; periodOutputs() and
    // rigorousPeriodOutputs() are the outputs over any such box, bit for bit
    // what the evaluations give there.
    bool periodic() const { return periodic_; }
    bool wholePeriods(const interval& X, const interval& Y) const {
        for (const PeriodicRead& r : periodicReads_) {
            // The variable as the operation reads it (see evalPrepared).
            const interval v = interval::copyOf(r.readsX ? X : Y);
            if (!(r.kind == 'S' ? SinSpansPeriod(v) : CosSpansPeriod(v))) return false;
        }
        return true;
    }
    bool rigorousWholePeriods(const interval& X, const interval& Y) const;
    // Whether some sine or cosine of a periodic() program reads x (or y).
    bool periodicReads(bool x) const {
        for (const PeriodicRead& r : periodicReads_)
            if (r.readsX == x) return true;
        return false;
    }
    const std::vector<interval>& periodOutputs() const { return periodOutputs_; }
    const std::vector<rinterval>& rigorousPeriodOutputs() const { return rigorousPeriodOutputs_; }

    // Whether some operation reads Y. When none does, every evaluation over
    // X x Y gives, bit for bit and flag for flag, what it gives over X x Y'.
    bool readsY() const;

    // out[k] := value of expression k at (x, y); no nodes gives a quiet NaN.
    void evalPoint(double x, double y, double* out) const;
    void evalPoint(double x, double y, double* out, double* scratch) const;

private:
    enum class Reading { Exact, Decisions, FiniteDecisions };
    void build(const std::vector<const std::vector<Node>*>& trees, Reading reading);

    // One operation; its result goes to slot constantCount_ + its position.
    struct Op {
        char kind;    // node kind; 'V' reads X or Y
        bool readsX;  // 'V' only
        std::int32_t left;   // operand slots, -1 for none
        std::int32_t right;
        // 'P' by a fixed single whole number: the interval power takes it
        // straight, without testing the exponent on every call.
        bool wholePower = false;
        std::int32_t exponent = 0;
        // The same for the rigorous evaluation, decided on the exponent's
        // enclosure.
        bool rigorousWholePower = false;
        std::int64_t rigorousExponent = 0;
        // A sine and a cosine of one operand: the first of the two ('S' or
        // 'C') computes both in the nearest evaluation (SinCos), its result
        // and its twin's; the twin (`twinDone`) then computes nothing.
        std::int32_t twin = -1;
        bool twinDone = false;
    };

    // Whether every operation is +, -, *, negation, a square, or a power
    // that `monotonePower` accepts, and every expression has nodes.
    bool monotoneOps(bool (*monotonePower)(const Op&, const EvalProgram&),
                     bool (*monotoneQuotient)(const Op&, const EvalProgram&) = nullptr) const;

    // Finds whether the program is periodic() and computes its outputs then.
    void findPeriodicReads();

    std::vector<Op> ops_;
    // Slots 0 .. constantCount_-1 hold the variable-free values that some
    // operation or output reads.
    std::size_t constantCount_ = 0;
    std::vector<interval> intervalConstants_;
    std::vector<rinterval> rigorousConstants_;
    std::vector<double> pointConstants_;
    std::vector<std::int32_t> roots_;  // slot of each output, -1 for no node
    int intervalFaults_ = 0;
    int pointFaults_ = 0;
    // The sines and cosines of a variable, each once: kind 'S' or 'C', and
    // which variable.
    struct PeriodicRead {
        char kind;
        bool readsX;
        bool operator==(const PeriodicRead&) const = default;
    };
    std::vector<PeriodicRead> periodicReads_;
    bool periodic_ = false;
    std::vector<interval> periodOutputs_;
    std::vector<rinterval> rigorousPeriodOutputs_;
};
