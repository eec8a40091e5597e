// Deciding, before a paving starts, that no interval evaluation over any
// sub-box of the domain can raise a floating-point fault.
//
// Every operation that a formula can hold maps a sub-interval of its operands
// into (about) a sub-interval of its result, except where a divisor, the
// argument of a logarithm or of a square root, or the base of a negative power
// can reach zero, where a reduction of a trigonometric argument can leave the
// 32-bit range, or where an exponent depends on the variables. When none of
// those can happen, when the evaluation over the whole domain raises nothing
// and when every magnitude stays far from the overflow threshold, no
// evaluation over a smaller box raises anything either. The fast paving then
// skips the parts of a search that cannot change its result.
#pragma once

#include <vector>

#include "expression/expression.h"

// True when evaluating each expression over any X' x Y' with X' inside X and
// Y' inside Y can raise no fault. *values receives each expression's value
// over X x Y (for callers that combine them further).
bool faultFreeOver(const std::vector<const expression*>& exprs, const interval& X, const interval& Y,
                   std::vector<interval>* values = nullptr);
