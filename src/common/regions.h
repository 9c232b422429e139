// The regions of two endpoints. Two thresholds per endpoint put each
// endpoint's difference into category 0 (above the upper threshold), 1
// (between) or 2 (at or below the lower one); region r = 3p + q joins
// category p of endpoint 1 with category q of endpoint 2. A result column's
// mask selects regions by bit r (value 2^r). The four outcomes of a future
// binary trial use the same bits: success on both endpoints (0), on endpoint
// 1 only (1), on endpoint 2 only (2), on neither (3).
#ifndef CORVANTELIS_COMMON_REGIONS_H
#define CORVANTELIS_COMMON_REGIONS_H

namespace corvantelis {

constexpr int region_count = 9;
constexpr int outcome_count = 4;

inline int region_of(int p, int q) { return 3 * p + q; }
inline int category1_of(int r) { return r / 3; }
inline int category2_of(int r) { return r % 3; }

// Bits above the last region are ignored; NA (the smallest int) selects
// nothing among the regions.
inline bool mask_has_region(int mask, int r) {
    return ((static_cast<unsigned>(mask) >> r) & 1u) != 0;
}

}  // namespace corvantelis

#endif
