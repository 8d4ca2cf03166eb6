#pragma once
// The sample terrain's physics: the first scene's "Sample Terrain" gains a terrain collider with
// tree colliders (the capsule on the "SampleTree" prefab, SampleTerrainTrees.h), and "Sample
// Ball" (a sphere of radius 0.6 with a rigid body, on the terrain's layer) starts on the side of
// one of the valley's swells some 23 units ahead of the main camera and rolls down into the hollow
// at (5.2, 12.6), where the showcase's script logs that it rests. Local ids after every other
// object of the scene.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

// Game object, transform, mesh filter, mesh renderer, sphere collider, rigid body.
constexpr long long kSampleBallLocalID = 17700;
constexpr long long kSampleTerrainColliderLocalID = 17706;
constexpr const char* kSampleBallName = "Sample Ball";
constexpr float kSampleBallRadius = 0.6f;
// Where the ball is dropped (world x and z), 0.3 above the terrain's surface.
constexpr float kSampleBallStart[2] = {5.2f, 17.0f};

// The terrain's surface height (world y) at world (x, z), from the generator's heights.
float SampleTerrainSurfaceHeight(float x, float z);
// Adds the collider to the terrain object made by AddSampleTerrain and the ball; nothing when
// this program lacks the terrain classes.
bool AddSampleTerrainBall(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
