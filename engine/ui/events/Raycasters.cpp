#include "engine/ui/events/Raycasters.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include "engine/graphics/renderer/Renderer.h"
#include "engine/scripting/api/GenericLookups.h"
#include "engine/scripting/api/Input.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/NativeEntryPoints.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RectTransform.h"
#include "engine/scripting/api/RectTransformUtility.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/canvas/bindings/CanvasClasses.h"
#include "engine/ui/core/Graphic.h"
#include "engine/ui/events/EventDispatch.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace raycasters_detail
{
typedef managed::Object MObj;
using QuarnEngine::Vector2;
using QuarnEngine::Vector3;

std::vector<managed::Ref<UIEvents::RaycasterBase>>* g_Registry = nullptr;
managed::Ref<UIEvents::PhysicsQueryCache> g_QueryCache;

// ---- camera ----
float CameraNear(MObj* camera)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.Camera::get_nearClipPlane");
    return call(camera);
}
float CameraFar(MObj* camera)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.Camera::get_farClipPlane");
    return call(camera);
}
float CameraDepth(MObj* camera)
{
    static managed::InternalCall<float (*)(MObj*)> call("QuarnEngine.Camera::get_depth");
    return call(camera);
}
int32_t CameraCullingMask(MObj* camera)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Camera::get_cullingMask");
    return call(camera);
}
int32_t CameraTargetDisplay(MObj* camera)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Camera::get_targetDisplay");
    return call(camera);
}
QuarnEngine::Rect CameraPixelRect(MObj* camera)
{
    static managed::InternalCall<void (*)(MObj*, QuarnEngine::Rect*)> call("QuarnEngine.Camera::INTERNAL_get_pixelRect");
    QuarnEngine::Rect r(0, 0, 0, 0);
    call(camera, &r);
    return r;
}

// ---- canvas ----
int32_t CanvasRenderMode(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_renderMode");
    return call(canvas);
}
int32_t CanvasSortingOrder(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_sortingOrder");
    return call(canvas);
}
int32_t CanvasSortingLayerID(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_sortingLayerID");
    return call(canvas);
}
int32_t CanvasRenderOrder(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_renderOrder");
    return call(canvas);
}
int32_t CanvasTargetDisplay(MObj* canvas)
{
    static managed::InternalCall<int32_t (*)(MObj*)> call("QuarnEngine.Canvas::get_targetDisplay");
    return call(canvas);
}
managed::Ref<QuarnEngine::Canvas> CanvasRoot(MObj* canvas)
{
    static managed::InternalCall<MObj* (*)(MObj*)> call("QuarnEngine.Canvas::get_rootCanvas");
    return managed::Ref<QuarnEngine::Canvas>(dynamic_cast<QuarnEngine::Canvas*>(call(canvas)));
}
managed::Ref<QuarnEngine::Camera> CanvasWorldCamera(MObj* canvas)
{
    static managed::InternalCall<MObj* (*)(MObj*)> call("QuarnEngine.Canvas::get_worldCamera");
    return managed::Ref<QuarnEngine::Camera>(dynamic_cast<QuarnEngine::Camera*>(call(canvas)));
}
bool RendererCulled(MObj* renderer)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.CanvasRenderer::get_cull");
    return call(renderer);
}

const int32_t kScreenSpaceOverlay = 0;
const int32_t kScreenSpaceCamera = 1;

Vector3 Forward(QuarnEngine::Transform* t)
{
    return QuarnEngine::Quaternion::MultiplyVector(t->get_rotation(), Vector3(0, 0, 1));
}

float Dot(const Vector3& a, const Vector3& b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// Resolves an internal call by name and signature; absent or of another shape: empty.
template <typename F>
F BindQuery(const char* name)
{
    if (managed::FindInternalCall(name) == nullptr)
        return nullptr;
    try
    {
        return reinterpret_cast<F>(
            const_cast<void*>(managed::ResolveInternalCall(name, managed::InternalCallSignatureOf<F>())));
    }
    catch (const managed::ManagedExceptionThrow&)
    {
        return nullptr;
    }
}

// The sorting layer id and order of the hit object's renderer, (0, 0) without one.
void RendererSorting(QuarnEngine::GameObject* object, int32_t& layer, int32_t& order)
{
    layer = 0;
    order = 0;
    managed::Ref<QuarnEngine::Renderer> renderer =
        QuarnEngine::GameObjectLookups::GetComponent<QuarnEngine::Renderer>(object);
    if (!UIEvents::IsLive(renderer.Get()))
        return;
    Quarn::Renderer* native = static_cast<Quarn::Renderer*>(QuarnEngine::ObjectIdentity::GetCachedPtr(renderer.Get()));
    if (native == nullptr)
        return;
    layer = native->GetSortingLayerID();
    order = native->GetSortingOrder();
}

// (ray, reach) of a camera through a screen point; reach is infinite for a ray parallel to the
// screen plane.
void RayAndReach(QuarnEngine::Camera* camera, const Vector3& point, QuarnEngine::Ray& ray, float& reach)
{
    ray = camera->ScreenPointToRay(point);
    const float z = ray.m_Direction.z;
    if (UIEvents::Approximately(z, 0.0f))
        reach = std::numeric_limits<float>::infinity();
    else
        reach = std::fabs((CameraFar(camera) - CameraNear(camera)) / z);
}

// The hit order's float comparison: a total order with NaN before every number (a plain "<" is
// no strict weak order with NaN, which the sort must not be given).
bool DistanceBefore(float a, float b)
{
    const bool aNaN = std::isnan(a);
    const bool bNaN = std::isnan(b);
    if (aNaN || bNaN)
        return aNaN && !bNaN;
    return a < b;
}

// The records of a query's array; none when the array holds records of another shape.
template <typename Hit>
const Hit* HitsOf(managed::Array* hits, size_t& count)
{
    count = 0;
    if (hits == nullptr || hits->GetElementClass() != managed::ClassOf<Hit>() ||
        hits->GetElementSize() != int32_t(sizeof(Hit)))
        return nullptr;
    count = size_t(hits->GetLength());
    return hits->Data<Hit>();
}

void SortScratchHolder(std::vector<managed::Ref<UICore::Graphic>>*& out)
{
    static std::vector<managed::Ref<UICore::Graphic>>* scratch = new std::vector<managed::Ref<UICore::Graphic>>();
    out = scratch;
}
} // namespace raycasters_detail

namespace UIEvents
{
namespace rcd = raycasters_detail;

bool Approximately(float a, float b)
{
    return std::fabs(b - a) < std::max(1e-6f * std::max(std::fabs(a), std::fabs(b)), FLT_MIN * 8.0f);
}

// ---- RaycasterBase and registry ----
std::string RaycasterBase::Describe()
{
    managed::Ref<QuarnEngine::GameObject> go = HierarchyAccess::GameObjectOf(this);
    managed::Ref<QuarnEngine::Camera> camera = GetCamera();
    std::string out = "Name: " + NameOf(go.Get()) + "\n";
    out += "eventCamera: " + NameOf(camera.Get()) + "\n";
    out += "sortOrderPriority: " + std::to_string(GetSortOrderPriority()) + "\n";
    out += "renderOrderPriority: " + std::to_string(GetRenderOrderPriority());
    return out;
}

void RaycasterBase::OnEnable()
{
    RaycasterRegistry::Add(this);
}

void RaycasterBase::OnDisable()
{
    RaycasterRegistry::Remove(this);
}

std::vector<managed::Ref<RaycasterBase>>& RaycasterRegistry::GetAll()
{
    if (rcd::g_Registry == nullptr)
        rcd::g_Registry = new std::vector<managed::Ref<RaycasterBase>>();
    return *rcd::g_Registry;
}

void RaycasterRegistry::Add(RaycasterBase* raycaster)
{
    std::vector<managed::Ref<RaycasterBase>>& all = GetAll();
    for (const managed::Ref<RaycasterBase>& r : all)
        if (SameObject(r.Get(), raycaster))
            return;
    all.push_back(managed::Ref<RaycasterBase>(raycaster));
}

void RaycasterRegistry::Remove(RaycasterBase* raycaster)
{
    std::vector<managed::Ref<RaycasterBase>>& all = GetAll();
    for (size_t i = 0; i < all.size(); ++i)
        if (SameObject(all[i].Get(), raycaster))
        {
            all.erase(all.begin() + std::ptrdiff_t(i));
            return;
        }
}

// ---- query cache ----
PhysicsQueryCache::PhysicsQueryCache()
{
    ray3DHit = rcd::BindQuery<Ray3DHit>("QuarnEngine.Physics::INTERNAL_CALL_Internal_Raycast");
    segment2DHit = rcd::BindQuery<Segment2DHit>("QuarnEngine.Physics2D::INTERNAL_CALL_Internal_Raycast");
    ray3DAll = rcd::BindQuery<Ray3DAll>("QuarnEngine.Physics::INTERNAL_CALL_RaycastAll");
    ray2DAll = rcd::BindQuery<Ray2DAll>("QuarnEngine.Physics2D::INTERNAL_CALL_GetRayIntersectionAll");
}

PhysicsQueryCache* PhysicsQueryCache::Get()
{
    if (!rcd::g_QueryCache)
        rcd::g_QueryCache = managed::New<PhysicsQueryCache>();
    return rcd::g_QueryCache.Get();
}

void PhysicsQueryCache::ResetInstance()
{
    rcd::g_QueryCache = nullptr;
}

// ---- PhysicsRaycaster ----
managed::Ref<QuarnEngine::Camera> PhysicsRaycaster::GetCamera()
{
    if (!IsLive(m_CachedCamera.Get()))
        m_CachedCamera = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::Camera>(this);
    if (m_CachedCamera)
        return m_CachedCamera;
    return QuarnEngine::Camera::get_main();
}

int32_t PhysicsRaycaster::GetDepth()
{
    managed::Ref<QuarnEngine::Camera> camera = GetCamera();
    if (!IsLive(camera.Get()))
        return 0xFFFFFF;
    return int32_t(rcd::CameraDepth(camera.Get()));
}

int32_t PhysicsRaycaster::GetEffectiveMask()
{
    managed::Ref<QuarnEngine::Camera> camera = GetCamera();
    if (!IsLive(camera.Get()))
        return -1;
    return rcd::CameraCullingMask(camera.Get()) & m_HitLayers;
}

void PhysicsRaycaster::ComputeRay(PointerEventInfo* pointer, QuarnEngine::Ray& ray, float& maxDistance)
{
    managed::Ref<QuarnEngine::Camera> camera = GetCamera();
    rcd::RayAndReach(camera.Get(), QuarnEngine::Vector3(pointer->position.x, pointer->position.y, 0), ray, maxDistance);
}

void PhysicsRaycaster::Raycast(PointerEventInfo* pointer, RaycastResultList& results)
{
    managed::Ref<QuarnEngine::Camera> camera = GetCamera();
    if (!IsLive(camera.Get()))
        return;
    const QuarnEngine::Rect r = rcd::CameraPixelRect(camera.Get());
    const float x = pointer->position.x;
    const float y = pointer->position.y;
    if (!(x >= r.m_XMin && x < r.m_XMin + r.m_Width && y >= r.m_YMin && y < r.m_YMin + r.m_Height))
        return;
    QuarnEngine::Ray ray;
    float maxDistance = 0;
    ComputeRay(pointer, ray, maxDistance);
    PhysicsQueryCache* cache = PhysicsQueryCache::Get();
    if (cache->ray3DAll == nullptr)
        return;
    managed::Ref<managed::Array> hits(cache->ray3DAll(&ray.m_Origin, &ray.m_Direction, maxDistance, GetEffectiveMask(), 0));
    size_t count = 0;
    const QuarnEngine::RaycastHit* data = rcd::HitsOf<QuarnEngine::RaycastHit>(hits.Get(), count);
    if (data == nullptr)
        return;
    std::vector<QuarnEngine::RaycastHit> sorted(data, data + count);
    if (sorted.size() > 1)
        std::sort(sorted.begin(), sorted.end(), [](const QuarnEngine::RaycastHit& a, const QuarnEngine::RaycastHit& b) {
            return rcd::DistanceBefore(a.m_Distance, b.m_Distance);
        });
    for (const QuarnEngine::RaycastHit& hit : sorted)
    {
        RaycastResult result;
        if (hit.m_Collider != nullptr)
            result.m_GameObject = HierarchyAccess::GameObjectOf(hit.m_Collider);
        result.raycaster = this;
        result.distance = hit.m_Distance;
        result.sequence = float(results.size());
        result.worldPosition = hit.m_Point;
        result.worldNormal = hit.m_Normal;
        result.screenPoint = pointer->position;
        results.push_back(result);
    }
}

void Physics2DRaycaster::Raycast(PointerEventInfo* pointer, RaycastResultList& results)
{
    managed::Ref<QuarnEngine::Camera> camera = GetCamera();
    if (!IsLive(camera.Get()))
        return;
    QuarnEngine::Ray ray;
    float maxDistance = 0;
    ComputeRay(pointer, ray, maxDistance);
    PhysicsQueryCache* cache = PhysicsQueryCache::Get();
    if (cache->ray2DAll == nullptr)
        return;
    managed::Ref<managed::Array> hits(cache->ray2DAll(&ray, maxDistance, GetEffectiveMask()));
    size_t count = 0;
    const QuarnEngine::RaycastHit2D* data = rcd::HitsOf<QuarnEngine::RaycastHit2D>(hits.Get(), count);
    if (data == nullptr)
        return;
    const QuarnEngine::Vector3 eye = QuarnEngine::ComponentAccess::GetTransform(camera.Get())->get_position();
    for (size_t i = 0; i < count; ++i)
    {
        const QuarnEngine::RaycastHit2D& hit = data[i];
        RaycastResult result;
        if (hit.m_Collider != nullptr)
            result.m_GameObject = HierarchyAccess::GameObjectOf(hit.m_Collider);
        result.raycaster = this;
        const float dx = hit.m_Point.x - eye.x;
        const float dy = hit.m_Point.y - eye.y;
        const float dz = 0.0f - eye.z;
        result.distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        result.sequence = float(results.size());
        if (IsLive(result.m_GameObject.Get()))
            rcd::RendererSorting(result.m_GameObject.Get(), result.sortingLayer, result.sortingOrder);
        result.worldPosition = QuarnEngine::Vector3(hit.m_Point.x, hit.m_Point.y, 0);
        result.worldNormal = QuarnEngine::Vector3(hit.m_Normal.x, hit.m_Normal.y, 0);
        result.screenPoint = pointer->position;
        results.push_back(result);
    }
}

// ---- GraphicRaycaster ----
managed::Ref<QuarnEngine::Canvas> GraphicRaycaster::GetCanvas()
{
    if (!IsLive(m_CachedCanvas.Get()))
        m_CachedCanvas = QuarnEngine::ComponentLookups::GetComponent<QuarnEngine::Canvas>(this);
    return m_CachedCanvas;
}

managed::Ref<QuarnEngine::Camera> GraphicRaycaster::GetCamera()
{
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (!IsLive(canvas.Get()))
        return QuarnEngine::Camera::get_main();
    const int32_t mode = rcd::CanvasRenderMode(canvas.Get());
    if (mode == rcd::kScreenSpaceOverlay)
        return managed::Ref<QuarnEngine::Camera>();
    managed::Ref<QuarnEngine::Camera> world = rcd::CanvasWorldCamera(canvas.Get());
    if (mode == rcd::kScreenSpaceCamera && !IsLive(world.Get()))
        return managed::Ref<QuarnEngine::Camera>();
    if (IsLive(world.Get()))
        return world;
    return QuarnEngine::Camera::get_main();
}

int32_t GraphicRaycaster::GetSortOrderPriority()
{
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (IsLive(canvas.Get()) && rcd::CanvasRenderMode(canvas.Get()) == rcd::kScreenSpaceOverlay)
        return rcd::CanvasSortingOrder(canvas.Get());
    return INT32_MIN;
}

int32_t GraphicRaycaster::GetRenderOrderPriority()
{
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (IsLive(canvas.Get()) && rcd::CanvasRenderMode(canvas.Get()) == rcd::kScreenSpaceOverlay)
    {
        managed::Ref<QuarnEngine::Canvas> root = rcd::CanvasRoot(canvas.Get());
        return rcd::CanvasRenderOrder(IsLive(root.Get()) ? root.Get() : canvas.Get());
    }
    return INT32_MIN;
}

int32_t GraphicRaycaster::CompareDepthDescending(UICore::Graphic* a, UICore::Graphic* b)
{
    const int32_t da = a->GetDepth();
    const int32_t db = b->GetDepth();
    return db == da ? 0 : (db > da ? 1 : -1);
}

void GraphicRaycaster::CollectGraphicHits(QuarnEngine::Canvas*, QuarnEngine::Camera* camera,
                                          const QuarnEngine::Vector2& point, const SourceList& graphics,
                                          GraphicList& out)
{
    std::vector<managed::Ref<UICore::Graphic>>* scratch = nullptr;
    rcd::SortScratchHolder(scratch);
    const int32_t n = graphics.Count();
    for (int32_t i = 0; i < n; ++i)
    {
        UICore::Graphic* g = graphics.Get(i).Get();
        if (g->GetDepth() == -1 || !g->GetRaycastTarget())
            continue;
        managed::Ref<QuarnEngine::CanvasRenderer> renderer = g->GetCanvasRenderer();
        if (rcd::RendererCulled(renderer.Get()))
            continue;
        managed::Ref<QuarnEngine::RectTransform> rect = g->GetRectTransform();
        if (!QuarnEngine::RectTransformUtility::RectangleContainsScreenPoint(rect.Get(), point, camera))
            continue;
        if (!g->HitTest(point, camera))
            continue;
        scratch->push_back(managed::Ref<UICore::Graphic>(g));
    }
    // Depths are read once for the sort: the comparison is the depth order, deepest first.
    std::vector<std::pair<int32_t, UICore::Graphic*>> keyed;
    keyed.reserve(scratch->size());
    for (const managed::Ref<UICore::Graphic>& g : *scratch)
        keyed.emplace_back(g->GetDepth(), g.Get());
    std::sort(keyed.begin(), keyed.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    for (const auto& entry : keyed)
        out.push_back(managed::Ref<UICore::Graphic>(entry.second));
    scratch->clear();
}

void GraphicRaycaster::Raycast(PointerEventInfo* pointer, RaycastResultList& results)
{
    managed::Ref<QuarnEngine::Canvas> canvas = GetCanvas();
    if (!IsLive(canvas.Get()))
        return;
    const SourceList& graphics = UICore::CanvasGraphicTable::GetGraphics(canvas.Get());
    if (graphics.Count() == 0)
        return;
    managed::Ref<QuarnEngine::Camera> camera = GetCamera();
    const bool hasCamera = IsLive(camera.Get());
    const int32_t mode = rcd::CanvasRenderMode(canvas.Get());
    const int32_t display = (mode == rcd::kScreenSpaceOverlay || !hasCamera) ? rcd::CanvasTargetDisplay(canvas.Get())
                                                                           : rcd::CameraTargetDisplay(camera.Get());
    QuarnEngine::Vector3 e = QuarnEngine::Display::RelativeMouseAt(
        QuarnEngine::Vector3(pointer->position.x, pointer->position.y, 0));
    if (e.x != 0 || e.y != 0 || e.z != 0)
    {
        if (int32_t(e.z) != display)
            return;
    }
    else
        e = QuarnEngine::Vector3(pointer->position.x, pointer->position.y, 0);

    QuarnEngine::Vector2 viewport(0, 0);
    if (!hasCamera)
    {
        float w = float(QuarnEngine::Screen::get_width());
        float h = float(QuarnEngine::Screen::get_height());
        managed::Ref<managed::Array> displays = QuarnEngine::Display::GetDisplays();
        if (display >= 1 && displays && uint64_t(display) < displays->GetLength())
        {
            QuarnEngine::Display* shown = static_cast<QuarnEngine::Display*>(displays->Data<managed::Object*>()[display]);
            if (shown != nullptr)
            {
                w = float(shown->get_systemWidth());
                h = float(shown->get_systemHeight());
            }
        }
        viewport = QuarnEngine::Vector2(e.x / w, e.y / h);
    }
    else
    {
        const QuarnEngine::Vector3 v = camera->ScreenToViewportPoint(e);
        viewport = QuarnEngine::Vector2(v.x, v.y);
    }
    // NaN (a zero-sized screen) fails the range test too.
    if (!(viewport.x >= 0 && viewport.x <= 1 && viewport.y >= 0 && viewport.y <= 1))
        return;

    float hitDistance = FLT_MAX;
    QuarnEngine::Ray ray(QuarnEngine::Vector3(0, 0, 0), QuarnEngine::Vector3(0, 0, 0));
    if (hasCamera)
        ray = camera->ScreenPointToRay(e);
    if (mode != rcd::kScreenSpaceOverlay && m_BlockingObjects != BlockingKind::NoBlocking)
    {
        float length = 100.0f;
        if (hasCamera)
        {
            if (Approximately(ray.m_Direction.z, 0.0f))
                length = std::numeric_limits<float>::infinity();
            else
                length = std::fabs((rcd::CameraFar(camera.Get()) - rcd::CameraNear(camera.Get())) / ray.m_Direction.z);
        }
        PhysicsQueryCache* cache = PhysicsQueryCache::Get();
        if (m_BlockingObjects == BlockingKind::Blocking3D || m_BlockingObjects == BlockingKind::BlockingAll)
        {
            hitDistance = FLT_MAX;
            if (cache->ray3DHit != nullptr && cache->ray3DAll != nullptr)
            {
                managed::Ref<managed::Array> hits(cache->ray3DAll(&ray.m_Origin, &ray.m_Direction, length, m_BlockingMask, 0));
                size_t count = 0;
                const QuarnEngine::RaycastHit* first = rcd::HitsOf<QuarnEngine::RaycastHit>(hits.Get(), count);
                // The "all" query answers in no particular order: the nearest blocker counts.
                for (size_t h = 0; h < count; ++h)
                    hitDistance = std::fmin(hitDistance, first[h].m_Distance);
            }
        }
        if (m_BlockingObjects == BlockingKind::Blocking2D || m_BlockingObjects == BlockingKind::BlockingAll)
        {
            if (cache->segment2DHit != nullptr && cache->ray2DAll != nullptr)
            {
                managed::Ref<managed::Array> hits(cache->ray2DAll(&ray, length, m_BlockingMask));
                size_t count = 0;
                const QuarnEngine::RaycastHit2D* first = rcd::HitsOf<QuarnEngine::RaycastHit2D>(hits.Get(), count);
                if (count > 0)
                {
                    float nearest = first[0].m_Distance;
                    for (size_t h = 1; h < count; ++h)
                        nearest = std::fmin(nearest, first[h].m_Distance);
                    hitDistance = nearest;
                }
            }
        }
    }

    m_HitGraphics.clear();
    CollectGraphicHits(canvas.Get(), camera.Get(), QuarnEngine::Vector2(e.x, e.y), graphics, m_HitGraphics);
    const size_t count = m_HitGraphics.size();
    for (size_t i = 0; i < count; ++i)
    {
        UICore::Graphic* g = m_HitGraphics[i].Get();
        GameObjectRef o = HierarchyAccess::GameObjectOf(g);
        managed::Ref<QuarnEngine::Transform> t = QuarnEngine::ComponentAccess::GetTransform(g);
        if (m_IgnoreReversedGraphics)
        {
            const QuarnEngine::Vector3 facing = rcd::Forward(t.Get());
            QuarnEngine::Vector3 reference(0, 0, 1);
            if (hasCamera)
                reference = rcd::Forward(QuarnEngine::ComponentAccess::GetTransform(camera.Get()).Get());
            if (rcd::Dot(reference, facing) <= 0)
                continue;
        }
        float distance = 0;
        if (hasCamera && mode != rcd::kScreenSpaceOverlay)
        {
            const QuarnEngine::Vector3 f = rcd::Forward(t.Get());
            const QuarnEngine::Vector3 p = t->get_position();
            const QuarnEngine::Vector3 c = QuarnEngine::ComponentAccess::GetTransform(camera.Get())->get_position();
            const float along = rcd::Dot(f, ray.m_Direction);
            // Seen edge-on the graphic has no crossing point: no hit (not a NaN distance).
            if (Approximately(along, 0.0f))
                continue;
            distance = rcd::Dot(f, QuarnEngine::Vector3(p.x - c.x, p.y - c.y, p.z - c.z)) / along;
            if (!(distance >= 0))
                continue;
        }
        if (distance >= hitDistance)
            continue;
        RaycastResult result;
        result.m_GameObject = o;
        result.raycaster = this;
        result.distance = distance;
        result.sequence = float(results.size());
        result.depth = g->GetDepth();
        result.sortingLayer = rcd::CanvasSortingLayerID(canvas.Get());
        result.sortingOrder = rcd::CanvasSortingOrder(canvas.Get());
        result.screenPoint = QuarnEngine::Vector2(e.x, e.y);
        results.push_back(result);
    }
}

void RegisterRaycasterClasses(managed::Image& image)
{
    const char* ns = "QuarnEngine.EventSystems";
    managed::ClassBuilder<RaycasterBase>(image, ns, "RaycasterBase")
        .Parent(UICore::UIComponentBase::StaticClass())
        .Flags(managed::kClassAbstract);
    managed::ClassBuilder<PhysicsQueryCache>(image, ns, "PhysicsQueryCache");
    managed::Class* serializeField = SerializeFieldClass();
    managed::ClassBuilder<PhysicsRaycaster> physics(image, ns, "PhysicsRaycaster");
    physics.Parent(RaycasterBase::StaticClass()).Field("m_HitLayers", &PhysicsRaycaster::m_HitLayers, managed::kFieldPrivate);
    if (serializeField != nullptr)
        physics.FieldAttribute(serializeField);
    managed::ClassBuilder<Physics2DRaycaster>(image, ns, "Physics2DRaycaster").Parent(PhysicsRaycaster::StaticClass());
    managed::ClassBuilder<GraphicRaycaster> graphic(image, ns, "GraphicRaycaster");
    graphic.Parent(RaycasterBase::StaticClass());
    graphic.Field("m_IgnoreReversedGraphics", &GraphicRaycaster::m_IgnoreReversedGraphics, managed::kFieldPrivate)
        .FieldAttributeInstance(FormerName("ignoreReversedGraphics"));
    if (serializeField != nullptr)
        graphic.FieldAttribute(serializeField);
    graphic.Field("m_BlockingObjects", &GraphicRaycaster::m_BlockingObjects, managed::Corlib().int32,
                  managed::kFieldPrivate)
        .FieldAttributeInstance(FormerName("blockingObjects"));
    if (serializeField != nullptr)
        graphic.FieldAttribute(serializeField);
    graphic.Field("m_BlockingMask", &GraphicRaycaster::m_BlockingMask, managed::kFieldPrivate);
    if (serializeField != nullptr)
        graphic.FieldAttribute(serializeField);
}
} // namespace UIEvents
