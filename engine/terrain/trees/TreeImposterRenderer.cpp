#include "engine/terrain/trees/TreeImposterRenderer.h"
#include "engine/core/utility/EndRequest.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include "engine/core/math/Quaternionf.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraManager.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/ImmediateDrawing.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/GameObject.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/PlayerLoop.h"
#include "engine/player/services/ComponentRules.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/terrain/TreeDatabase.h"

namespace treeimposter_detail
{
constexpr float kPi = 3.14159265358979f;
constexpr float kTurnThreshold = 0.0017453292f; // 0.1 degree

// Into (-pi, pi].
float WrapAngle(float a)
{
    a = std::fmod(a, 2.0f * kPi);
    if (a <= -kPi)
        a += 2.0f * kPi;
    else if (a > kPi)
        a -= 2.0f * kPi;
    return a;
}

RenderTexture* MakeImposterTexture(int32_t width, bool mipMaps)
{
    Object* o = Object::Produce(&TypeStorage::RenderTexture, 0, kMemTerrain, kCreateObjectDefault);
    if (o == nullptr)
        return nullptr;
    RenderTexture* texture = static_cast<RenderTexture*>(o);
    texture->Reset();
    texture->SetHideFlags(61);
    texture->SetName("Tree Imposter Texture");
    texture->SetWidth(width);
    texture->SetHeight(TreeImposterRenderer::kSlotHeight);
    texture->SetColorFormat(0);
    texture->SetDepthFormat(1);
    texture->SetSRGBReadWrite(false);
    texture->SetMipMap(mipMaps);
    texture->SetMipMapBias(-1.0f);
    texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
    texture->Create();
    return texture;
}
} // namespace treeimposter_detail

TreeImposterLayout ComputeTreeImposterLayout(const float* aspects, size_t count)
{
    TreeImposterLayout layout;
    if (count == 0)
        return layout;
    // An aspect that is not a positive number (a tree without width or height) gets no share; an
    // infinite one counts as the widest, 1. The sum stays finite and at least `count`.
    auto share = [aspects](size_t i) {
        const double a = double(aspects[i]);
        return a > 0.0 ? 256.0 * std::min(a, 1.0) : 0.0;
    };
    double sum = 0.0;
    for (size_t i = 0; i < count; ++i)
        sum += share(i) + 1.0;
    const int64_t d = int64_t(sum + 0.5);
    int64_t p = 1;
    while (p < d)
        p <<= 1;
    int64_t w = (d - p / 2 < p - d) ? p / 2 : p;
    layout.width = int32_t(std::min<int64_t>(w, TreeImposterRenderer::kMaximumWidth));
    const float texel = 1.0f / float(layout.width);
    double offset = 0.0;
    for (size_t i = 0; i < count; ++i)
    {
        const double part = share(i) / sum;
        layout.slots.push_back(Rectf(float(offset) + texel, 0.0f, std::max(float(part) - 2.0f * texel, 0.0f), 1.0f));
        offset += part;
    }
    return layout;
}

TreeImposterRenderer::TreeImposterRenderer(TreeDatabase& database)
    : m_Database(database), m_LastPitch(std::numeric_limits<float>::infinity()),
      m_LastYaw(std::numeric_limits<float>::infinity())
{
    namespace d = treeimposter_detail;
    m_CameraMatrix.SetIdentity();
    std::vector<float> aspects;
    for (const TreeDatabase::Prototype& prototype : database.m_PreparedPrototypes)
        aspects.push_back(prototype.treeAspectRatio);
    TreeImposterLayout layout = ComputeTreeImposterLayout(aspects.data(), aspects.size());
    m_Width = layout.width;
    m_Slots = std::move(layout.slots);
    // Without prototypes there is nothing to picture: no textures and no camera.
    if (m_Width == 0)
        return;
    m_TextureA = d::MakeImposterTexture(m_Width, false);
    m_TextureB = d::MakeImposterTexture(m_Width, true);

    GameObject* object = CreateGameObjectWithHideFlags("Imposter Camera", true, 61, "Camera", nullptr);
    Camera* camera = object != nullptr ? object->QueryComponent<Camera>() : nullptr;
    if (camera == nullptr)
        return;
    m_CameraObjectID = object->GetInstanceID();
    m_CameraID = camera->GetInstanceID();
    SetTarget(m_TextureB);
    camera->SetClearFlags(2);
    camera->SetBackgroundColor(ColorRGBAf(0.2f, 0.2f, 0.2f, 0.0f));
    camera->SetOrthographic(true);
    camera->SetCullingMask(0);
    camera->SetEnabled(false);
    if (IsWorldPlayingThisFrame())
        if (bool (*keep)(Object*) = GetCoreBindingHooks().dontDestroyOnLoad)
            keep(object);
}

TreeImposterRenderer::~TreeImposterRenderer()
{
    if (Object* object = FindObjectInInstanceIDMap(m_CameraObjectID))
        DestroyObjectImmediate(object);
    if (m_TextureA != nullptr)
        DestroyObjectImmediate(m_TextureA);
    if (m_TextureB != nullptr)
        DestroyObjectImmediate(m_TextureB);
}

Camera* TreeImposterRenderer::GetCamera() const
{
    return static_cast<Camera*>(FindObjectInInstanceIDMap(m_CameraID));
}

void TreeImposterRenderer::SetTarget(RenderTexture* texture)
{
    if (Camera* camera = GetCamera())
        camera->SetTargetTexture(texture != nullptr ? texture->GetInstanceID() : 0);
}

bool TreeImposterRenderer::Update(Camera& renderingCamera)
{
    namespace d = treeimposter_detail;
    if (m_Width == 0 || GetCamera() == nullptr)
        return false;
    bool switched = false;
    if (m_StillUpdates >= kStillUpdatesBeforeMipMapped && !m_UseB)
    {
        m_UseB = true;
        SetTarget(m_TextureB);
        switched = true;
    }
    const Vector3f euler = QuaternionToEuler(renderingCamera.GetGameObject().GetTransform().GetRotation());
    const float pitch = euler.x, yaw = euler.y;
    if (!switched)
    {
        RenderTexture* current = GetCurrentTexture();
        const bool hasSurfaces = current != nullptr && current->IsCreated();
        if (hasSurfaces)
        {
            const bool anglesSet = std::isfinite(m_LastPitch) && std::isfinite(m_LastYaw);
            if (anglesSet && std::fabs(d::WrapAngle(pitch - m_LastPitch)) < d::kTurnThreshold &&
                std::fabs(d::WrapAngle(yaw - m_LastYaw)) < d::kTurnThreshold)
            {
                ++m_StillUpdates;
                return false;
            }
            m_StillUpdates = 0;
            // A turning view renders every frame into the texture without mip maps.
            if (m_UseB)
            {
                m_UseB = false;
                SetTarget(m_TextureA);
                switched = true;
            }
        }
    }
    m_LastPitch = pitch;
    m_LastYaw = yaw;
    Render();
    return switched;
}

void TreeImposterRenderer::Render()
{
    Camera* camera = GetCamera();
    GfxDevice* device = GetGfxDevice();
    ++m_RenderCount;
    if (camera == nullptr)
        return;
    Transform& transform = camera->GetGameObject().GetTransform();
    transform.SetRotation(EulerToQuaternion(Vector3f(m_LastPitch, m_LastYaw, 0.0f)));
    camera->OnTransformChanged();
    m_CameraMatrix = camera->GetCameraToWorldMatrix();
    if (device == nullptr)
        return;
    if (!device->GetState().insideFrame)
        device->BeginFrame();
    CameraManager* manager = GetCameraManagerPtr();
    Camera* previous = manager != nullptr ? manager->GetCurrentCamera() : nullptr;
    // Drawn in the middle of another camera's work: its target comes back afterwards.
    RenderTexture* previousTarget = RenderTexture::GetActive();
    camera->SetNormalizedViewportRect(Rectf(0.0f, 0.0f, 1.0f, 1.0f));
    camera->SetClearFlags(2);
    camera->SetupCurrent();
    camera->ClearCamera(false);
    if (void (*apply)() = GetCameraRenderingHooks().applyFogAndAmbient)
        apply();
    m_LastRenderedPrototypes = 0;
    for (size_t i = 0; i < m_Slots.size() && i < m_Database.m_PreparedPrototypes.size(); ++i)
    {
        // An end asked for (EndRequest.h) leaves the remaining prototypes: the view is marked as
        // never rendered, so that the next update renders them all.
        if (EndIsRequested())
        {
            m_LastPitch = m_LastYaw = std::numeric_limits<float>::quiet_NaN();
            break;
        }
        RenderPrototype(m_Slots[i], i);
        ++m_LastRenderedPrototypes;
    }
    if (manager != nullptr)
        manager->SetCurrentCameraOnly(previous);
    RenderTexture::SetActive(previousTarget);
}

void TreeImposterRenderer::RenderPrototype(const Rectf& slot, size_t prototypeIndex)
{
    const TreeDatabase::Prototype& prototype = m_Database.m_PreparedPrototypes[prototypeIndex];
    Mesh* mesh = prototype.mesh.Dereference();
    if (prototype.materials.empty() || mesh == nullptr)
        return;
    Camera* camera = GetCamera();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (camera == nullptr || state == nullptr)
        return;
    const float h = prototype.treeHeight, r = prototype.treeWidth, a = prototype.treeAspectRatio;
    Transform& transform = camera->GetGameObject().GetTransform();
    const Vector3f forward = RotateVectorByQuat(transform.GetRotation(), Vector3f(0.0f, 0.0f, 1.0f));
    const Vector3f centre(0.0f, prototype.treeVisibleHeight - h * 0.5f, 0.0f);
    transform.SetPosition(centre - forward * (2.0f * (h + r)));
    // The transform's change message may reach the camera later; its view is needed now.
    camera->OnTransformChanged();
    camera->SetClearFlags(4);
    camera->SetNormalizedViewportRect(slot);
    camera->SetAspect(std::min(a, 1.0f));
    camera->SetOrthographicSize(std::max(h, r) * 0.5f);
    camera->SetupCurrent();
    Matrix4x4f identity;
    identity.SetIdentity();
    for (size_t m = 0; m < prototype.materials.size(); ++m)
    {
        Material* material = prototype.materials[m];
        if (material == nullptr)
            continue;
        const int passes = material->GetPassCount();
        for (int pass = 0; pass < passes; ++pass)
        {
            const int32_t channels = material->SetPass(pass, *state);
            if (channels < 0)
                continue;
            DrawMeshWithMatrix(uint32_t(channels), *mesh, identity, int32_t(m));
        }
    }
}

float TreeImposterRenderer::ComputeViewAngleFade(float& lift, float& minimumFade) const
{
    namespace d = treeimposter_detail;
    // Before the first rendering the pitch is unknown: taken as level.
    float g = std::isfinite(m_LastPitch) ? m_LastPitch * 180.0f / d::kPi : 0.0f;
    if (g > 90.0f)
        g -= 360.0f;
    lift = 1.0f - std::cos(g * d::kPi / 180.0f);
    float fade = 0.0f;
    if (std::fabs(g) >= 40.0f)
    {
        const float t = std::clamp((std::fabs(g) - 40.0f) / 50.0f, 0.0f, 1.0f);
        fade = 3.0f * t * t - 2.0f * t * t * t;
    }
    minimumFade = fade > 0.1f ? fade : 0.1f;
    return fade;
}
