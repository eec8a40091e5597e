// Which nodes of a post-order node vector the root (the last node) reaches.
#pragma once

#include <cstring>
#include <vector>

#include "expression/node.h"

// marks[k] becomes 1 for every node reachable from node `root`, 0 for the
// others up to `root`. Operands sit below their users, so one backward sweep
// from the root marks everything it reaches.
inline void markReachable(const std::vector<Node>& nodes, int root, unsigned char* marks) {
    std::memset(marks, 0, static_cast<std::size_t>(root) + 1);
    marks[root] = 1;
    for (int k = root; k >= 0; --k) {
        if (!marks[k]) continue;
        const Node& n = nodes[k];
        if (n.left >= 0) marks[n.left] = 1;
        if (n.right >= 0) marks[n.right] = 1;
    }
}
