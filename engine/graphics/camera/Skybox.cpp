#include "engine/graphics/camera/Skybox.h"

#include <cmath>
#include <cstring>
#include "engine/core/geometry/ChannelInfo.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/core/memory/MemoryMacros.h"
#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/camera/CameraRenderingServices.h"
#include "engine/graphics/camera/DeviceMatrixHelpers.h"
#include "engine/graphics/device/BuiltinShaderParamNames.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/mesh/VertexData.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderRuntime.h"
#include "engine/object/ClassTypes.h"
#include "engine/object/TypeRegistry.h"
#include "engine/object/serialize/TransferFunctions.h"
#include "engine/object/serialize/TypeTreeReadTransfer.h"
#include "engine/object/transform/Transform.h"

namespace skybox_detail
{
struct MaterialReference
{
    int32_t* instanceID;
    static const char* GetTypeString() { return "PPtr<Material>"; }
    template <class TransferFunction>
    void Transfer(TransferFunction& transfer)
    {
        transfer.TransferPPtr(*instanceID);
    }
};

Object* ProduceSkybox(MemLabelId label, int)
{
    return new (label, 16, __FILE__, __LINE__) Skybox(label);
}

void RegisterAtStartUp(void*)
{
    RegisterSkyboxClass();
}
RegisterRuntimeInitializeAndCleanup gSkyboxRegistration(RegisterAtStartUp, nullptr);

const float kCorners[6][4][5] = {
    {{-1, 1, 1, 0, 1}, {1, 1, 1, 1, 1}, {1, -1, 1, 1, 0}, {-1, -1, 1, 0, 0}},
    {{1, 1, -1, 0, 1}, {-1, 1, -1, 1, 1}, {-1, -1, -1, 1, 0}, {1, -1, -1, 0, 0}},
    {{1, 1, 1, 0, 1}, {1, 1, -1, 1, 1}, {1, -1, -1, 1, 0}, {1, -1, 1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {-1, 1, 1, 1, 1}, {-1, -1, 1, 1, 0}, {-1, -1, -1, 0, 0}},
    {{-1, 1, -1, 0, 1}, {1, 1, -1, 1, 1}, {1, 1, 1, 1, 0}, {-1, 1, 1, 0, 0}},
    {{-1, -1, 1, 0, 1}, {1, -1, 1, 1, 1}, {1, -1, -1, 1, 0}, {-1, -1, -1, 0, 0}},
};

SkyboxCubeVertex g_Cube[36];
bool g_CubeBuilt = false;
GfxBuffer* g_CubeBuffer = nullptr;
GfxBuffer* g_SphereBuffer = nullptr;
uint32_t g_SphereVertexCount = 0;

Vector3f Normalized(const Vector3f& v)
{
    const float len = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
    return len > 0.0f ? Vector3f(v.x / len, v.y / len, v.z / len) : v;
}

Vector3f Mid(const Vector3f& a, const Vector3f& b)
{
    return Normalized(Vector3f((a.x + b.x) * 0.5f, (a.y + b.y) * 0.5f, (a.z + b.z) * 0.5f));
}

float SqDist(const Vector3f& a, const Vector3f& b)
{
    const Vector3f d(a.x - b.x, a.y - b.y, a.z - b.z);
    return d.x * d.x + d.y * d.y + d.z * d.z;
}

void BuildSphere(dynamic_array<Vector3f>& tris)
{
    const Vector3f px(1, 0, 0), nx(-1, 0, 0), py(0, 1, 0), ny(0, -1, 0), pz(0, 0, 1), nz(0, 0, -1);
    const Vector3f start[8][3] = {{py, nz, px}, {py, px, pz}, {py, pz, nx}, {py, nx, nz},
                                  {ny, px, nz}, {ny, pz, px}, {ny, nx, pz}, {ny, nz, nx}};
    tris.clear();
    for (const auto& t : start)
        for (const Vector3f& v : t)
            tris.push_back(v);
    for (int round = 0; round < 3; ++round)
    {
        dynamic_array<Vector3f> next(kMemTempAlloc);
        for (size_t i = 0; i + 2 < tris.size(); i += 3)
        {
            const Vector3f a = tris[i], b = tris[i + 1], c = tris[i + 2];
            const Vector3f ab = Mid(a, b), bc = Mid(b, c), ca = Mid(c, a);
            const Vector3f out[12] = {a, ab, ca, ab, b, bc, bc, ca, ab, c, ca, bc};
            for (const Vector3f& v : out)
                next.push_back(v);
        }
        tris.swap(next);
    }
    for (float h : {0.5f, 0.25f})
    {
        dynamic_array<Vector3f> next(kMemTempAlloc);
        for (size_t i = 0; i + 2 < tris.size(); i += 3)
        {
            const Vector3f a = tris[i], b = tris[i + 1], c = tris[i + 2];
            if (std::fabs(a.y) > h || std::fabs(b.y) > h || std::fabs(c.y) > h)
            {
                next.push_back(a);
                next.push_back(b);
                next.push_back(c);
                continue;
            }
            const float dab = std::fabs(a.y - b.y), dbc = std::fabs(b.y - c.y), dca = std::fabs(c.y - a.y);
            Vector3f r, s, p;
            if (dab < dbc && dab < dca)
            {
                r = a; s = b; p = c;
            }
            else if (dab > dbc && dbc < dca)
            {
                r = b; s = c; p = a;
            }
            else
            {
                r = c; s = a; p = b;
            }
            const Vector3f m1 = Mid(p, r), m2 = Mid(p, s);
            const Vector3f first[3] = {p, m1, m2};
            for (const Vector3f& v : first)
                next.push_back(v);
            if (SqDist(m2, r) > SqDist(m1, s))
            {
                const Vector3f rest[6] = {m1, r, s, m2, m1, s};
                for (const Vector3f& v : rest)
                    next.push_back(v);
            }
            else
            {
                const Vector3f rest[6] = {m2, m1, r, m2, r, s};
                for (const Vector3f& v : rest)
                    next.push_back(v);
            }
        }
        tris.swap(next);
    }
}

GfxBuffer* CreateVertexBuffer(GfxDevice& device, const void* data, size_t size, uint32_t stride)
{
    GfxBufferDesc desc = {};
    desc.size = size;
    desc.target = kGfxBufferTargetVertex;
    desc.stride = stride;
    return device.CreateBuffer(desc, data, 0);
}

void ApplyMatrices(GfxDevice& device, Camera& camera)
{
    const float farPlane = camera.GetFar();
    Matrix4x4f world;
    world.SetTranslate(camera.GetPosition());
    Matrix4x4f scale;
    scale.SetScale(Vector3f(farPlane * 10.0f, farPlane * 10.0f, farPlane * 10.0f));
    Matrix4x4f scaled;
    MultiplyMatrices4x4(world, scale, scaled);
    Matrix4x4f projection;
    if (camera.GetOrthographic())
        projection.SetIdentity();
    else
    {
        const float nearPlane = camera.GetNear() * 0.01f;
        projection = camera.BuildProjection(nearPlane, farPlane, camera.GetFov(), camera.GetAspect());
        // Infinite far plane so the box never clips; the epsilon keeps depth inside the range.
        const float e = 1e-6f;
        projection.Get(2, 2) = e - 1.0f;
        projection.Get(3, 2) = -1.0f;
        projection.Get(2, 3) = nearPlane * (e - 2.0f);
    }
    device.SetProjectionMatrix(projection);
    device.UpdateViewProjectionMatrix();
    device.SetWorldMatrix(scaled);
}

void SetSkyLighting(GfxDevice& device)
{
    GfxDeviceState& state = device.GetStateForWrite();
    int colorIndex = -1, posIndex = -1;
    FindBuiltinVector("_LightColor0", &colorIndex);
    FindBuiltinVector("_WorldSpaceLightPos0", &posIndex);
    ColorRGBAf color;
    Vector3f direction(0.0f, 0.0f, -1.0f);
    const CameraRenderingHooks& hooks = GetCameraRenderingHooks();
    if (hooks.renderSettingsSun == nullptr || !hooks.renderSettingsSun(color, direction))
    {
        color = ColorRGBAf(0, 0, 0, 0);
        direction = Vector3f(0.0f, 0.0f, -1.0f);
    }
    if (colorIndex >= 0)
    {
        float* v = state.builtinVectors[colorIndex];
        v[0] = color.r; v[1] = color.g; v[2] = color.b; v[3] = color.a;
    }
    if (posIndex >= 0)
    {
        float* v = state.builtinVectors[posIndex];
        v[0] = direction.x; v[1] = direction.y; v[2] = direction.z; v[3] = 0.0f;
    }
    // Ambient harmonics from an all-zero probe.
    for (const char* name : {"quarn_SHAr", "quarn_SHAg", "quarn_SHAb", "quarn_SHBr", "quarn_SHBg", "quarn_SHBb", "quarn_SHC"})
    {
        int index = -1;
        if (FindBuiltinVector(name, &index))
            std::memset(state.builtinVectors[index], 0, sizeof(float) * 4);
    }
    state.builtinParamsDirty = true;
}

bool ApplySkyPass(Material& material, Shader* shader, ShaderKit::Pass& pass, int index)
{
    SharedMaterialData* data = material.AcquireSharedMaterialData();
    GlobalShaderState* state = GlobalShaderState::Get();
    if (data == nullptr || state == nullptr)
    {
        if (data != nullptr)
            data->Release();
        return false;
    }
    const int32_t applied = SharedMaterialData::ApplyPass(*data, *state, shader, pass, index);
    data->Release();
    return applied != -1;
}
} // namespace skybox_detail

Skybox::Skybox(MemLabelId label) : Behaviour(label)
{
}

Skybox::~Skybox() = default;

void Skybox::Reset()
{
    Behaviour::Reset();
    m_CustomSkybox = 0;
}

const Type* Skybox::GetTypeRecord() const
{
    return &TypeStorage::Skybox;
}

const Type* Skybox::GetTypeStatic()
{
    return &TypeStorage::Skybox;
}

template <class TransferFunction>
void Skybox::TransferFields(TransferFunction& transfer)
{
    Behaviour::Transfer(transfer);
    transfer.Align();
    skybox_detail::MaterialReference material{&m_CustomSkybox};
    transfer.Transfer(material, "m_CustomSkybox");
}

void Skybox::Transfer(BinaryWriteTransfer& transfer) { TransferFields(transfer); }
void Skybox::Transfer(BinaryReadTransfer& transfer) { TransferFields(transfer); }
void Skybox::Transfer(PPtrRemapTransfer& transfer) { TransferFields(transfer); }
void Skybox::Transfer(TypeTreeBuildTransfer& transfer) { TransferFields(transfer); }
void Skybox::Transfer(SwappedBinaryReadTransfer& transfer) { TransferFields(transfer); }
void Skybox::Transfer(TypeTreeReadTransfer& transfer) { TransferFields(transfer); }

Material* Skybox::GetMaterial() const
{
    if (m_CustomSkybox == 0)
        return nullptr;
    Object* o = PPtrDereference(m_CustomSkybox);
    return o != nullptr && o->Is<Material>() ? static_cast<Material*>(o) : nullptr;
}

void RegisterSkyboxClass()
{
    ClassImplementation implementation;
    implementation.factory = skybox_detail::ProduceSkybox;
    implementation.size = int32_t(sizeof(Skybox));
    SetClassImplementation(TypeStorage::Skybox, implementation);
}

const SkyboxCubeVertex* GetSkyboxCubeVertices()
{
    namespace d = skybox_detail;
    if (!d::g_CubeBuilt)
    {
        static const int kOrder[6] = {0, 1, 2, 0, 2, 3};
        for (int face = 0; face < 6; ++face)
            for (int k = 0; k < 6; ++k)
            {
                const float* c = d::kCorners[face][kOrder[k]];
                SkyboxCubeVertex& v = d::g_Cube[face * 6 + k];
                v.position[0] = c[0];
                v.position[1] = c[1];
                v.position[2] = c[2];
                v.color = 0xFFFFFFFFu;
                v.uv[0] = c[3];
                v.uv[1] = c[4];
            }
        d::g_CubeBuilt = true;
    }
    return d::g_Cube;
}

const dynamic_array<Vector3f>& GetSkyboxSphereVertices()
{
    static dynamic_array<Vector3f> vertices(kMemRenderer);
    if (vertices.empty())
        skybox_detail::BuildSphere(vertices);
    return vertices;
}

void ReleaseSkyboxMeshes()
{
    namespace d = skybox_detail;
    if (GetGfxDevice() != nullptr)
    {
        if (d::g_CubeBuffer != nullptr)
            GetGfxDevice()->DeleteBuffer(d::g_CubeBuffer);
        if (d::g_SphereBuffer != nullptr)
            GetGfxDevice()->DeleteBuffer(d::g_SphereBuffer);
    }
    d::g_CubeBuffer = nullptr;
    d::g_SphereBuffer = nullptr;
    d::g_SphereVertexCount = 0;
}

namespace skybox_detail
{
void DrawSkyboxGeometry(GfxDevice& device, Material* material, Shader* shader, ShaderKit::SubShader* sub,
                        int32_t onlyFace);

// The material's shader and active sub-shader; null without a device or either of them.
ShaderKit::SubShader* SkySubShader(Material* material, Shader*& shader)
{
    shader = material != nullptr && GetGfxDevice() != nullptr ? material->GetShader() : nullptr;
    ShaderKit::RuntimeShader* runtime = shader != nullptr ? shader->GetRuntimeShader() : nullptr;
    return runtime != nullptr ? runtime->GetActiveSubShader() : nullptr;
}
} // namespace skybox_detail

void RenderSkybox(Material* material, Camera& camera)
{
    namespace d = skybox_detail;
    Shader* shader = nullptr;
    ShaderKit::SubShader* sub = d::SkySubShader(material, shader);
    if (sub == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    DeviceMVPMatricesState saved(device);
    d::ApplyMatrices(device, camera);
    d::SetSkyLighting(device);
    d::DrawSkyboxGeometry(device, material, shader, sub, -1);
}

void RenderSkyboxAroundOrigin(Material* material, const Matrix4x4f& view, const Matrix4x4f& projection,
                              float boxScale, int32_t onlyFace)
{
    namespace d = skybox_detail;
    Shader* shader = nullptr;
    ShaderKit::SubShader* sub = d::SkySubShader(material, shader);
    if (sub == nullptr)
        return;
    GfxDevice& device = *GetGfxDevice();
    DeviceMVPMatricesState saved(device);
    Matrix4x4f world;
    world.SetScale(Vector3f(boxScale, boxScale, boxScale));
    device.SetViewMatrix(view);
    device.SetProjectionMatrix(projection);
    device.UpdateViewProjectionMatrix();
    device.SetWorldMatrix(world);
    d::SetSkyLighting(device);
    d::DrawSkyboxGeometry(device, material, shader, sub, onlyFace);
}

void skybox_detail::DrawSkyboxGeometry(GfxDevice& device, Material* material, Shader* shader,
                                       ShaderKit::SubShader* sub, int32_t onlyFace)
{
    namespace d = skybox_detail;

    ChannelInfo channels[8];
    std::memset(channels, 0, sizeof(channels));
    channels[kShaderChannelVertex] = {0, 0, kChannelFormatFloat, 3};
    channels[kShaderChannelColor] = {0, 12, kChannelFormatColor, 4};
    const bool cube = sub->GetPassCount() == 6;
    if (cube)
    {
        if (d::g_CubeBuffer == nullptr)
            d::g_CubeBuffer = d::CreateVertexBuffer(device, GetSkyboxCubeVertices(), sizeof(SkyboxCubeVertex) * 36,
                                                    sizeof(SkyboxCubeVertex));
        channels[kShaderChannelTexCoord0] = {0, 16, kChannelFormatFloat, 2};
        VertexDeclaration* decl = device.GetVertexDeclaration(channels);
        const VertexStreamSource stream = {d::g_CubeBuffer, uint32_t(sizeof(SkyboxCubeVertex))};
        for (int face = 0; face < 6; ++face)
        {
            if (onlyFace >= 0 && face != onlyFace)
                continue;
            ShaderKit::Pass* pass = sub->GetPass(face);
            if (pass == nullptr || !d::ApplySkyPass(*material, shader, *pass, face))
                continue;
            DrawBuffersRange range = {};
            range.topology = kPrimitiveTriangles;
            range.firstVertex = uint32_t(face * 6);
            range.vertexCount = 6;
            device.DrawBuffers(nullptr, &stream, 1, &range, 1, decl,
                               (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0));
        }
        return;
    }
    if (d::g_SphereBuffer == nullptr)
    {
        const dynamic_array<Vector3f>& unit = GetSkyboxSphereVertices();
        dynamic_array<uint8_t> bytes(kMemTempAlloc);
        bytes.resize_uninitialized(unit.size() * 28);
        for (size_t i = 0; i < unit.size(); ++i)
        {
            uint8_t* v = bytes.data() + i * 28;
            const float p[3] = {unit[i].x, unit[i].y, unit[i].z};
            const uint32_t white = 0xFFFFFFFFu;
            std::memcpy(v, p, 12);
            std::memcpy(v + 12, &white, 4);
            std::memcpy(v + 16, p, 12);
        }
        d::g_SphereBuffer = d::CreateVertexBuffer(device, bytes.data(), bytes.size(), 28);
        d::g_SphereVertexCount = uint32_t(unit.size());
    }
    channels[kShaderChannelTexCoord0] = {0, 16, kChannelFormatFloat, 3};
    VertexDeclaration* decl = device.GetVertexDeclaration(channels);
    const VertexStreamSource stream = {d::g_SphereBuffer, 28u};
    for (int i = 0; i < sub->GetPassCount(); ++i)
    {
        ShaderKit::Pass* pass = sub->GetPass(i);
        if (pass == nullptr)
            continue;
        const int32_t mode = pass->m_State.m_LightMode;
        if (mode != kPassLightModeAlways && mode != kPassLightModeVertex && mode != kPassLightModeForwardBase)
            continue;
        if (!d::ApplySkyPass(*material, shader, *pass, i))
            continue;
        DrawBuffersRange range = {};
        range.topology = kPrimitiveTriangles;
        range.vertexCount = d::g_SphereVertexCount;
        device.DrawBuffers(nullptr, &stream, 1, &range, 1, decl,
                           (1u << kShaderChannelVertex) | (1u << kShaderChannelColor) | (1u << kShaderChannelTexCoord0));
    }
}
