// Shared inside the free-look module: the camera matrix and the rounding
// used for screen positions by the renderer and the object boxes.
#pragma once
#include <cmath>
#include <cstdint>

struct FreeLook;

constexpr double FL_UNIT_RAD = 0.002517301805761052;  // 2 pi / 2496

// The nine entries of the camera matrix for the current pose, row by row:
// x' = m[0..2] . (X, Y, Z), y' = m[3..5] . (X, Y, Z), z' = m[6..8] . (X, Y, Z).
void view_matrix(const FreeLook* fl, double m[9]);

// Half the horizontal field of view in radians (fov in 1/256 degree).
inline double fl_half_fov(int32_t fov) { return fov * M_PI / 92160.0; }

// Adds 0.5 away from zero and truncates toward zero; values beyond
// +-1e9 (and NaN, from a zero field of view) become +-1e9.
inline int32_t fl_round(double v) {
    if (!(v < 1e9)) return 1000000000;
    if (!(v > -1e9)) return -1000000000;
    return (int32_t)(v < 0 ? v - 0.5 : v + 0.5);
}
