// The names of the irradiance map's interpolation and sample-lookup types, by value: what the
// rollout's drop-down lists show and what the render stamp writes for the two settings.
#pragma once

inline constexpr const char* irradianceInterpolationNames[4] = {
    "Weighted average (good/robust)",
    "Least squares fit (good/smooth)",
    "Delone triangulation (good/exact)",
    "Least squares w/ Voronoi weights (test)",
};

inline constexpr const char* irradianceLookupNames[4] = {
    "Quad-balanced (good)",
    "Nearest (draft)",
    "Overlapping (very good/fast)",
    "Density-based (best)",
};
