// The walks of a search over the bisection tree: depth-first in the
// straightforward order (continueSearch), or, when nothing can fault, in a
// free order that skips what lies inside the hull (continueFree); below a
// node the cache has no room for (searchUncached); and from the nodes the
// parent candidate kept (searchBelow). They call one another and the tree's
// inline functions in their innermost loops, so they are kept together here.
#include "injectivity/fast/search.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "injectivity/fast/tree.h"

namespace fastpaving {

namespace {

// The search below a node that the cache has no room for: the same walk, with
// the boxes computed on the way and dropped afterwards. `lowest`: start lies
// on the path of lower halves from the domain.
bool searchUncached(Shared& s, Worker& w, Search& q, const box& start, bool lowest) {
    auto& st = w.uncachedStack;
    const std::size_t base = st.size();
    st.emplace_back();
    st.back().b = start;
    initNode(s, w, st.back());
    while (st.size() > base) {
        NodeData n = std::move(st.back());
        st.pop_back();
        switch (examine(q, n, *s.task)) {
        case Step::End:
            // Nothing left on this walk's stack: n was reached by lower
            // halves from start.
            if (!q.stopped) endOnFault(q, n.b, lowest && st.size() == base);
            st.resize(base);
            return false;
        case Step::Drop: break;
        case Step::Keep:
            keep(q, n.b);
            q.keptValid = false;
            break;
        case Step::Split: {
            st.emplace_back();
            st.emplace_back();
            NodeData& L = st[st.size() - 2];
            NodeData& R = st[st.size() - 1];
            Bisect(n.b, L.b, R.b);
            initNode(s, w, L);
            initNode(s, w, R);
            break;
        }
        }
    }
    return true;
}

// After a keep (or with the seed alone): whether the search may end here,
// its verdict fixed whatever it would still keep. See Shared::periodStop and
// Shared::stopEarly.
bool endsHere(const Shared& s, Worker& w, Search& q) {
    if (q.periodStop) {
        if (!spansPeriods(s, q)) return false;
        q.periodDecided = true;
    } else {
        if (!q.monotoneStop || ++q.keepCount < q.nextCheck) return false;
        q.nextCheck *= 2;
        if (!hullFailsProof(s, w, q)) return false;
        q.failedEarly = true;
    }
    ++w.stats.earlyStops;
    return true;
}

// A free search ends early: what is left on its stack is handed on
// unexamined, as the boxes inside the hull are.
void endWalk(Shared& s, Worker& w, Search& q) {
    auto& st = w.stack;
    if (q.keptNodes)
        for (TreeNode* n : st) q.keptNodes->push(s.space.id(n));
    st.clear();
}

// The search when no evaluation can fault and the order of a search is free:
// the nodes on the stack, and everything below them that the depth-first
// walk would visit, with the boxes inside the hull found so far handed on
// unexamined. Its hull is kept as bounds (hullLo, hullHi).
bool continueFree(Shared& s, Worker& w, Search& q) {
    const interval* t = q.target;
    auto& st = w.stack;
    if (t[0].empty || t[1].empty) {  // nothing meets an empty target
        st.clear();
        return true;
    }
    if (q.periodStop && endsHere(s, w, q)) {
        endWalk(s, w, q);
        return true;
    }
    const bool far = farFirst(q);
    const double tlo0 = t[0].lower(), thi0 = t[0].upper(), tlo1 = t[1].lower(), thi1 = t[1].upper();
    const PavingTask& task = *s.task;
    while (!st.empty()) {
        TreeNode* n = st.back();
        st.pop_back();
        // The node after this one is asked for now, so that it arrives while
        // this one is examined.
        if (!st.empty()) {
            __builtin_prefetch(st.back());
            __builtin_prefetch(reinterpret_cast<const char*>(st.back()) + 64);
        }
        const double lo0 = n->inf[0], lo1 = n->inf[1], hi0 = n->upper(0), hi1 = n->upper(1);
        if ((lo0 >= q.hullLo[0]) & (hi0 <= q.hullHi[0]) & (lo1 >= q.hullLo[1]) & (hi1 <= q.hullHi[1])) {
            // Inside the hull: left for the halves' searches, which may need
            // what lies below.
            if (q.keptNodes) q.keptNodes->push(s.space.id(n));
            ++w.stats.pruned;
            continue;
        }
        if ((++q.pops & 255) == 0 && stopRequested(task)) {
            q.stopped = true;
            return false;
        }
        if (n->anyFault()) [[unlikely]] {
            // A width or midpoint fault the certificate does not cover: the
            // run ends on it with the flags the straightforward search sees.
            int faults;
            q.faultStep = straightforwardStep(n->load(), t, q.w, faults);
            if (faults) {
                q.faults = faults;
                return false;
            }
        }
        if (n->imageEmpty() | (thi0 < n->lo[0]) | (n->hi[0] < tlo0) | (thi1 < n->lo[1]) | (n->hi[1] < tlo1)) {
            ++w.stats.drops;
            continue;
        }
        if (n->halvable() && n->maxWidth() > q.w) {
            ++w.stats.splits;
            TreeNode* c = children(s, w, n, false);
            if (c == nullptr) {
                box L, R;
                Bisect(n->toBox(), L, R);
                if (!searchUncached(s, w, q, R, false) || !searchUncached(s, w, q, L, false)) return false;
                continue;
            }
            __builtin_prefetch(c, 0, 3);
            __builtin_prefetch(reinterpret_cast<const char*>(c) + 64, 0, 3);
            __builtin_prefetch(reinterpret_cast<const char*>(c) + 128, 0, 3);
            // The half farther from the seed goes first (on top), the upper
            // one otherwise.
            const int first = far ? fartherHalf(q, *n) : 1;
            st.push_back(&c[1 - first]);
            st.push_back(&c[first]);
            continue;
        }
        widenHull(q, lo0, hi0, lo1, hi1);
        if (q.keptNodes) q.keptNodes->push(s.space.id(n));
        ++w.stats.keeps;
        if ((q.periodStop | q.monotoneStop) && endsHere(s, w, q)) {
            endWalk(s, w, q);
            return true;
        }
    }
    return true;
}

bool continueSearch(Shared& s, Worker& w, Search& q) {
    auto& st = w.stack;
    while (!st.empty()) {
        TreeNode* n = st.back();
        st.pop_back();
        if (s.prune && q.haveHull && insideHull(*n, q)) {
            // Left for the halves' searches, which may need what lies below.
            if (q.keptNodes) q.keptNodes->push(s.space.id(n));
            ++w.stats.pruned;
            continue;
        }
        const Step step = n->anyFault() ? examine(q, n->load(), *s.task) : examineHot(q, *n, *s.task);
        switch (step) {
        case Step::End:
            if (!q.stopped) endOnFault(q, *n, onLowestPath(s, n));
            return false;
        case Step::Drop: ++w.stats.drops; break;
        case Step::Keep:
            keep(q, *n);
            if (q.keptNodes) q.keptNodes->push(s.space.id(n));
            ++w.stats.keeps;
            break;
        case Step::Split: {
            ++w.stats.splits;
            TreeNode* c = children(s, w, n, false);
            if (c == nullptr) {
                // Its whole subtree comes next in depth-first order anyway.
                // The upper half was pushed last, so it is examined first.
                box L, R;
                Bisect(n->toBox(), L, R);
                if (!searchUncached(s, w, q, R, false)) return false;
                if (!searchUncached(s, w, q, L, onLowestPath(s, n))) return false;
                break;
            }
            __builtin_prefetch(c, 0, 3);
            __builtin_prefetch(reinterpret_cast<const char*>(c) + 128, 0, 3);
            st.push_back(&c[0]);
            st.push_back(&c[1]);
            break;
        }
        }
    }
    return true;
}

}  // namespace

bool searchCached(Shared& s, Worker& w, Search& q, TreeNode* root) {
    auto& st = w.stack;
    st.clear();
    st.push_back(root);
    return s.prune ? continueFree(s, w, q) : continueSearch(s, w, q);
}

// Whether the proof fails over the hull a search has found so far. When the
// derivatives' intervals can only grow with the box, it then fails over every
// larger hull as well.
bool hullFailsProof(const Shared& s, Worker& w, const Search& q) {
    if (!q.haveHull) return false;
    const interval H[2] = {interval(q.hullLo[0], q.hullHi[0]), interval(q.hullLo[1], q.hullHi[1])};
    int faults;
    const bool proven = decide(s, w, H, faults);
    return !proven && !faults;
}

namespace {

// Sorts entries by their distances, computed once each, the nearest first.
template <class V>
void sortByDistance(V& order) {
    std::sort(order.begin(), order.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
}

// A box of a curve at the candidates' own depth, which the searches in
// `mask` split because its width exceeds their candidates' by a rounding (the
// widths at one depth differ so): its halves are measured here and examined
// at once, the one farther from the seeds first (`far`), without making tree
// nodes. They lie below every candidate, and no other search comes back to
// them (on a map, the second preimages of neighbouring candidates share such
// boxes, and their halves are kept in the tree). False, having done nothing,
// where this does not apply. Updates `done` as the searches end.
bool finalHalves(Shared& s, Worker& w, Search q[2], unsigned mask, const TreeNode& n, const Search& both, bool far,
                 unsigned& done) {
    if (s.task->mode != TestMode::PlaneCurve) return false;
    // Images that fault (a constant that does) go the usual way.
    if (!s.rigorous && s.image.constantFaults()) return false;
    for (int i = 0; i < 2; ++i)
        if ((mask >> i & 1) && !(n.maxWidth() < 1.5 * q[i].w)) return false;
    const Bounds b = n.bounds();
    const Bounds half[2] = {b.half(0), b.half(1)};
    for (int i = 0; i < 2; ++i)
        if ((mask >> i & 1) && (maxWidth(half[0]) > q[i].w || maxWidth(half[1]) > q[i].w)) return false;
    const int first = far ? fartherHalf(both, n) : 1;
    for (int k = 0; k < 2; ++k) {
        const Bounds& h = half[k == 0 ? first : 1 - first];
        const double lo0 = h.inf0, hi0 = h.upper(0), lo1 = h.inf1, hi1 = h.upper(1);
        // The searches that reach it and do not hold it in their hulls.
        unsigned reach = 0;
        for (int i = 0; i < 2; ++i) {
            if (!((mask & ~done) >> i & 1)) continue;
            const Search& r = q[i];
            if ((lo0 >= r.hullLo[0]) & (hi0 <= r.hullHi[0]) & (lo1 >= r.hullLo[1]) & (hi1 <= r.hullHi[1]))
                ++w.stats.pruned;
            else
                reach |= 1u << i;
        }
        if (reach == 0) continue;
        interval img[2];
        int faults;
        evalImage(s, w, h.component(0), h.component(1), img, faults);
        for (int i = 0; i < 2; ++i) {
            if (!(reach >> i & 1)) continue;
            Search& r = q[i];
            ++r.pops;
            if (!meets(img, r.target)) {
                ++w.stats.drops;
                continue;
            }
            widenHull(r, lo0, hi0, lo1, hi1);
            ++w.stats.keeps;
            if ((r.periodStop | r.monotoneStop) && endsHere(s, w, r)) done |= 1u << i;
        }
    }
    return true;
}

}  // namespace

// Two free searches in one walk. A free search's hull does not depend on the
// order in which it meets its boxes, nor on when it skips those inside its
// hull so far (no box inside the hull can widen it), so each search may
// examine its boxes in the order of the joint walk: every node goes once
// through both searches that still reach it, and is split when either needs
// its halves. Siblings' searches meet mostly the same nodes, which are then
// read once.
bool searchBelowPair(Shared& s, Worker& w, Search q[2], const std::uint32_t* parentKept, std::size_t count,
                     const TreeNode* root) {
    const interval* t[2] = {q[0].target, q[1].target};
    unsigned active = 0;  // the searches whose target is not empty
    for (int i = 0; i < 2; ++i)
        if (!t[i][0].empty && !t[i][1].empty) active |= 1u << i;
    double tlo[2][2], thi[2][2];
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            tlo[i][j] = t[i][j].lower();
            thi[i][j] = t[i][j].upper();
        }
    // Searches that may stop early: each ends on its own (`done`), and the
    // entries farthest from the two seeds go first.
    unsigned done = 0;
    for (int i = 0; i < 2; ++i)
        if ((active >> i & 1) && q[i].periodStop && endsHere(s, w, q[i])) done |= 1u << i;
    if (done == active) return true;
    Search both;  // the seeds' hull, for the order
    both.periodStop = q[0].periodStop;
    both.monotoneStop = q[0].monotoneStop;
    for (int j = 0; j < 2; ++j) {
        both.seedLo[j] = std::min(q[0].seedLo[j], q[1].seedLo[j]);
        both.seedHi[j] = std::max(q[0].seedHi[j], q[1].seedHi[j]);
    }
    const bool far = farFirst(q[0]) && farFirst(q[1]);
    // Which searches an entry reaches (bit i: search i).
    auto reaches = [&](const TreeNode* a) {
        unsigned mask = 0;
        for (int i = 0; i < 2; ++i) {
            if (!(active >> i & 1)) continue;
            bool pass;
            if (a->nested())
                pass = !a->imageEmpty() & !(thi[i][0] < a->lo[0]) & !(a->hi[0] < tlo[i][0]) & !(thi[i][1] < a->lo[1]) &
                       !(a->hi[1] < tlo[i][1]);
            else
                pass = a == root || entryPasses(s, *a, t[i], w.stats);
            mask |= static_cast<unsigned>(pass) << i;
        }
        w.stats.entries += 2;
        w.stats.rejected += 2 - (mask & 1) - (mask >> 1);
        return mask;
    };
    auto& st = w.pairStack;
    st.clear();
    // Walks the stack until it is empty. 1: both searches are done (or
    // stopped); 0: the stack is empty; -1: the walk cannot stand for the
    // two searches.
    const PavingTask& task = *s.task;
    auto walk = [&]() -> int {
        while (!st.empty()) {
            const auto [n, reach] = st.back();
            st.pop_back();
            const unsigned mask = reach & ~done;
            if (mask == 0) continue;
            if (!st.empty()) {
                __builtin_prefetch(st.back().first);
                __builtin_prefetch(reinterpret_cast<const char*>(st.back().first) + 64);
            }
            const double lo0 = n->inf[0], lo1 = n->inf[1], hi0 = n->upper(0), hi1 = n->upper(1);
            unsigned split = 0;
            for (int i = 0; i < 2; ++i) {
                if (!(mask >> i & 1)) continue;
                Search& r = q[i];
                if ((lo0 >= r.hullLo[0]) & (hi0 <= r.hullHi[0]) & (lo1 >= r.hullLo[1]) & (hi1 <= r.hullHi[1])) {
                    ++w.stats.pruned;
                    continue;
                }
                if ((++r.pops & 255) == 0 && stopRequested(task)) {
                    q[0].stopped = q[1].stopped = true;
                    return 1;
                }
                if (n->anyFault()) return -1;
                if (n->imageEmpty() | (thi[i][0] < n->lo[0]) | (n->hi[0] < tlo[i][0]) | (thi[i][1] < n->lo[1]) |
                    (n->hi[1] < tlo[i][1])) {
                    ++w.stats.drops;
                    continue;
                }
                if (n->halvable() && n->maxWidth() > r.w) {
                    split |= 1u << i;
                    continue;
                }
                widenHull(r, lo0, hi0, lo1, hi1);
                ++w.stats.keeps;
                if ((r.periodStop | r.monotoneStop) && endsHere(s, w, r)) {
                    done |= 1u << i;
                    if (done == active) return 1;
                }
            }
            split &= ~done;
            if (split) {
                ++w.stats.splits;
                if (n->state.load(std::memory_order_acquire) == unexpanded &&
                    finalHalves(s, w, q, split, *n, both, far, done)) {
                    if (done == active) return 1;
                    continue;
                }
                TreeNode* c = children(s, w, n, false);
                if (c == nullptr) return -1;
                __builtin_prefetch(c, 0, 3);
                __builtin_prefetch(reinterpret_cast<const char*>(c) + 64, 0, 3);
                __builtin_prefetch(reinterpret_cast<const char*>(c) + 128, 0, 3);
                // The half farther from the seeds goes first (on top), the
                // upper one otherwise.
                const int first = far ? fartherHalf(both, *n) : 1;
                st.emplace_back(&c[1 - first], split);
                st.emplace_back(&c[first], split);
            }
        }
        return 0;
    };
    if (far) {
        // In the free order, the entries are walked one by one, the
        // farthest from the seeds first: most pairs of searches end in the
        // first that reaches them, and the other entries are never read.
        auto& order = w.byDistance;
        order.clear();
        for (std::size_t k = 0; k < count; ++k) {
            TreeNode* a = s.space.node(parentKept[k]);
            order.emplace_back(seedDistance(s, both, *a), a);
        }
        for (std::size_t left = order.size(); left > 0; --left) {
            std::size_t best = 0;
            for (std::size_t k = 1; k < left; ++k)
                if (order[k].first > order[best].first) best = k;
            TreeNode* a = order[best].second;
            order[best] = order[left - 1];
            if (const unsigned mask = reaches(a)) {
                st.emplace_back(a, mask);
                const int r = walk();
                if (r != 0) return r > 0;
            }
        }
        return true;
    }
    // Otherwise in the parent's order, its first entry on top.
    for (std::size_t j = 0; j < count; ++j) {
        TreeNode* a = s.space.node(parentKept[count - 1 - j]);
        if (const unsigned mask = reaches(a)) st.emplace_back(a, mask);
    }
    return walk() >= 0;
}

// The search for a target T' that lies inside the target T of the parent
// candidate, whose search kept `parentKept` at the parent's width. Every box
// the search for T' visits above the parent's width meets T, so the search
// for T visited it too, and split it or kept it: the search for T' is the
// search below each box kept for T whose strict ancestors all meet T', in the
// same depth-first order. Those ancestors' faults were checked by the
// parent's search already.
bool searchBelow(Shared& s, Worker& w, Search& q, const std::uint32_t* parentKept, std::size_t count,
                 const TreeNode* root) {
    auto& st = w.stack;
    auto& passing = w.passing;
    passing.clear();
    const interval* t = q.target;
    if (t[0].empty || t[1].empty) return true;  // nothing meets an empty target
    const double tlo0 = t[0].lower(), thi0 = t[0].upper(), tlo1 = t[1].lower(), thi1 = t[1].upper();
    // The entries are scattered over the tree: ask for them a few ahead.
    constexpr std::size_t ahead = 16;
    auto prefetch = [&](std::size_t k) {
        const char* a = reinterpret_cast<const char*>(s.space.node(parentKept[k]));
        __builtin_prefetch(a);
        __builtin_prefetch(a + 64);
    };
    // A search that may stop early walks the entry farthest from its seed
    // among those that reach it first, alone: most such searches end there,
    // and the other entries that reach it are then handed on unexamined
    // (whoever walks them checks them against its own target again). The
    // farthest entry of all often misses the target (the parent's second
    // preimage lies elsewhere for the other half): walking it would decide
    // nothing. An entry that misses this target misses every target inside
    // it, so it is not handed on.
    if (s.prune && farFirst(q) && count > 1) {
        std::size_t walked = count;
        double farthest = -1;
        passing.resize(count);
        std::size_t passed = 0;
        for (std::size_t k = 0; k < count; ++k) {
            TreeNode* a = s.space.node(parentKept[k]);
            if (!(a->nested() ? meets(*a, t) : a == root || entryPasses(s, *a, t, w.stats))) continue;
            passing[passed++] = a;
            const double d = seedDistance(s, q, *a);
            if (d > farthest) {
                farthest = d;
                walked = passed - 1;
            }
        }
        w.stats.entries += count;
        w.stats.rejected += count - passed;
        if (walked == count) return true;  // nothing reaches the target
        st.assign(1, passing[walked]);
        if (!continueFree(s, w, q)) return false;
        if (q.periodDecided || q.failedEarly) {
            if (q.keptNodes)
                for (std::size_t k = 0; k < passed; ++k)
                    if (k != walked) q.keptNodes->push(s.space.id(passing[k]));
            return true;
        }
        // The rest, farthest first, in one walk.
        passing[walked] = passing[passed - 1];
        passing.resize(passed - 1);
        if (passing.size() > 1) {
            auto& order = w.byDistance;
            order.clear();
            for (TreeNode* a : passing) order.emplace_back(-seedDistance(s, q, *a), a);
            sortByDistance(order);
            for (std::size_t k = 0; k < order.size(); ++k) passing[k] = order[k].second;
        }
        st.assign(passing.rbegin(), passing.rend());
        return continueFree(s, w, q);
    }
    for (std::size_t k = 0; k < std::min(ahead, count); ++k) prefetch(k);
    // Under pruning the order is free (no fault can occur): the entries that
    // reach furthest in each direction go first, so that the hull grows early
    // and more of the rest lies inside it and is skipped. They are found
    // while the entries are read.
    std::size_t ext[4] = {0, 0, 0, 0};
    double extValue[4] = {HUGE_VAL, -HUGE_VAL, HUGE_VAL, -HUGE_VAL};
    passing.resize(count);
    std::size_t passed = 0;
    for (std::size_t k = 0; k < count; ++k) {
        if (k + ahead < count) prefetch(k + ahead);
        TreeNode* a = s.space.node(parentKept[k]);
        bool pass;
        if (a->nested()) [[likely]]
            pass = !a->imageEmpty() & !(thi0 < a->lo[0]) & !(a->hi[0] < tlo0) & !(thi1 < a->lo[1]) &
                   !(a->hi[1] < tlo1);
        else
            pass = a == root || entryPasses(s, *a, t, w.stats);
        passing[passed] = a;
        // An entry the search will split goes to its halves next: ask for
        // them now. Another worker may be expanding it: its halves' number
        // is read only after the state says so (acquire, against the
        // release that publishes them).
        if (pass) {
            const std::uint8_t state = a->state.load(std::memory_order_acquire);
            if (state == expanded) {
                const char* c = reinterpret_cast<const char*>(s.space.node(a->children));
                __builtin_prefetch(c);
                __builtin_prefetch(c + 64);
                __builtin_prefetch(c + 128);
            } else if (state == localParent && w.useLocal) {
                w.local.prefetch(*a);
            }
        }
        const double v[4] = {a->inf[0], a->sup[0], a->inf[1], a->sup[1]};
        for (int i = 0; i < 4; ++i) {
            const bool further = pass & ((i & 1) ? v[i] > extValue[i] : v[i] < extValue[i]);
            extValue[i] = further ? v[i] : extValue[i];
            ext[i] = further ? passed : ext[i];
        }
        passed += pass;
    }
    passing.resize(passed);
    w.stats.entries += count;
    w.stats.rejected += count - passed;
    std::size_t front = 0;  // the distinct extremes, moved to the front
    if (s.prune && passing.size() > 1) {
        for (int i = 0; i < 4; ++i) {
            const std::size_t e = ext[i];
            if (e < front) continue;  // already moved to the front
            std::swap(passing[front], passing[e]);
            for (int j = i + 1; j < 4; ++j) {
                if (ext[j] == e)
                    ext[j] = front;
                else if (ext[j] == front)
                    ext[j] = e;
            }
            ++front;
        }
    }
    if (s.prune) {
        // One walk: the first entry on top of the stack.
        st.assign(passing.rbegin(), passing.rend());
        return continueFree(s, w, q);
    }
    for (TreeNode* a : passing) {
        __builtin_prefetch(a);
        st.clear();
        st.push_back(a);
        if (!continueSearch(s, w, q)) return false;
    }
    return true;
}

}  // namespace fastpaving
