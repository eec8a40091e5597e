/*
 * Stores a box's components, copies and moves them, and cuts, intersects or joins boxes component
 * by component. Storage follows the dimension: up to two components sit inside the object, more go
 * on the heap, and data() picks the place from dim_. Bisect chains the helpers: Widest chooses the
 * component, BisectAt cuts it.
 */
#include "interval/box.h"

namespace {
interval freshComponent() {
    interval c;
    c.proper = true;
    return c;
}
}  // namespace

box::box(int n) : dim_(n) {
    if (n > inlineCount) heap_ = std::make_unique<interval[]>(static_cast<std::size_t>(n));
    interval* d = data();
    for (int i = 0; i < n; ++i) d[i] = freshComponent();
}

// Components are copied by interval assignment: flags as they are.
void box::copyComponents(const box& other) {
    const interval* s = other.data();
    interval* d = data();
    for (int i = 0; i < dim_; ++i) d[i] = s[i];
}

box::box(const box& other) : empty(other.empty), dim_(other.dim_) {
    if (dim_ > inlineCount) heap_ = std::make_unique<interval[]>(static_cast<std::size_t>(dim_));
    copyComponents(other);
}

box& box::operator=(const box& other) {
    if (this == &other) return *this;
    if (other.dim_ > inlineCount && other.dim_ != dim_)
        heap_ = std::make_unique<interval[]>(static_cast<std::size_t>(other.dim_));
    else if (other.dim_ <= inlineCount)
        heap_.reset();
    empty = other.empty;
    // Must precede copyComponents, which takes both its loop count and its destination from dim_.
    dim_ = other.dim_;
    copyComponents(other);
    return *this;
}

box::box(box&& other) noexcept : empty(other.empty), dim_(other.dim_), heap_(std::move(other.heap_)) {
    // Inline components cannot change owner as the heap block does, so they are copied.
    for (int i = 0; i < inlineCount; ++i) small_[i] = other.small_[i];
}

box& box::operator=(box&& other) noexcept {
    if (this == &other) return *this;
    empty = other.empty;
    dim_ = other.dim_;
    heap_ = std::move(other.heap_);
    for (int i = 0; i < inlineCount; ++i) small_[i] = other.small_[i];
    return *this;
}

int Widest(const box& B) {
    int best = 1;
    double bestWidth = Width(B.item(1));
    for (int i = 2; i <= B.dim(); ++i) {
        const double w = Width(B.item(i));
        // Strict comparison: ties go to the lowest index, so widths 3, 5, 5 give 2.
        if (w > bestWidth) {
            best = i;
            bestWidth = w;
        }
    }
    return best;
}

double MaxWidth(const box& B) { return Width(B.item(Widest(B))); }

void BisectAt(const box& B, box& L, box& R, int k) {
    // Both halves are built in locals, so writing L cannot disturb B before R is cut from it.
    box l = B;
    box r = B;
    const double m = Mid(B.item(k));
    l.item(k).setUpperIfProper(m);
    r.item(k).setLower(m);
    L = std::move(l);
    R = std::move(r);
}

void Bisect(const box& B, box& L, box& R) { BisectAt(B, L, R, Widest(B)); }

box Inter(const box& A, const box& B) {
    box W(A.dim());
    if (A.empty || B.empty) {
        W.empty = true;
    } else {
        for (int i = 1; i <= A.dim(); ++i) {
            W.item(i) = Inter(A.item(i), B.item(i));
            // One empty component empties the whole box; later components keep their defaults, so
            // check the flag before reading them.
            if (W.item(i).empty) {
                W.empty = true;
                break;
            }
        }
    }
    return W;
}

box Hull(const box& A, const box& B) {
    // An empty box adds nothing to a hull, so the other operand is returned unchanged.
    if (A.empty) return B;
    if (B.empty) return A;
    box W(A.dim());
    for (int i = 1; i <= A.dim(); ++i) {
        W.item(i) = Hull(A.item(i), B.item(i));
        if (W.item(i).empty) W.empty = true;
    }
    return W;
}
