// Axis-aligned boxes: components numbered from 1, with an empty flag.
//
// A box is a deep-copying value. Boxes of dimension one or two (every box the
// pavings handle) keep their components inline and never allocate.
#pragma once

#include <memory>

#include "interval/interval.h"

class box {
public:
    bool empty = false;

    // n components holding the default interval (0, -999.0) with proper set.
    explicit box(int n = 2);
    box(const box& other);
    box& operator=(const box& other);
    box(box&& other) noexcept;
    box& operator=(box&& other) noexcept;
    ~box() = default;

    int dim() const { return dim_; }
    // 1-based component access; the index is not checked.
    interval& item(int i) { return data()[i - 1]; }
    const interval& item(int i) const { return data()[i - 1]; }

private:
    static constexpr int inlineCount = 2;
    interval* data() { return dim_ <= inlineCount ? small_ : heap_.get(); }
    const interval* data() const { return dim_ <= inlineCount ? small_ : heap_.get(); }
    void copyComponents(const box& other);

    int dim_;
    interval small_[inlineCount];
    std::unique_ptr<interval[]> heap_;
};

int Widest(const box& B);
double MaxWidth(const box& B);
// L and R receive the halves of B cut at the midpoint of component k; either
// may be B itself.
void BisectAt(const box& B, box& L, box& R, int k);
void Bisect(const box& B, box& L, box& R);
box Inter(const box& A, const box& B);
box Hull(const box& A, const box& B);
