#include "engine/graphics/camera/CameraPropertyNames.h"

#include "engine/graphics/shaders/FastPropertyName.h"

namespace camerapropertynames_detail
{
CameraPropertyNames g_Names;
} // namespace camerapropertynames_detail

void InitializeCameraPropertyNames()
{
    CameraPropertyNames& n = camerapropertynames_detail::g_Names;
    if (n.resolved || !FastPropertyName::IsInitialized())
        return;
    const struct
    {
        int32_t* id;
        const char* name;
    } names[] = {
        {&n.cameraDepthTexture, "_CameraDepthTexture"},
        {&n.cameraDepthNormalsTexture, "_CameraDepthNormalsTexture"},
        {&n.lastCameraDepthTexture, "_LastCameraDepthTexture"},
        {&n.lastCameraDepthNormalsTexture, "_LastCameraDepthNormalsTexture"},
        {&n.reflection, "_Reflection"},
        {&n.mainTex, "_MainTex"},
        {&n.texel, "_Texel"},
        {&n.level, "_Level"},
        {&n.scale, "_Scale"},
        {&n.radius, "_Radius"},
        {&n.texA, "_TexA"},
        {&n.texB, "_TexB"},
        {&n.value, "_value"},
        {&n.flareTexture, "_FlareTexture"},
        {&n.cameraDepthTextureST, "_CameraDepthTexture_ST"},
        {&n.cameraDepthNormalsTextureST, "_CameraDepthNormalsTexture_ST"},
        {&n.lastCameraDepthTextureST, "_LastCameraDepthTexture_ST"},
        {&n.lastCameraDepthNormalsTextureST, "_LastCameraDepthNormalsTexture_ST"},
        {&n.mainTexST, "_MainTex_ST"},
        {&n.mainTexTexelSize, "_MainTex_TexelSize"},
        {&n.mainTexHDR, "_MainTex_HDR"},
    };
    for (const auto& entry : names)
        FastPropertyName::Init(*entry.id, entry.name);
    n.resolved = true;
}

const CameraPropertyNames& GetCameraPropertyNames()
{
    InitializeCameraPropertyNames();
    return camerapropertynames_detail::g_Names;
}
