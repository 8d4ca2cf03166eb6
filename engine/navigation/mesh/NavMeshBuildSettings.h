#pragma once
// The build settings of one navigation data set, as its asset stores them (13 fields in this
// order). The store reads agentTypeID, agentRadius, agentHeight, agentClimb, cellSize and
// tileSize; the asset's transfer fills the rest.
#include <cstdint>

struct NavMeshBuildSettings
{
    int32_t agentTypeID = 0;
    float agentRadius = 0.5f;
    float agentHeight = 2.0f;
    float agentSlope = 45.0f;
    float agentClimb = 0.4f;
    float ledgeDropHeight = 0.0f;
    float maxJumpAcrossDistance = 0.0f;
    float minRegionArea = 2.0f;
    int32_t manualCellSize = 0;
    float cellSize = 1.0f / 6.0f;
    int32_t manualTileSize = 0;
    int32_t tileSize = 256;
    int32_t accuratePlacement = 0;
};
