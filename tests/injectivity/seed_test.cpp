// The seed of a fast search (its candidate's own box) is only valid when the
// straightforward search would reach that box: every box on its path from the
// domain must meet the candidate's image. These tests build a small tree by
// hand, where a child's image sticks out of its parent's, or misses it.
#include <gtest/gtest.h>

#include "injectivity/fast/search.h"

using namespace fastpaving;

namespace {

struct SmallTree : ::testing::Test {
    MemoryLedger ledger{std::size_t{64} << 20};
    Shared s;
    Arena arena;
    TreeNode* root = nullptr;
    TreeNode* kids = nullptr;

    void SetUp() override {
        s.space.reserve(ledger, std::size_t{32} << 20);
        s.prune = true;
        s.targetIsImage = true;
        root = arena.allocatePair(s.space);
        kids = arena.allocatePair(s.space);
        // The domain [0, 2] x [0, 1], its image [0, 1] x [0, 1]; the child is
        // its lower half [0, 1] x [0, 1].
        setBox(*root, 0, 2);
        setImage(*root, 0, 1);
        setBox(kids[0], 0, 1);
        for (int h = 0; h < 2; ++h) kids[h].parent = s.space.id(root);
    }
    static void setBox(TreeNode& n, double lo, double hi) {
        n.inf[0] = lo;
        n.sup[0] = hi;
        n.inf[1] = 0;
        n.sup[1] = 1;
        n.bits |= TreeNode::proper0 | TreeNode::proper1;
    }
    static void setImage(TreeNode& n, double lo, double hi) {
        n.lo[0] = lo;
        n.hi[0] = hi;
        n.lo[1] = 0;
        n.hi[1] = 1;
    }
    // The child's image along the first axis, linked as the tree links it;
    // then the child's search, seeded or not.
    Search seededSearch(double lo, double hi) {
        TreeNode& c = kids[0];
        setImage(c, lo, hi);
        c.bits &= static_cast<std::uint8_t>(~TreeNode::containedBit);
        c.linkTo(*root, s.space.id(root));
        c.climb = c.insideImageOf(*root) ? root->climb : s.space.id(root);
        target[0] = interval(c.lo[0], c.hi[0]);
        target[1] = interval(c.lo[1], c.hi[1]);
        Search q;
        q.target = target;
        seedWithCandidate(s, q, c);
        return q;
    }
    interval target[2];
};

TEST_F(SmallTree, ASearchIsSeededOnlyWhereEveryBoxOnItsPathMeetsItsImage) {
    root->climb = noNode;
    // Inside the root's image (nested), sticking out of it by a rounding
    // (still meeting it), and beside it: the straightforward search drops
    // the root for that target, and never reaches the child.
    const struct {
        double lo, hi;
        bool nested, seeded;
    } cases[] = {
        {0.25, 0.75, true, true},
        {0.5, std::nextafter(1.0, 2.0), false, true},
        {std::nextafter(1.0, 2.0), 1.5, false, false},
    };
    for (const auto& c : cases) {
        const Search q = seededSearch(c.lo, c.hi);
        EXPECT_EQ(kids[0].nested(), c.nested) << c.lo;
        EXPECT_EQ(q.haveHull, c.seeded) << c.lo;
        if (c.seeded) {
            EXPECT_EQ(q.hullLo[0], 0.0);
            EXPECT_EQ(q.hullHi[0], 1.0);
        } else {
            EXPECT_GT(q.seedLo[0], q.seedHi[0]);  // no seed: the walk keeps its order
        }
    }
}

}  // namespace
