// The nine regions of two continuous endpoints. Each endpoint's difference
// falls into category 0 (above theta_a), 1 (above theta_b, at most theta_a)
// or 2 (at or below theta_b); region r = 3p + q joins category p of endpoint
// 1 with category q of endpoint 2. A column's mask selects regions by bit r.
#ifndef CORVANTELIS_CONTINUOUS_REGIONS2_H
#define CORVANTELIS_CONTINUOUS_REGIONS2_H

constexpr int n_regions2 = 9;

// Bits above region 8 are ignored; NA (the smallest int) selects nothing.
inline bool mask_has_region(int mask, int r) {
    return ((static_cast<unsigned>(mask) >> r) & 1u) != 0;
}

#endif
