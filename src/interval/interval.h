// Closed real intervals in double precision, rounded to nearest, never widened.
//
// An interval holds two bounds and two flags. `proper` clear means the interval
// is the single number `inf` (then `sup` carries no meaning); `empty` set means
// the empty set (the bounds then carry no meaning). Bounds are always read
// through lower() and upper().
#pragma once

#include <cmath>
#include <string>

// The system's infinity: where a bound would be infinite, +-bigBound stands.
inline constexpr double bigBound = 1e60;

class interval {
public:
    double inf;
    double sup;
    bool proper;
    bool empty;

    // The number 0 (sup holds the marker -999.0).
    interval() : inf(0.0), sup(-999.0), proper(false), empty(false) {}
    // The single number x.
    explicit interval(double x) : inf(x), sup(-999.0), proper(false), empty(false) {}
    // [min(a, b), max(a, b)]; proper only when a != b.
    interval(double a, double b);

    // Copy construction clears `proper` when both bounds are equal; assignment
    // copies the four fields unchanged. Several results below are documented as
    // "a copy" and go through copyOf() so that the rule holds even where the
    // compiler elides the copy constructor.
    interval(const interval& other) noexcept;
    interval& operator=(const interval& other) = default;

    static interval copyOf(const interval& other) {
        interval r = other;  // copy construction
        if (r.inf == r.sup) r.proper = false;
        return r;
    }

    double lower() const { return inf; }
    double upper() const { return proper ? sup : inf; }

    void setLower(double x) { inf = x; }
    void setUpperIfProper(double x) {
        if (proper) sup = x;
    }

    // The empty interval as Sqrt produces it: inf 0, sup -999.0, proper clear.
    static interval emptySet() {
        interval r;
        r.empty = true;
        return r;
    }
};

inline interval::interval(double a, double b) : proper(a != b), empty(false) {
    if (b < a) {
        inf = b;
        sup = a;
    } else {
        inf = a;
        sup = b;
    }
}

inline interval::interval(const interval& other) noexcept
    : inf(other.inf), sup(other.sup), proper(other.proper), empty(other.empty) {
    if (inf == sup) proper = false;
}

// The operations are inline: the pavings spend most of their time in them.

inline double Width(const interval& X) { return X.upper() - X.lower(); }

inline double Mid(const interval& X) { return X.proper ? (X.lower() + X.upper()) * 0.5 : X.inf; }

inline double Mag(const interval& X) {
    const double a = std::fabs(X.lower());
    const double b = std::fabs(X.upper());
    return a < b ? b : a;
}

inline bool Contains(const interval& X, double x) {
    if (X.empty) return false;
    return X.lower() <= x && x <= X.upper();
}

inline interval operator+(const interval& X, const interval& Y) {
    if (X.empty) return interval::copyOf(X);
    if (Y.empty) return interval::copyOf(Y);
    interval r(X.lower() + Y.lower());
    if (X.proper || Y.proper) {
        r.proper = true;
        r.sup = X.upper() + Y.upper();
    }
    return interval::copyOf(r);
}

inline interval operator-(const interval& X) {
    if (X.empty) return interval::copyOf(X);
    if (X.proper) return interval(-X.lower(), -X.upper());
    return interval(-X.inf);
}

inline interval operator-(const interval& X, const interval& Y) { return X + (-Y); }

inline interval operator*(const interval& X, const interval& Y) {
    if (X.empty) return interval::copyOf(X);
    if (Y.empty) return interval::copyOf(Y);
    if (!X.proper && !Y.proper) return interval(X.lower() * Y.lower());
    const double a = X.lower(), c = X.upper(), b = Y.lower(), d = Y.upper();
    // Sign classes: 0 = non-negative, 1 = non-positive (and some part < 0),
    // 2 = straddles zero.
    const int cx = a >= 0 ? 0 : (c > 0 ? 2 : 1);
    const int cy = b >= 0 ? 0 : (d > 0 ? 2 : 1);
    switch (cx * 3 + cy) {
    case 0: return interval(a * b, c * d);
    case 1: return interval(c * b, a * d);
    case 2: return interval(c * b, c * d);
    case 3: return interval(a * d, c * b);
    case 4: return interval(c * d, a * b);
    case 5: return interval(a * d, a * b);
    case 6: return interval(a * d, c * d);
    case 7: return interval(c * b, a * b);
    default: {
        const double cb = c * b, ad = a * d, ab = a * b, cd = c * d;
        return interval(cb < ad ? cb : ad, ab > cd ? ab : cd);
    }
    }
}

inline interval operator/(const interval& X, const interval& Y) {
    if (X.empty) return interval::copyOf(X);
    if (Y.empty) return interval::copyOf(Y);
    if (!Y.proper) {
        const double v = Y.inf;
        if (v == 0) return interval(-bigBound, bigBound);
        return interval(1.0 / v) * X;
    }
    const double a = X.lower(), c = X.upper(), b = Y.lower(), d = Y.upper();
    if (b > 0) {
        if (a >= 0) return interval(a / d, c / b);
        if (c < 0) return interval(a / b, c / d);
        return interval(a / b, c / b);
    }
    if (d < 0) {
        if (a >= 0) return interval(c / d, a / b);
        if (c < 0) return interval(c / b, a / d);
        return interval(c / d, a / d);
    }
    return interval(-bigBound, bigBound);
}

inline interval Inter(const interval& X, const interval& Y) {
    interval r;
    r.empty = X.empty || Y.empty || Y.upper() < X.lower() || X.upper() < Y.lower();
    r.inf = X.lower() < Y.lower() ? Y.lower() : X.lower();
    r.sup = X.upper() < Y.upper() ? X.upper() : Y.upper();
    r.proper = true;
    return interval::copyOf(r);
}

inline interval Hull(const interval& X, const interval& Y) {
    if (X.empty) return interval::copyOf(Y);
    if (Y.empty) return interval::copyOf(X);
    interval r;
    r.inf = X.lower() < Y.lower() ? X.lower() : Y.lower();
    r.sup = X.upper() < Y.upper() ? Y.upper() : X.upper();
    r.proper = true;
    return interval::copyOf(r);
}

// Diagnostic text: "EmptyInterval", "[lo, hi] " or "[v] ".
std::string toString(const interval& X);
