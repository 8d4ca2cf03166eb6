#pragma once
// The sample's run-time navigation changes (local ids 16240 to 16269 of the first scene): the
// "Crate", a carving box NavMeshObstacle on the ground before the ramp, beside the walkers, which
// cuts its footprint (grown by the agent radius) out of the baked tiles once it stands still; and
// "Nav Link", an OffMeshLink from "Nav Link Start" on the platform's side edge down to "Nav Link
// End" on the ground beside it. Each shows as a cube of the sample's meshes on the navigation
// layer, seen only on the showcase's "Navigation" screen.
class SerializedFileWriter;

namespace samplecontent
{
class MadeObjects;

constexpr long long kSampleNavCarvingFirstLocalID = 16240;
constexpr long long kSampleNavCarvingLastLocalID = 16269;
constexpr long long kSampleCrateLocalID = 16240;        // object, transform, obstacle, a cube of 4
constexpr long long kSampleCrateObstacleLocalID = 16242;
constexpr long long kSampleNavLinkStartLocalID = 16247; // object, transform, a cube of 4
constexpr long long kSampleNavLinkEndLocalID = 16253;   // object, transform, a cube of 4
constexpr long long kSampleNavLinkLocalID = 16259;      // object, transform, link
constexpr long long kSampleNavLinkComponentLocalID = 16261;
constexpr const char* kSampleCrateName = "Crate";
constexpr const char* kSampleNavLinkName = "Nav Link";
constexpr const char* kSampleNavLinkStartName = "Nav Link Start";
constexpr const char* kSampleNavLinkEndName = "Nav Link End";
// The crate: a 1 x 1 x 1 box standing on the ground, its pivot at its foot.
constexpr float kSampleCrateX = 1.0f;
constexpr float kSampleCrateZ = 0.0f;
constexpr float kSampleCrateHalfSize = 0.5f;
// The link: from the platform, 0.5 in from its side edge, down to the ground beside it.
constexpr float kSampleNavLinkX = 6.5f;
constexpr float kSampleNavLinkStartZ = 1.0f;
constexpr float kSampleNavLinkEndZ = 2.6f;

// The crate and the link with its ends, written into the first scene; nothing (and true) when
// this program has no navigation components.
bool AddSampleNavCarving(MadeObjects& level, SerializedFileWriter& writer);
} // namespace samplecontent
