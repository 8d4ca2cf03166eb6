#include "engine/scripting/api/GraphicsDrawMesh.h"

#include <cmath>
#include <cstring>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
namespace graphicsdrawmesh_detail
{
// The record filled and handed over; inlined into both matrix forms, since a script drawing many
// meshes a frame pays every call frame of the way.
[[gnu::always_inline]] inline void DrawMeshMatrix(Mesh* mesh, const Matrix4x4& matrix, Material* material,
                                                  int32_t layer, Camera* camera, int32_t submeshIndex,
                                                  managed::Object* properties, int32_t castShadows,
                                                  bool receiveShadows, Object* probeAnchor, bool useLightProbes)
{
    Internal_DrawMeshMatrixArguments arguments;
    std::memset(&arguments, 0, sizeof(arguments));
    arguments.layer = layer;
    arguments.submeshIndex = submeshIndex;
    arguments.matrix = matrix;
    arguments.castShadows = castShadows;
    arguments.receiveShadows = receiveShadows ? 1 : 0;
    // A destroyed anchor compares equal to null: its stale id must not reach the engine.
    arguments.probeAnchorInstanceId =
        probeAnchor != nullptr && ObjectIdentity::NotEqual(probeAnchor, nullptr) ? ObjectIdentity::GetInstanceID(probeAnchor)
                                                                                  : 0;
    arguments.useLightProbes = useLightProbes ? 1 : 0;
    static managed::InternalCall<DrawMeshMatrixCall> call(
        "QuarnEngine.Graphics::Internal_DrawMeshMatrix(QuarnEngine.Internal_DrawMeshMatrixArguments&,"
        "QuarnEngine.MaterialPropertyBlock,QuarnEngine.Material,QuarnEngine.Mesh,QuarnEngine.Camera)");
    call(&arguments, properties, material, mesh, camera);
}
} // namespace graphicsdrawmesh_detail

void Graphics::DrawMesh(Mesh* mesh, const Matrix4x4& matrix, Material* material, int32_t layer, Camera* camera,
                        int32_t submeshIndex, bool castShadows, bool receiveShadows, bool useLightProbes)
{
    graphicsdrawmesh_detail::DrawMeshMatrix(mesh, matrix, material, layer, camera, submeshIndex, nullptr,
                                            castShadows ? 1 : 0, receiveShadows, nullptr, useLightProbes);
}

void Graphics::DrawMeshFull(Mesh* mesh, const Matrix4x4& matrix, Material* material, int32_t layer, Camera* camera,
                            int32_t submeshIndex, managed::Object* properties, int32_t castShadows,
                            bool receiveShadows, Object* probeAnchor, bool useLightProbes)
{
    graphicsdrawmesh_detail::DrawMeshMatrix(mesh, matrix, material, layer, camera, submeshIndex, properties,
                                            castShadows, receiveShadows, probeAnchor, useLightProbes);
}

void Graphics::DrawMeshAtFull(Mesh* mesh, Vector3 position, const Quaternion& rotation, Material* material,
                              int32_t layer, Camera* camera, int32_t submeshIndex, managed::Object* properties,
                              int32_t castShadows, bool receiveShadows, Object* probeAnchor, bool useLightProbes)
{
    DrawMeshFull(mesh, Matrix4x4::TRS(position, rotation, Vector3(1.0f, 1.0f, 1.0f)), material, layer, camera,
                 submeshIndex, properties, castShadows, receiveShadows, probeAnchor, useLightProbes);
}

int32_t Graphics::get_maxDrawMeshInstanceCount()
{
    static const int32_t count = [] {
        static managed::InternalCall<int32_t (*)()> call("QuarnEngine.Graphics::Internal_GetMaxDrawMeshInstanceCount()");
        return call();
    }();
    return count;
}

void Graphics::DrawMeshAt(Mesh* mesh, Vector3 position, const Quaternion& rotation, Material* material,
                          int32_t layer, Camera* camera, int32_t submeshIndex)
{
    DrawMesh(mesh, Matrix4x4::TRS(position, rotation, Vector3(1.0f, 1.0f, 1.0f)), material, layer, camera,
             submeshIndex);
}
void Graphics::Blit(Object* source, RenderTexture* destination)
{
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*)> call(
        "QuarnEngine.Graphics::Blit(QuarnEngine.Texture,QuarnEngine.RenderTexture)");
    call(reinterpret_cast<managed::Object*>(source), reinterpret_cast<managed::Object*>(destination));
}

void Graphics::DrawTexture(Internal_DrawTextureArguments& arguments)
{
    // The graphics module reads the record as its own (the same type), never changing it.
    static managed::InternalCall<void (*)(const Internal_DrawTextureArguments*)> call(
        "QuarnEngine.Graphics::Internal_DrawTexture(QuarnEngine.Internal_DrawTextureArguments&)");
    call(&arguments);
}

void Graphics::Blit(Object* source, RenderTexture* destination, Material* material, int32_t pass)
{
    const Vector2 scale(1.0f, 1.0f);
    const Vector2 offset(0.0f, 0.0f);
    static managed::InternalCall<void (*)(managed::Object*, managed::Object*, managed::Object*, int32_t, bool,
                                          const Vector2*, const Vector2*)>
        call("QuarnEngine.Graphics::INTERNAL_CALL_Internal_BlitMaterial");
    call(reinterpret_cast<managed::Object*>(source), reinterpret_cast<managed::Object*>(destination),
         reinterpret_cast<managed::Object*>(material), pass, true, &scale, &offset);
}

namespace graphicsdrawtexture_detail
{
uint8_t ToByte(float v)
{
    return uint8_t(std::lround(std::fmin(std::fmax(v, 0.0f), 1.0f) * 255.0f));
}
} // namespace graphicsdrawtexture_detail

void Graphics::DrawTextureFull(const Rect& screenRect, Texture* texture, const Rect& sourceRect, int32_t leftBorder,
                               int32_t rightBorder, int32_t topBorder, int32_t bottomBorder, const Color& color,
                               Material* material, int32_t pass)
{
    namespace d = graphicsdrawtexture_detail;
    Internal_DrawTextureArguments a{};
    a.screenRect[0] = screenRect.m_XMin;
    a.screenRect[1] = screenRect.m_YMin;
    a.screenRect[2] = screenRect.m_Width;
    a.screenRect[3] = screenRect.m_Height;
    a.texture = reinterpret_cast<managed::Object*>(texture);
    a.sourceRect[0] = sourceRect.m_XMin;
    a.sourceRect[1] = sourceRect.m_YMin;
    a.sourceRect[2] = sourceRect.m_Width;
    a.sourceRect[3] = sourceRect.m_Height;
    a.leftBorder = leftBorder;
    a.rightBorder = rightBorder;
    a.topBorder = topBorder;
    a.bottomBorder = bottomBorder;
    const uint8_t bytes[4] = {d::ToByte(color.r), d::ToByte(color.g), d::ToByte(color.b), d::ToByte(color.a)};
    std::memcpy(&a.color, bytes, 4);
    a.material = reinterpret_cast<managed::Object*>(material);
    a.pass = pass;
    DrawTexture(a);
}

void Graphics::DrawTexture(const Rect& screenRect, Texture* texture, Material* material, int32_t pass)
{
    DrawTextureFull(screenRect, texture, Rect(0, 0, 1, 1), 0, 0, 0, 0, Color(0.5f, 0.5f, 0.5f, 0.5f), material, pass);
}

void Graphics::DrawTextureBorders(const Rect& screenRect, Texture* texture, int32_t leftBorder, int32_t rightBorder,
                                  int32_t topBorder, int32_t bottomBorder, Material* material, int32_t pass)
{
    DrawTextureFull(screenRect, texture, Rect(0, 0, 1, 1), leftBorder, rightBorder, topBorder, bottomBorder,
                    Color(0.5f, 0.5f, 0.5f, 0.5f), material, pass);
}
} // namespace QuarnEngine
