#pragma once
// The sample's navigation walkers (local ids 15960 to 15999 of the first scene): two overlapping
// NavMeshAgent walkers, "Nav Walker A" and "Nav Walker B", on the ramp of "SampleNavMesh", and the
// non-carving box NavMeshObstacle "Nav Obstacle" beside them, which the main script moves to and
// fro across the ramp. With the game's classes each walker carries a NavPatrol (its last id) that
// walks it round the patrol points below through the crowd: down before the ramp past the
// carving crate, up the ramp onto the platform, down the off-mesh link and back along the
// ground; the walkers start at different points, so they meet on the way. Each shows as a cube of the
// sample's meshes (a child); "Nav Ramp" and "Nav Platform" show the baked surface. All of it
// draws on its own layer, seen only on the showcase's "Navigation" screen.
#include <vector>

class GameObject;
class ManagedScript;
class SerializedFileWriter;
class Transform;
struct Quaternionf;
struct Vector3f;

namespace samplecontent
{
class MadeObjects;

constexpr long long kSampleNavAgentsFirstLocalID = 15960;
constexpr long long kSampleNavAgentsLastLocalID = 15999;
constexpr int kSampleNavigationLayer = 27;
constexpr const char* kSampleNavWalkerAName = "Nav Walker A";
constexpr const char* kSampleNavWalkerBName = "Nav Walker B";
constexpr const char* kSampleNavObstacleName = "Nav Obstacle";
constexpr float kSampleNavWalkerRadius = 0.35f;
constexpr float kSampleNavWalkerHeight = 1.2f;
// Where the walkers start: halfway up the ramp, 0.1 apart along z (they overlap).
constexpr float kSampleNavWalkerStartX = 3.2f;
constexpr float kSampleNavWalkerStartZ[2] = {-0.05f, 0.05f};

// The patrol points (world): before the ramp beyond the crate, on the platform, on the ground at
// the foot of the off-mesh link (the way there from the platform is the link). Walker A sets out
// for point 0, walker B for point 1.
constexpr int kSampleNavPatrolPointCount = 3;
constexpr float kSampleNavPatrolPoints[kSampleNavPatrolPointCount][3] = {
    {-0.5f, 0.0f, 0.0f}, {7.0f, 1.2f, 0.0f}, {6.5f, 0.0f, 3.2f}};

// The walkers, the obstacle and the surface's visuals, written into the first scene; nothing
// (and true) when this program has no navigation components.
bool AddSampleNavAgents(MadeObjects& level, SerializedFileWriter& writer, const std::vector<ManagedScript*>& scripts);
// Set by the game's sample settings: gives the walker its patrol behaviour (local id given),
// setting out for point `first`; true without the game's patrol class.
extern bool (*addGameNavPatrol)(MadeObjects& level, SerializedFileWriter& writer, GameObject& walker,
                                long long localID, int first, const std::vector<ManagedScript*>& scripts);
} // namespace samplecontent

namespace samplenavagents_detail
{
// A game object on the navigation layer with its transform at `position` (ids first, first + 1).
Transform* AddHolder(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
                     const Vector3f& position);
// A cube of the sample's meshes (4 ids from first) on the navigation layer.
bool AddCube(samplecontent::MadeObjects& level, SerializedFileWriter& writer, long long first, const char* name,
             Transform* parent, const Vector3f& position, const Quaternionf& rotation, const Vector3f& size);
} // namespace samplenavagents_detail
