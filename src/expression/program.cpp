#include "expression/program.h"

#include <algorithm>
#include <cmath>

#include <cfenv>
#include <cstring>
#include <limits>
#include <new>
#include <unordered_map>

#include "common/fp_faults.h"
#include "expression/eval_ops.h"
#include "expression/reachable.h"

namespace {

// A node after merging: its operands are ids of merged nodes.
struct Canon {
    char kind;
    bool readsX;
    bool inexact;
    double value;
    std::int32_t left;
    std::int32_t right;
};

struct Key {
    char kind;
    bool readsX;
    std::uint64_t bits;  // constant's bit pattern: 0.0 and -0.0 stay apart
    bool inexact;        // a constant that only stands for its decimal
    std::int32_t left;
    std::int32_t right;
    bool operator==(const Key&) const = default;
};

struct KeyHash {
    std::size_t operator()(const Key& k) const {
        std::uint64_t h = k.bits * 0x9E3779B97F4A7C15ull;
        h ^= (static_cast<std::uint64_t>(static_cast<unsigned char>(k.kind)) << 2 | (k.readsX ? 1u : 0u) |
              (k.inexact ? 2u : 0u)) +
             0x9E3779B97F4A7C15ull + (h << 6) + (h >> 2);
        h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.left)) + 0x9E3779B97F4A7C15ull + (h << 6) +
             (h >> 2);
        h ^= static_cast<std::uint64_t>(static_cast<std::uint32_t>(k.right)) + 0x9E3779B97F4A7C15ull + (h << 6) +
             (h >> 2);
        return static_cast<std::size_t>(h);
    }
};

}  // namespace

EvalProgram::EvalProgram(const std::vector<const std::vector<Node>*>& trees) { build(trees, Reading::Exact); }

EvalProgram EvalProgram::forDecisions(const std::vector<const expression*>& expressions, bool finite) {
    std::vector<const std::vector<Node>*> trees;
    for (const expression* e : expressions) trees.push_back(&e->nodes);
    EvalProgram p;
    p.build(trees, finite ? Reading::FiniteDecisions : Reading::Decisions);
    return p;
}

EvalProgram::EvalProgram(const std::vector<const expression*>& expressions) {
    std::vector<const std::vector<Node>*> trees;
    for (const expression* e : expressions) trees.push_back(&e->nodes);
    build(trees, Reading::Exact);
}

EvalProgram::EvalProgram(std::initializer_list<const expression*> expressions)
    : EvalProgram(std::vector<const expression*>(expressions)) {}

void EvalProgram::build(const std::vector<const std::vector<Node>*>& trees, Reading reading) {
    // 1. Merge the reachable nodes of all trees. Operands are merged before
    //    their users (post-order), so canon ids are in evaluation order.
    std::vector<Canon> canon;
    std::unordered_map<Key, std::int32_t, KeyHash> ids;
    std::vector<std::int32_t> rootIds;
    std::vector<unsigned char> marks;
    std::vector<std::int32_t> idOf;
    for (const std::vector<Node>* tree : trees) {
        const std::vector<Node>& nodes = *tree;
        const int n = static_cast<int>(nodes.size());
        if (n == 0) {
            rootIds.push_back(-1);
            continue;
        }
        marks.assign(n, 0);
        markReachable(nodes, n - 1, marks.data());
        idOf.assign(n, -1);
        for (int k = 0; k < n; ++k) {
            if (!marks[k]) continue;
            const Node& node = nodes[k];
            Key key{node.kind, false, 0, false, -1, -1};
            if (node.kind == 'r') {
                std::memcpy(&key.bits, &node.value, sizeof key.bits);
                key.inexact = node.inexact;
            } else if (node.kind == 'V') {
                key.readsX = evalops::readsX(node);
            } else if (isBinaryKind(node.kind)) {
                key.left = idOf[node.left];
                key.right = idOf[node.right];
            } else if (isUnaryKind(node.kind)) {
                key.left = idOf[node.left];
            }
            const auto [it, inserted] = ids.try_emplace(key, static_cast<std::int32_t>(canon.size()));
            if (inserted) canon.push_back(Canon{key.kind, key.readsX, key.inexact, node.value, key.left, key.right});
            idOf[k] = it->second;
        }
        rootIds.push_back(idOf[n - 1]);
    }

    // 2. Variable-free nodes, and their values computed once, with the faults
    //    they raise kept apart from the caller's flags.
    const std::size_t count = canon.size();
    std::vector<unsigned char> constant(count, 0);
    for (std::size_t c = 0; c < count; ++c) {
        const Canon& node = canon[c];
        if (node.kind == 'V') continue;
        constant[c] = (node.left < 0 || constant[node.left]) && (node.right < 0 || constant[node.right]);
    }
    std::vector<interval> intervalValue(count);
    std::vector<double> pointValue(count, 0.0);
    std::fexcept_t savedFlags;
    std::fegetexceptflag(&savedFlags, FE_ALL_EXCEPT);
    clearFaults();
    for (std::size_t c = 0; c < count; ++c) {
        if (!constant[c]) continue;
        const Canon& node = canon[c];
        interval* slot = &intervalValue[c];
        if (node.kind == 'r')
            new (slot) interval(node.value, node.value);
        else if (isBinaryKind(node.kind))
            new (slot) interval(evalops::intervalBinary(node.kind, intervalValue[node.left], intervalValue[node.right]));
        else if (isUnaryKind(node.kind))
            new (slot) interval(evalops::intervalUnary(node.kind, intervalValue[node.left]));
        else
            new (slot) interval(interval::emptySet());
    }
    intervalFaults_ = raisedFaults();
    clearFaults();
    for (std::size_t c = 0; c < count; ++c) {
        if (!constant[c]) continue;
        const Canon& node = canon[c];
        if (node.kind == 'r')
            pointValue[c] = node.value;
        else if (isBinaryKind(node.kind))
            pointValue[c] = evalops::pointBinary(node.kind, pointValue[node.left], pointValue[node.right]);
        else if (isUnaryKind(node.kind))
            pointValue[c] = evalops::pointUnary(node.kind, pointValue[node.left]);
        else
            pointValue[c] = std::numeric_limits<double>::quiet_NaN();
    }
    pointFaults_ = raisedFaults();
    std::vector<rinterval> rigorousValue(count);
    {
        UpwardRounding upward;
        for (std::size_t c = 0; c < count; ++c) {
            if (!constant[c]) continue;
            const Canon& node = canon[c];
            if (node.kind == 'r')
                rigorousValue[c] = constantEnclosure(node.value, node.inexact);
            else if (isBinaryKind(node.kind))
                rigorousValue[c] = evalops::rigorousBinary(node.kind, rigorousValue[node.left], rigorousValue[node.right]);
            else if (isUnaryKind(node.kind))
                rigorousValue[c] = evalops::rigorousUnary(node.kind, rigorousValue[node.left]);
            else
                rigorousValue[c] = rinterval::emptySet();
        }
    }
    std::fesetexceptflag(&savedFlags, FE_ALL_EXCEPT);

    // 2b. For decisions only (see forDecisions): a product by the constant 1
    //     stands for its other operand; with finite values, a product by a
    //     zero is the constant zero, and a sum or difference with a zero
    //     stands for its other operand. Operands are replaced before their
    //     users look at them.
    if (reading != Reading::Exact) {
        std::vector<std::int32_t> alias(count);
        for (std::size_t c = 0; c < count; ++c) alias[c] = static_cast<std::int32_t>(c);
        // The constant v exactly, in both arithmetics (a zero of either sign
        // for v = 0).
        const auto isConstant = [&](std::int32_t c, double v) {
            if (!constant[c]) return false;
            const interval& a = intervalValue[c];
            const rinterval& r = rigorousValue[c];
            return !a.empty && !a.proper && a.inf == v && !r.empty && r.defined && r.lo == v && r.hi == v;
        };
        const bool finite = reading == Reading::FiniteDecisions;
        for (std::size_t c = 0; c < count; ++c) {
            if (constant[c]) continue;
            Canon& node = canon[c];
            if (node.left >= 0) node.left = alias[node.left];
            if (node.right >= 0) node.right = alias[node.right];
            const std::int32_t l = node.left, r = node.right;
            if (node.kind == '*') {
                if (isConstant(l, 1.0)) {
                    alias[c] = r;
                } else if (isConstant(r, 1.0)) {
                    alias[c] = l;
                } else if (finite && (isConstant(l, 0.0) || isConstant(r, 0.0))) {
                    constant[c] = 1;
                    intervalValue[c] = interval(0.0, 0.0);
                    rigorousValue[c] = rinterval::point(0.0);
                    pointValue[c] = 0.0;
                }
            } else if (finite && node.kind == '+') {
                if (isConstant(l, 0.0))
                    alias[c] = r;
                else if (isConstant(r, 0.0))
                    alias[c] = l;
            } else if (finite && node.kind == '-' && isConstant(r, 0.0)) {
                alias[c] = l;
            }
        }
        for (std::int32_t& r : rootIds)
            if (r >= 0) r = alias[r];
    }
    // Only what the outputs read is computed.
    std::vector<unsigned char> live(count, 0);
    for (const std::int32_t r : rootIds)
        if (r >= 0) live[r] = 1;
    for (std::size_t c = count; c-- > 0;) {
        if (!live[c] || constant[c]) continue;
        if (canon[c].left >= 0) live[canon[c].left] = 1;
        if (canon[c].right >= 0) live[canon[c].right] = 1;
    }

    // 3. Slots: first the constants that an operation or an output reads, then
    //    one per operation.
    std::vector<std::int32_t> slot(count, -1);
    auto constantSlot = [&](std::int32_t c) {
        if (slot[c] < 0) {
            slot[c] = static_cast<std::int32_t>(intervalConstants_.size());
            intervalConstants_.push_back(intervalValue[c]);
            rigorousConstants_.push_back(rigorousValue[c]);
            pointConstants_.push_back(pointValue[c]);
        }
        return slot[c];
    };
    for (std::size_t c = 0; c < count; ++c) {
        if (constant[c] || !live[c]) continue;
        const Canon& node = canon[c];
        if (node.left >= 0 && constant[node.left]) constantSlot(node.left);
        if (node.right >= 0 && constant[node.right]) constantSlot(node.right);
    }
    for (std::int32_t r : rootIds)
        if (r >= 0 && constant[r]) constantSlot(r);
    constantCount_ = intervalConstants_.size();
    for (std::size_t c = 0; c < count; ++c) {
        if (constant[c] || !live[c]) continue;
        const Canon& node = canon[c];
        slot[c] = static_cast<std::int32_t>(constantCount_ + ops_.size());
        Op op{node.kind, node.readsX, node.left >= 0 ? slot[node.left] : -1, node.right >= 0 ? slot[node.right] : -1};
        if (node.kind == 'P' && constant[node.right]) {
            // What intervalPower does with such an exponent, decided once.
            const interval& e = intervalValue[node.right];
            if (!e.proper && e.inf == std::trunc(e.inf) && std::fabs(e.inf) < 2147483648.0) {
                op.wholePower = true;
                op.exponent = static_cast<std::int32_t>(e.inf);
            }
            const rinterval& r = rigorousValue[node.right];
            if (evalops::isWholeExponent(r)) {
                op.rigorousWholePower = true;
                op.rigorousExponent = static_cast<std::int64_t>(r.lo);
            }
        }
        ops_.push_back(op);
    }
    for (std::int32_t r : rootIds) roots_.push_back(r >= 0 ? slot[r] : -1);
    // Sines and cosines of one operand are computed together.
    for (std::size_t i = 0; i < ops_.size(); ++i) {
        Op& a = ops_[i];
        if ((a.kind != 'S' && a.kind != 'C') || a.twinDone || a.twin >= 0) continue;
        const char other = a.kind == 'S' ? 'C' : 'S';
        for (std::size_t j = i + 1; j < ops_.size(); ++j) {
            Op& b = ops_[j];
            if (b.kind == other && b.left == a.left && !b.twinDone) {
                a.twin = static_cast<std::int32_t>(j);
                b.twinDone = true;
                break;
            }
        }
    }
    findPeriodicReads();
}

void EvalProgram::findPeriodicReads() {
    const auto readsVariable = [this](std::int32_t slot) {
        return slot >= static_cast<std::int32_t>(constantCount_) && ops_[slot - constantCount_].kind == 'V';
    };
    for (const std::int32_t r : roots_)
        if (r >= 0 && readsVariable(r)) return;
    for (const Op& op : ops_) {
        const bool reads = readsVariable(op.left) || readsVariable(op.right);
        if (!reads) continue;
        if (op.kind != 'S' && op.kind != 'C') return;
        const PeriodicRead read{op.kind, ops_[op.left - constantCount_].readsX};
        if (std::find(periodicReads_.begin(), periodicReads_.end(), read) == periodicReads_.end())
            periodicReads_.push_back(read);
    }
    if (periodicReads_.empty()) return;
    // Over [0, 16] every sine and cosine spans more than two periods; the
    // evaluations' flags are not the caller's.
    const interval wide(0.0, 16.0);
    if (!wholePeriods(wide, wide) || !rigorousWholePeriods(wide, wide)) return;
    std::fexcept_t savedFlags;
    std::fegetexceptflag(&savedFlags, FE_ALL_EXCEPT);
    periodOutputs_.resize(roots_.size());
    rigorousPeriodOutputs_.resize(roots_.size());
    eval(wide, wide, periodOutputs_.data());
    evalRigorous(wide, wide, rigorousPeriodOutputs_.data());
    std::fesetexceptflag(&savedFlags, FE_ALL_EXCEPT);
    periodic_ = true;
}

bool EvalProgram::rigorousWholePeriods(const interval& X, const interval& Y) const {
    bool x = false, y = false;  // the variables read
    // The crossings are found as the rigorous sine finds them: rounding upward.
    UpwardRounding upward;
    for (const PeriodicRead& r : periodicReads_) (r.readsX ? x : y) = true;
    return (!x || SinCosSpanPeriod(toRigorous(X))) && (!y || SinCosSpanPeriod(toRigorous(Y)));
}

void EvalProgram::eval(const interval& X, const interval& Y, interval* out, interval* scratch) const {
    prepareScratch(scratch);
    evalPrepared(X, Y, out, scratch);
}

void EvalProgram::prepareScratch(interval* scratch) const {
    for (std::size_t k = 0; k < constantCount_; ++k) scratch[k] = intervalConstants_[k];
}

void EvalProgram::evalPrepared(const interval& X, const interval& Y, interval* out, interval* scratch) const {
    interval* result = scratch + constantCount_;
    for (const Op& op : ops_) {
        if (op.kind == 'V')
            new (result) interval(interval::copyOf(op.readsX ? X : Y));
        else if (op.wholePower)
            new (result) interval(Power(scratch[op.left], op.exponent));
        else if (op.right >= 0) {
            const interval& A = scratch[op.left];
            const interval& B = scratch[op.right];
            switch (op.kind) {
            case '+': new (result) interval(A + B); break;
            case '-': new (result) interval(A - B); break;
            case '*': new (result) interval(A * B); break;
            default: new (result) interval(evalops::intervalBinary(op.kind, A, B));
            }
        } else {
            const interval& A = scratch[op.left];
            if (op.twin >= 0) {
                interval& twin = scratch[constantCount_ + static_cast<std::size_t>(op.twin)];
                if (op.kind == 'S')
                    SinCos(A, *result, twin);
                else
                    SinCos(A, twin, *result);
            } else if (!op.twinDone) {
                switch (op.kind) {
                case 'S': new (result) interval(Sin(A)); break;
                case 'C': new (result) interval(Cos(A)); break;
                case 'N': new (result) interval(evalops::negationOf(A)); break;
                default: new (result) interval(evalops::intervalUnary(op.kind, A));
                }
            }
        }
        ++result;
    }
    // Assignment copies the four fields unchanged, as the reference hands
    // its result back.
    for (std::size_t k = 0; k < roots_.size(); ++k) {
        if (roots_[k] >= 0)
            out[k] = scratch[roots_[k]];
        else
            out[k] = interval::emptySet();
    }
}

void EvalProgram::prepareRigorousScratch(rinterval* scratch) const {
    for (std::size_t k = 0; k < constantCount_; ++k) scratch[k] = rigorousConstants_[k];
}

void EvalProgram::evalRigorous(const interval& X, const interval& Y, rinterval* out, rinterval* scratch) const {
    UpwardRounding upward;
    const rinterval x = toRigorous(X), y = toRigorous(Y);
    rinterval* result = scratch + constantCount_;
    for (const Op& op : ops_) {
        if (op.kind == 'V')
            *result = op.readsX ? x : y;
        else if (op.rigorousWholePower)
            *result = Power(scratch[op.left], op.rigorousExponent);
        else if (op.right >= 0) {
            const rinterval& A = scratch[op.left];
            const rinterval& B = scratch[op.right];
            switch (op.kind) {
            case '+': *result = A + B; break;
            case '-': *result = A - B; break;
            case '*': *result = A * B; break;
            default: *result = evalops::rigorousBinary(op.kind, A, B);
            }
        } else {
            const rinterval& A = scratch[op.left];
            switch (op.kind) {
            case 'S': *result = Sin(A); break;
            case 'C': *result = Cos(A); break;
            case 'N': *result = -A; break;
            default: *result = evalops::rigorousUnary(op.kind, A);
            }
        }
        ++result;
    }
    for (std::size_t k = 0; k < roots_.size(); ++k) out[k] = roots_[k] >= 0 ? scratch[roots_[k]] : rinterval::emptySet();
}

void EvalProgram::evalRigorous(const interval& X, const interval& Y, rinterval* out) const {
    thread_local std::vector<rinterval> scratch;
    if (scratch.size() < scratchSize()) scratch.resize(scratchSize());
    prepareRigorousScratch(scratch.data());
    evalRigorous(X, Y, out, scratch.data());
}

bool EvalProgram::total() const {
    for (const std::int32_t r : roots_)
        if (r < 0) return false;
    for (const rinterval& c : rigorousConstants_)
        if (c.empty || !c.defined) return false;
    for (const Op& op : ops_) {
        if (!evalops::isPartialKind(op.kind)) continue;
        // A power by a fixed whole exponent from 0 up is defined everywhere.
        if (op.kind == 'P' && op.rigorousWholePower && op.rigorousExponent >= 0) continue;
        return false;
    }
    return true;
}

bool EvalProgram::readsY() const {
    for (const Op& op : ops_)
        if (op.kind == 'V' && !op.readsX) return true;
    return false;
}

bool EvalProgram::rigorousInclusionMonotone() const {
    // A power by a fixed whole exponent from 1 up: repeated products of
    // bounds, each rounded outward.
    return monotoneOps([](const Op& op, const EvalProgram&) { return op.rigorousWholePower && op.rigorousExponent >= 1; });
}

void EvalProgram::eval(const interval& X, const interval& Y, interval* out) const {
    thread_local std::vector<interval> scratch;
    if (scratch.size() < scratchSize()) scratch.resize(scratchSize());
    eval(X, Y, out, scratch.data());
}

void EvalProgram::evalPoint(double x, double y, double* out, double* scratch) const {
    for (std::size_t k = 0; k < constantCount_; ++k) scratch[k] = pointConstants_[k];
    double* result = scratch + constantCount_;
    for (const Op& op : ops_) {
        if (op.kind == 'V')
            *result = op.readsX ? x : y;
        else if (op.right >= 0)
            *result = evalops::pointBinary(op.kind, scratch[op.left], scratch[op.right]);
        else
            *result = evalops::pointUnary(op.kind, scratch[op.left]);
        ++result;
    }
    for (std::size_t k = 0; k < roots_.size(); ++k)
        out[k] = roots_[k] >= 0 ? scratch[roots_[k]] : std::numeric_limits<double>::quiet_NaN();
}

void EvalProgram::evalPoint(double x, double y, double* out) const {
    thread_local std::vector<double> scratch;
    if (scratch.size() < scratchSize()) scratch.resize(scratchSize());
    evalPoint(x, y, out, scratch.data());
}

namespace {
// A whole exponent from 1 up, fixed: repeated products of bounds.
bool nearestMonotonePower(std::int32_t right, std::size_t constantCount, const std::vector<interval>& constants) {
    if (right < 0 || static_cast<std::size_t>(right) >= constantCount) return false;
    const interval& e = constants[static_cast<std::size_t>(right)];
    return !(e.empty || e.proper || !(e.inf >= 1 && e.inf <= 1e9) || e.inf != std::trunc(e.inf));
}
}  // namespace

bool EvalProgram::inclusionMonotone() const {
    return monotoneOps([](const Op& op, const EvalProgram& p) {
        return nearestMonotonePower(op.right, p.constantCount_, p.intervalConstants_);
    });
}

bool EvalProgram::inclusionMonotoneAwayFromZero() const {
    return monotoneOps(
        [](const Op& op, const EvalProgram& p) {
            return nearestMonotonePower(op.right, p.constantCount_, p.intervalConstants_);
        },
        [](const Op& op, const EvalProgram& p) {
            const auto single = [&p](std::int32_t slot, bool unit) {
                if (slot < 0 || static_cast<std::size_t>(slot) >= p.constantCount_) return false;
                const interval& c = p.intervalConstants_[static_cast<std::size_t>(slot)];
                return !c.empty && !c.proper && (!unit || c.inf == 0 || c.inf == 1 || c.inf == -1);
            };
            // A single-number divisor is always divided the same way:
            // its reciprocal times the dividend, which grows with it.
            return single(op.right, false) || single(op.left, true);
        });
}

bool EvalProgram::monotoneOps(bool (*monotonePower)(const Op&, const EvalProgram&),
                              bool (*monotoneQuotient)(const Op&, const EvalProgram&)) const {
    for (const std::int32_t r : roots_)
        if (r < 0) return false;
    for (const Op& op : ops_) {
        switch (op.kind) {
        case 'V':
        case '+':
        case '-':
        case '*':
        case 'N':
        case '2': break;
        case 'P':
            if (!monotonePower(op, *this)) return false;
            break;
        case '/':
            if (monotoneQuotient == nullptr || !monotoneQuotient(op, *this)) return false;
            break;
        default: return false;
        }
    }
    return true;
}
