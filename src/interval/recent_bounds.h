// Whether the calling thread keeps the trigonometric values of recent bounds.
//
// A paving's boxes share their bounds: a box's midpoint bounds both halves,
// and every deeper box reuses its ancestors' bounds. The interval sine and
// cosine (both arithmetics) can therefore keep, per thread, the library's
// values for recent bounds in a small table, and a value from the table is
// exactly what the call gives. The fast paving turns this on for its
// threads; the straightforward paving, which is the literal algorithm and the
// reference the fast one is measured against, leaves it off.
#pragma once

// This thread's setting (off at thread start).
extern thread_local constinit bool recentBoundsKept;

// Sets whether this thread keeps them; returns the previous setting.
inline bool keepRecentBounds(bool on) {
    const bool was = recentBoundsKept;
    recentBoundsKept = on;
    return was;
}
inline bool keepingRecentBounds() { return recentBoundsKept; }

// Keeps them while it lives, then restores the previous setting.
class KeepRecentBounds {
public:
    KeepRecentBounds() : was_(keepRecentBounds(true)) {}
    ~KeepRecentBounds() { keepRecentBounds(was_); }
    KeepRecentBounds(const KeepRecentBounds&) = delete;
    KeepRecentBounds& operator=(const KeepRecentBounds&) = delete;

private:
    bool was_;
};
