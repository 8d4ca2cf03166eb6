#pragma once
// Collider shapes of sprites drawn sliced or tiled: a polygon outline is cut into the nine cells
// of the nine-slice grid and each cell's piece laid out in every tile of that cell, exactly as
// the sliced and tiled meshes lay out the cell's image; a box becomes the boxes the drawn tiles
// span. The work runs as jobs on the caller's fence; the colliders complete it at once.
#include <cstdint>
#include "engine/core/geometry/Polygon2D.h"
#include "engine/core/geometry/SpriteTilingProperty.h"
#include "engine/core/math/Vector2f.h"
#include "engine/core/math/Vector4f.h"

struct JobFence;

// The polygon variant (the polygon collider passes a minimum of 3 points and tolerance 0.0025).
// `output` is written by a job: it must not live in the calling thread's temporary memory.
void GenerateTiledColliderOutlines(JobFence& fence, const SpriteTilingInfo& info, int32_t minimumPointCount,
                                   const Polygon2DPathList& input, Polygon2DPathList& output, float tolerance);
// The box variant: corners (min x, min y, max x, max y) in the outline's space.
void GenerateTiledColliderBox(JobFence& fence, const SpriteTilingInfo& info, const Vector4f& corners,
                              Polygon2DPathList& output, float tolerance);
// Cuts outline paths into the nine cells' lists (points local to their cell's lower-left corner).
void SplitOutlineIntoNineSlices(const SpriteTilingInfo& info, const Polygon2DPathList& input, Polygon2DPathList* cells);
// The cell index (column + 3 x row) of a point for the box variant, minding empty borders.
int32_t ClassifyNineSlicePoint(const Vector2f& point, const Vector2f& lowerSeams, const Vector2f& upperSeams,
                               const Vector2f& spriteMin, const Vector2f& spriteMax);
// The two variants completed before returning (what the 2D colliders call: they wait at once).
void GenerateTiledColliderOutlinesNow(const SpriteTilingInfo& info, int32_t minimumPointCount,
                                      const Polygon2DPathList& input, Polygon2DPathList& output, float tolerance);
void GenerateTiledColliderBoxNow(const SpriteTilingInfo& info, const Vector4f& corners, Polygon2DPathList& output,
                                 float tolerance);
