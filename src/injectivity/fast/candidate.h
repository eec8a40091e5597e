// One candidate of a level, classified: its target and width, its search
// (below its parent's kept nodes when its target lies inside its parent's,
// else from the root), then the proof over the hull and the verdict the
// level's commit acts on.
#pragma once

#include <cstddef>
#include <cstdint>

#include "injectivity/fast/context.h"
#include "injectivity/fast/kept_log.h"
#include "injectivity/fast/node_store.h"

namespace fastpaving {

// SplitLeaves: split into two halves no wider than the precision, which the
// next level paints without a proof; they need no tree nodes of their own.
// SplitLast: split into two halves of the last level of proofs (their own
// halves are leaves), which classifyLastHalves classifies at once, without
// tree nodes of their own. SplitFamily: split into two halves of the level
// before the last one of proofs, which classifyFamily classifies at once
// with their own halves.
enum class Verdict : std::uint8_t { Undetermined, Proven, Split, SplitLeaves, Fault, Stopped, SplitLast, SplitFamily };

struct CandidateResult {
    Verdict verdict = Verdict::Undetermined;
    int faults = 0;
};

// What a candidate leaves to its halves: its target and the nodes its search
// kept.
struct ParentSearch {
    interval target[2];
    const std::uint32_t* kept = nullptr;
    std::size_t count = 0;
};

// Classifies candidate c. Its search's kept nodes are appended to keptOut;
// keptValid says whether they are all tree nodes.
CandidateResult classify(Shared& s, Worker& w, TreeNode* c, TreeNode* root, const ParentSearch* parent,
                         KeptLog& keptOut, bool& keptValid);

// Classifies c at once when its halves would be leaves, so that its search
// hands nothing on: a candidate of the last level of proofs, classified
// while its parent's kept nodes are still at hand. Returns false, doing
// nothing, for a candidate whose halves need searches of their own.
bool classifyIfLast(Shared& s, Worker& w, TreeNode* c, TreeNode* root, const ParentSearch& parent,
                    CandidateResult& out);

// Classifies both halves of a candidate whose verdict was SplitLast, with
// the search that candidate made (`search`; null when its kept boxes are not
// all tree nodes, and the halves search from the root). The halves are local
// nodes (see LocalNodes): the last level of proofs, the largest, takes no
// memory of the tree.
void classifyLastHalves(Shared& s, Worker& w, TreeNode* parent, TreeNode* root, const ParentSearch* search,
                        CandidateResult out[2]);

// Classifies both halves of a candidate whose verdict was SplitFamily (half),
// and the halves of each half that splits as SplitLast (quarter[h]), each
// below the search of the candidate it halves. Their nodes are local nodes,
// and the lists their searches keep live only meanwhile.
void classifyFamily(Shared& s, Worker& w, TreeNode* parent, TreeNode* root, const ParentSearch* search,
                    CandidateResult half[2], CandidateResult quarter[2][2]);

}  // namespace fastpaving
