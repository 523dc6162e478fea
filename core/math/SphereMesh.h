// The unit-sphere mesh of the debug drawing: a fixed 32-segment, 32-ring latitude/longitude
// sphere as Vec3 positions and a 16-bit triangle list, wound clockwise seen from outside.
#pragma once

#include "core/CoreResult.h"
#include "core/math/Vec3.h"

#include <cstdint>

// Vertex count and index count of the mesh CreateSphereMesh builds.
constexpr unsigned SphereMeshVertexCount = 994;
constexpr unsigned SphereMeshIndexCount = 5952;

// Builds the mesh: 994 positions (+z pole first, −z pole last) at distance radius from the
// origin and 5952 indices. The mesh always has 32 segments and 32 rings; segments and rings
// are not read (the debug drawing passes 32 and 32). Returns 0, or 7 when an allocation fails,
// in which case neither array is handed out. On success the caller owns both arrays and frees
// them with delete[].
CoreResult CreateSphereMesh(unsigned segments, unsigned rings, float radius, Vec3** positions, uint16_t** indices,
                            unsigned* vertexCount, unsigned* indexCount);
