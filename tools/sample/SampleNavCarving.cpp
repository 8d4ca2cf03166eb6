#include "tools/sample/SampleNavCarving.h"

#include "engine/navigation/components/NavMeshObstacle.h"
#include "engine/navigation/components/OffMeshLink.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "tools/content/SerializedFileWriter.h"
#include "tools/sample/SampleContent.h"
#include "tools/sample/SampleNavAgents.h"
#include "tools/sample/SampleNavigation.h"

namespace samplecontent
{
bool AddSampleNavCarving(MadeObjects& level, SerializedFileWriter& writer)
{
    namespace d = samplenavagents_detail;
    if (TypeStorage::NavMeshObstacle.GetFactory() == nullptr || TypeStorage::OffMeshLink.GetFactory() == nullptr)
        return true;
    // The crate carves: stationary from the start, so the first frames cut it out.
    Transform* crate =
        d::AddHolder(level, writer, kSampleCrateLocalID, kSampleCrateName, Vector3f(kSampleCrateX, 0.0f, kSampleCrateZ));
    NavMeshObstacle* obstacle =
        static_cast<NavMeshObstacle*>(level.Make(&TypeStorage::NavMeshObstacle, kSampleCrateObstacleLocalID));
    if (crate == nullptr || obstacle == nullptr)
        return false;
    obstacle->m_Shape = NavMeshObstacle::kBox;
    obstacle->m_Extents = Vector3f(kSampleCrateHalfSize, kSampleCrateHalfSize, kSampleCrateHalfSize);
    obstacle->m_Center = Vector3f(0.0f, kSampleCrateHalfSize, 0.0f);
    obstacle->m_Carve = true;
    crate->GetGameObject().AddComponentInternal(obstacle);
    writer.AddObject(kSampleCrateObstacleLocalID, *obstacle);
    const float size = 2.0f * kSampleCrateHalfSize;
    if (!d::AddCube(level, writer, kSampleCrateObstacleLocalID + 1, "Crate Body", crate,
                    Vector3f(0.0f, kSampleCrateHalfSize, 0.0f), Quaternionf::identity(), Vector3f(size, size, size)))
        return false;

    // The link's ends, each marked by a small block, then the link between them (the writer takes
    // objects in ascending local ids).
    const Vector3f marker(0.2f, 0.1f, 0.2f);
    Transform* start = d::AddHolder(level, writer, kSampleNavLinkStartLocalID, kSampleNavLinkStartName,
                                    Vector3f(kSampleNavLinkX, kSamplePlatformHeight, kSampleNavLinkStartZ));
    if (start == nullptr || !d::AddCube(level, writer, kSampleNavLinkStartLocalID + 2, "Nav Link Start Mark", start,
                                        Vector3f(0.0f, 0.05f, 0.0f), Quaternionf::identity(), marker))
        return false;
    Transform* end = d::AddHolder(level, writer, kSampleNavLinkEndLocalID, kSampleNavLinkEndName,
                                  Vector3f(kSampleNavLinkX, 0.0f, kSampleNavLinkEndZ));
    if (end == nullptr || !d::AddCube(level, writer, kSampleNavLinkEndLocalID + 2, "Nav Link End Mark", end,
                                      Vector3f(0.0f, 0.05f, 0.0f), Quaternionf::identity(), marker))
        return false;
    Transform* holder = d::AddHolder(level, writer, kSampleNavLinkLocalID, kSampleNavLinkName,
                                     Vector3f(kSampleNavLinkX, 0.5f * kSamplePlatformHeight, 0.5f * (kSampleNavLinkStartZ + kSampleNavLinkEndZ)));
    OffMeshLink* link = static_cast<OffMeshLink*>(level.Make(&TypeStorage::OffMeshLink, kSampleNavLinkComponentLocalID));
    if (holder == nullptr || link == nullptr)
        return false;
    link->m_Start = PPtr<Transform>(start);
    link->m_End = PPtr<Transform>(end);
    link->m_BiDirectional = true;
    link->m_Activated = true;
    holder->GetGameObject().AddComponentInternal(link);
    writer.AddObject(kSampleNavLinkComponentLocalID, *link);
    return kSampleNavLinkComponentLocalID <= kSampleNavCarvingLastLocalID;
}
} // namespace samplecontent
