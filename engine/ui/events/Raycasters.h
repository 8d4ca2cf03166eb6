#pragma once
// Raycasters answer which objects lie under a screen position, seen from their camera. The
// registry lists the enabled ones in order of enabling; the physics raycasters ask the 3D and 2D
// physics queries through PhysicsQueryCache (an absent physics module leaves its bindings empty
// and the raycasters append nothing); GraphicRaycaster hits the graphics of one canvas, deepest
// drawn first, with blocking by physics objects in front of them. Main thread only.
#include <cstdint>
#include <string>
#include <vector>
#include "engine/scripting/api/Ray.h"
#include "engine/ui/core/UICollections.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/events/EventPayloads.h"

namespace managed
{
class Array;
}
namespace QuarnEngine
{
class Canvas;
struct ContactFilter2D;
}
namespace UICore
{
class Graphic;
}

namespace UIEvents
{
class RaycasterBase : public UICore::UIComponentBase
{
    MANAGED_OBJECT(RaycasterBase)
public:
    virtual void Raycast(PointerEventInfo* pointer, RaycastResultList& results) = 0;
    virtual managed::Ref<QuarnEngine::Camera> GetCamera() = 0;
    // Obsolete: 0.
    virtual int32_t GetPriority() { return 0; }
    virtual int32_t GetSortOrderPriority() { return INT32_MIN; }
    virtual int32_t GetRenderOrderPriority() { return INT32_MIN; }
    std::string Describe();

    void OnEnable() override;
    void OnDisable() override;
};

struct RaycasterRegistry
{
    static void Add(RaycasterBase* raycaster);
    static void Remove(RaycasterBase* raycaster);
    // The live list, in order of registration.
    static std::vector<managed::Ref<RaycasterBase>>& GetAll();
};

// The engine physics queries the raycasters use, each bound by its internal-call name once per
// process, or empty when the physics module does not offer it (with the physics modules' own
// signatures; trigger interaction 0 = the project setting):
//   ray3DHit     "QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast"
//                bool (const Vector3* origin, const Vector3* direction, RaycastHit* out,
//                      float maxDistance, int32_t layerMask, int32_t triggers)
//   ray3DAll     "QuarnEngine.Physics::INTERNAL_CALL_RaycastAll"
//                managed::Array* of RaycastHit (const Vector3* origin, const Vector3* direction,
//                      float maxDistance, int32_t layerMask, int32_t triggers)
//   segment2DHit "QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast"
//                void (const Vector2* origin, const Vector2* direction, float distance,
//                      const ContactFilter2D* filter, RaycastHit2D* out)
//   ray2DAll     "QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll"
//                managed::Array* of RaycastHit2D (const Ray*, float maxDistance, int32_t layerMask)
class PhysicsQueryCache : public managed::Object
{
    MANAGED_OBJECT(PhysicsQueryCache)
public:
    typedef bool (*Ray3DHit)(const QuarnEngine::Vector3*, const QuarnEngine::Vector3*, QuarnEngine::RaycastHit*, float,
                             int32_t, int32_t);
    typedef managed::Array* (*Ray3DAll)(const QuarnEngine::Vector3*, const QuarnEngine::Vector3*, float, int32_t, int32_t);
    typedef void (*Segment2DHit)(const QuarnEngine::Vector2*, const QuarnEngine::Vector2*, float,
                                 const QuarnEngine::ContactFilter2D*, QuarnEngine::RaycastHit2D*);
    typedef managed::Array* (*Ray2DAll)(const QuarnEngine::Ray*, float, int32_t);

    PhysicsQueryCache();
    static PhysicsQueryCache* Get();
    // The class initialiser's state again: the next Get looks the queries up anew.
    static void ResetInstance();

    Ray3DHit ray3DHit = nullptr;
    Ray3DAll ray3DAll = nullptr;
    Segment2DHit segment2DHit = nullptr;
    Ray2DAll ray2DAll = nullptr;
};

class PhysicsRaycaster : public RaycasterBase
{
    MANAGED_OBJECT(PhysicsRaycaster)
public:
    managed::Ref<QuarnEngine::Camera> GetCamera() override;
    virtual int32_t GetDepth();
    int32_t GetEffectiveMask();
    int32_t GetHitLayers() const { return m_HitLayers; }
    void SetHitLayers(int32_t mask) { m_HitLayers = mask; }
    void ComputeRay(PointerEventInfo* pointer, QuarnEngine::Ray& ray, float& maxDistance);
    void Raycast(PointerEventInfo* pointer, RaycastResultList& results) override;

    managed::Ref<QuarnEngine::Camera> m_CachedCamera;
    int32_t m_HitLayers = -1;
};

class Physics2DRaycaster : public PhysicsRaycaster
{
    MANAGED_OBJECT(Physics2DRaycaster)
public:
    void Raycast(PointerEventInfo* pointer, RaycastResultList& results) override;
};

enum class BlockingKind : int32_t
{
    NoBlocking = 0,
    Blocking2D = 1,
    Blocking3D = 2,
    BlockingAll = 3,
};

class GraphicRaycaster : public RaycasterBase
{
    MANAGED_OBJECT(GraphicRaycaster)
public:
    void Raycast(PointerEventInfo* pointer, RaycastResultList& results) override;
    managed::Ref<QuarnEngine::Camera> GetCamera() override;
    int32_t GetSortOrderPriority() override;
    int32_t GetRenderOrderPriority() override;
    bool GetIgnoreReversedGraphics() const { return m_IgnoreReversedGraphics; }
    void SetIgnoreReversedGraphics(bool value) { m_IgnoreReversedGraphics = value; }
    BlockingKind GetBlockingObjects() const { return m_BlockingObjects; }
    void SetBlockingObjects(BlockingKind value) { m_BlockingObjects = value; }
    managed::Ref<QuarnEngine::Canvas> GetCanvas();

    typedef std::vector<managed::Ref<UICore::Graphic>> GraphicList;
    typedef UICore::IndexedList<managed::Ref<UICore::Graphic>> SourceList;
    static void CollectGraphicHits(QuarnEngine::Canvas* canvas, QuarnEngine::Camera* camera,
                                   const QuarnEngine::Vector2& point, const SourceList& graphics, GraphicList& out);
    static int32_t CompareDepthDescending(UICore::Graphic* a, UICore::Graphic* b);

    // ---- serialized
    bool m_IgnoreReversedGraphics = true;
    BlockingKind m_BlockingObjects = BlockingKind::NoBlocking;
    int32_t m_BlockingMask = -1;
    // ---- not serialized
    managed::Ref<QuarnEngine::Canvas> m_CachedCanvas;
    GraphicList m_HitGraphics;
};

// The engine's approximate float equality.
bool Approximately(float a, float b);

void RegisterRaycasterClasses(managed::Image& image);
} // namespace UIEvents
