#include "engine/vr/VRSplashScreen.h"
#include <cmath>
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/files/scenes/LoadSceneOperation.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/mesh/Mesh.h"
#include "engine/graphics/renderer/MeshRenderer.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/object/transform/Transform.h"
#include "engine/player/input/InputManager.h"
#include "engine/player/input/TimeManager.h"
#include "engine/player/settings/BuiltinResourceManager.h"
#include "engine/player/settings/PlayerSettings.h"
#include "engine/startup/PlayerFirstScene.h"
#include "engine/vr/VRDevice.h"

namespace vrsplash_detail
{
VRSplashScreen::ClockFunction g_Clock = nullptr;
const int32_t kEscapeKey = 27;
const uint32_t kClearSolidColor = 2;
const uint32_t kHiddenDontSave = 61;
const float kQuadColor = 0.5f;

double Now()
{
    return g_Clock != nullptr ? g_Clock() : GetTimeSinceStartup();
}

template <class T>
T* ComponentOf(int32_t gameObjectId)
{
    GameObject* go = PPtr<GameObject>(gameObjectId).Dereference();
    return go != nullptr ? go->QueryComponent<T>() : nullptr;
}

void SetQuadColor(Mesh& mesh, float factor)
{
    const size_t count = mesh.GetVertexCount();
    dynamic_array<ColorRGBAf> colors(kMemTempAlloc);
    const float c = kQuadColor * factor;
    colors.resize_initialized(count, ColorRGBAf(c, c, c, c));
    mesh.SetColors(colors.data(), count);
}

Vector3f Forward(const Quaternionf& q)
{
    return RotateVectorByQuat(q, Vector3f(0.0f, 0.0f, 1.0f));
}
} // namespace vrsplash_detail

void VRSplashScreen::SetClock(ClockFunction clock)
{
    vrsplash_detail::g_Clock = clock;
}

void VRSplashScreen::LogoScale(int32_t width, int32_t height, float scale, float& widthFactor, float& heightFactor)
{
    const int32_t a = height != 0 ? width / height : 0;
    if (a > 1)
    {
        widthFactor = 1.0f;
        heightFactor = 1.0f / float(a);
    }
    else if (a == 1)
    {
        widthFactor = 1.0f;
        heightFactor = 1.0f;
    }
    else
    {
        // A logo taller than wide: its own proportion (the integer ratio would be 0 and hide it).
        widthFactor = height != 0 ? float(width) / float(height) : 0.0f;
        heightFactor = 1.0f;
    }
    widthFactor *= scale;
    heightFactor *= scale;
}

VRSplashScreen::VRSplashScreen(const VRSplashSettings& settings)
{
    m_LoadFirstScene = settings.loadFirstScene;
    m_DisplayDuration = settings.displayDuration;
    m_FadeDuration = settings.fadeDuration;
    m_Distance = settings.distance;
    for (int i = 0; i < 4; ++i)
        m_BackgroundColor[i] = settings.backgroundColor[i];
    m_AllowQuit = settings.allowQuit;
    m_FollowHead = settings.followHeadMode == 1 ? 1 : 0;

    GameObject* camera = CreateGameObjectWithComponents("camera", "Transform", "Camera", nullptr);
    if (camera == nullptr)
        return;
    m_CameraObject = camera->GetInstanceID();
    Transform* cameraTransform = camera->QueryComponent<Transform>();
    const Vector3f position(settings.cameraPosition[0], settings.cameraPosition[1], settings.cameraPosition[2]);
    if (cameraTransform != nullptr)
        cameraTransform->SetPosition(position);
    if (Camera* component = camera->QueryComponent<Camera>())
    {
        component->SetClearFlags(vrsplash_detail::kClearSolidColor);
        PlayerSettings* player = GetPlayerSettingsPtr();
        // A splash image of the project's own is drawn on a clear background.
        if (player != nullptr && PPtrDereference(player->m_SplashScreen.m_VirtualRealitySplashScreen) != nullptr)
            for (int i = 0; i < 4; ++i)
                m_BackgroundColor[i] = 0.0f;
        component->SetBackgroundColor(
            ColorRGBAf(m_BackgroundColor[0], m_BackgroundColor[1], m_BackgroundColor[2], m_BackgroundColor[3]));
    }
    GameObject* root = CreateGameObjectWithComponents("SplashRootObject", "Transform", nullptr);
    if (root != nullptr)
    {
        m_RootObject = root->GetInstanceID();
        if (Transform* rootTransform = root->QueryComponent<Transform>())
            rootTransform->SetPosition(cameraTransform != nullptr ? cameraTransform->GetPosition() : position);
    }
}

VRSplashScreen::~VRSplashScreen()
{
    if (m_LoadOperation != nullptr)
        m_LoadOperation->Release();
    m_LoadOperation = nullptr;
}

GameObject* VRSplashScreen::GetCamera() const
{
    return PPtr<GameObject>(m_CameraObject).Dereference();
}

GameObject* VRSplashScreen::GetRoot() const
{
    return PPtr<GameObject>(m_RootObject).Dereference();
}

void VRSplashScreen::DropObjects()
{
    m_CameraObject = 0;
    m_RootObject = 0;
}

bool VRSplashScreen::Update(VRSplashFinishedCallback callback)
{
    namespace d = vrsplash_detail;
    if (m_AllowQuit != 0)
        if (InputManager* input = GetInputManagerPtr())
            if (input->IsKeyHeldOrDown(d::kEscapeKey))
            {
                input->RequestQuit();
                return false;
            }
    // Once the first scene is let in, it replaces the start-up scene and the splash camera with
    // it: the end below must still be reached, so that the device hears of it.
    const bool sceneLetIn = m_Showing == 0 && m_LoadFirstScene != 0 && m_LoadOperation != nullptr;
    if (GetCamera() == nullptr && !sceneLetIn)
        return false;
    const double now = d::Now();
    if (m_Started == 0)
    {
        ShowLogo(0, 1.0f);
        if (m_LoadFirstScene != 0)
        {
            m_LoadOperation = PlayerLoadFirstScene(true);
            if (m_LoadOperation != nullptr)
                m_LoadOperation->SetAllowSceneActivation(false);
        }
        m_StartTime = now;
        m_FadeStartTime = m_StartTime + m_DisplayDuration - m_FadeDuration;
        m_EndTime = m_FadeStartTime + m_FadeDuration;
        m_LastUpdateTime = now;
        m_Started = 1;
        return true;
    }
    if (now < m_FadeStartTime)
    {
        if (m_Showing != 0 && m_FollowHead != 0)
            FollowHead(callback);
        return true;
    }
    if (m_Showing != 0)
    {
        if (m_FadeDuration > 0.0)
        {
            const float alpha = float(1.0 - (m_EndTime - now) / m_FadeDuration);
            if (alpha <= 1.0f)
            {
                Fade(alpha);
                return true;
            }
        }
        // A load that could not start is not waited for.
        if (m_LoadFirstScene != 0 && m_LoadOperation != nullptr && m_LoadOperation->GetState() != 1 &&
            !m_LoadOperation->IsDone())
            return true;
        if (GameObject* root = GetRoot())
            root->SetActive(false);
        m_Showing = 0;
        return true;
    }
    if (m_LoadFirstScene != 0)
    {
        if (m_LoadOperation != nullptr)
        {
            m_LoadOperation->SetAllowSceneActivation(true);
            if (!m_LoadOperation->IsDone())
                return true;
        }
        DropObjects();
        if (VRDevice* device = GetVRDevice())
            device->SplashQuery();
        if (m_LoadOperation != nullptr)
            m_LoadOperation->Release();
        m_LoadOperation = nullptr;
        return false;
    }
    DropObjects();
    if (VRDevice* device = GetVRDevice())
        device->SplashQuery();
    // The synchronous first-scene load replaces the start-up scene's objects.
    PlayerLoadFirstScene(false);
    return false;
}

void VRSplashScreen::ShowLogo(int32_t textureId, float scale)
{
    Texture* texture = PPtr<Texture>(textureId).Dereference();
    if (texture == nullptr)
        if (PlayerSettings* player = GetPlayerSettingsPtr())
            texture = PPtr<Texture>(player->m_SplashScreen.m_VirtualRealitySplashScreen).Dereference();
    if (texture == nullptr)
        texture = static_cast<Texture*>(
            GetBuiltinResourceManager().GetResource(TypeOf<Texture2D>(), core::string("QuarnSplash-cube.png")));
    if (texture == nullptr)
        return;
    float widthFactor = 0.0f, heightFactor = 0.0f;
    LogoScale(texture->GetDataWidth(), texture->GetDataHeight(), scale, widthFactor, heightFactor);
    GameObject* root = GetRoot();
    if (root == nullptr || root->QueryComponent<Transform>() == nullptr)
        return;
    Transform& parent = *root->QueryComponent<Transform>();
    const Vector3f position(0.0f, 0.0f, m_Distance);
    VRDevice* device = GetVRDevice();
    if (device != nullptr &&
        device->GetSplashPose(texture, Vector3f(0.0f, 0.0f, 3.0f), Vector3f(widthFactor, heightFactor, 1.0f)) != 0)
    {
        MakeQuad(parent, texture->GetInstanceID(), position, Vector3f(widthFactor * 0.5f, heightFactor, 1.0f));
        // The device draws the splash itself: the splash camera no longer follows it.
        if (Camera* camera = vrsplash_detail::ComponentOf<Camera>(m_CameraObject))
        {
            camera->SetStereoTargetEye(0);
            device->DetachCamera(*camera);
        }
        return;
    }
    MakeQuad(parent, texture->GetInstanceID(), position, Vector3f(widthFactor, heightFactor, 1.0f));
}

void VRSplashScreen::MakeQuad(Transform& parent, int32_t textureId, const Vector3f& position, const Vector3f& scale)
{
    GameObject* quad = CreateGameObjectWithComponents("Quad", "Transform", "MeshFilter", "MeshRenderer", nullptr);
    if (quad == nullptr)
        return;
    MeshFilter* filter = quad->QueryComponent<MeshFilter>();
    Mesh* mesh = static_cast<Mesh*>(GetBuiltinResourceManager().GetResource(TypeOf<Mesh>(), core::string("Quad.fbx")));
    if (filter != nullptr)
        filter->SetSharedMesh(mesh != nullptr ? mesh->GetInstanceID() : 0);
    if (mesh != nullptr)
        vrsplash_detail::SetQuadColor(*mesh, 1.0f);
    ScriptMapper* mapper = GetScriptMapper();
    Shader* shader = mapper != nullptr ? mapper->FindShader("Hidden/Internal-GUITexture") : nullptr;
    Material* material = Material::CreateMaterial(shader, vrsplash_detail::kHiddenDontSave);
    if (material != nullptr)
    {
        int32_t mainTex = -1;
        FastPropertyName::Init(mainTex, "_MainTex");
        material->SetTexture(mainTex, PPtr<Texture>(textureId).Dereference());
        if (MeshRenderer* renderer = quad->QueryComponent<MeshRenderer>())
            renderer->SetMaterial(material->GetInstanceID(), 0);
    }
    Transform* transform = quad->QueryComponent<Transform>();
    if (transform == nullptr)
        return;
    transform->SetParent(&parent, WorldPositionStays);
    transform->SetLocalPosition(position);
    transform->SetLocalScale(scale);
}

void VRSplashScreen::FollowHead(VRSplashFinishedCallback callback)
{
    Transform* head = vrsplash_detail::ComponentOf<Transform>(m_CameraObject);
    Transform* root = vrsplash_detail::ComponentOf<Transform>(m_RootObject);
    if (head == nullptr || root == nullptr)
        return;
    const double now = vrsplash_detail::Now();
    const float dt = float(now - m_LastUpdateTime);
    m_LastUpdateTime = now;
    const Vector3f headPosition = head->GetPosition();
    const Quaternionf headRotation = head->GetRotation();
    const Vector3f previousOffset = root->GetPosition() - headPosition;
    const bool wasInitialized = m_FollowInitialized != 0;
    Quaternionf rotation;
    if (wasInitialized)
    {
        const Quaternionf rootRotation = root->GetRotation();
        float cosine = Dot(vrsplash_detail::Forward(headRotation), vrsplash_detail::Forward(rootRotation));
        cosine = cosine > 1.0f ? 1.0f : (cosine < -1.0f ? -1.0f : cosine);
        const float angle = std::acos(cosine) * 57.295776f;
        m_FollowSpeed += dt * (angle < 7.5f ? -0.05f * angle : 0.05f);
        m_FollowSpeed = m_FollowSpeed > 0.05f ? 0.05f : (m_FollowSpeed < -0.05f ? -0.05f : m_FollowSpeed);
        m_FollowFraction += dt * m_FollowSpeed;
        if (m_FollowFraction < 0.0f)
        {
            m_FollowFraction = 0.0f;
            m_FollowSpeed = 0.0f;
        }
        else if (m_FollowFraction > 0.05f)
            m_FollowFraction = 0.05f;
        rotation = QuaternionSlerp(rootRotation, headRotation, m_FollowFraction);
    }
    else
    {
        rotation = headRotation;
        m_FollowInitialized = 1;
    }
    // No roll: the quad stays level.
    Vector3f euler = QuaternionToEuler(rotation, 4);
    euler.z = 0.0f;
    rotation = EulerToQuaternion(euler, 4);
    const Vector3f offset = RotateVectorByQuat(rotation, Vector3f(0.0f, 0.0f, m_Distance));
    root->SetPosition(headPosition + offset);
    root->SetRotation(rotation);
    if (callback == nullptr)
        return;
    Vector3f velocity(0.0f, 0.0f, 0.0f);
    if (wasInitialized && dt != 0.0f)
        velocity = (offset - previousOffset) / dt;
    const float q[4] = {headRotation.x, headRotation.y, headRotation.z, headRotation.w};
    const float o[3] = {offset.x, offset.y, offset.z};
    const float v[3] = {velocity.x, velocity.y, velocity.z};
    callback(q, o, v);
}

void VRSplashScreen::Fade(float alpha)
{
    if (Transform* quad = FindGameObjectByPath("Quad"))
        if (GameObject* go = quad->GetGameObjectPtr())
            if (MeshFilter* filter = go->QueryComponent<MeshFilter>())
                if (Mesh* mesh = filter->GetSharedMeshPtr())
                    vrsplash_detail::SetQuadColor(*mesh, 1.0f - alpha);
    if (Camera* camera = vrsplash_detail::ComponentOf<Camera>(m_CameraObject))
    {
        camera->SetClearFlags(vrsplash_detail::kClearSolidColor);
        const float k = 1.0f - alpha;
        camera->SetBackgroundColor(ColorRGBAf(m_BackgroundColor[0] * k, m_BackgroundColor[1] * k,
                                              m_BackgroundColor[2] * k, m_BackgroundColor[3] * k));
    }
}
