#include "engine/imgui/GUIMaterials.h"

#include "engine/core/utility/RuntimeInitialize.h"
#include "engine/graphics/effects/GUITexture.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Material.h"
#include "engine/graphics/shaders/ScriptMapper.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/shaders/ShaderPropertySheet.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/ClassTypes.h"

namespace guimaterials_detail
{
const uint32_t kGUIMaterialHideFlags = 61;
const uint32_t kClipTextureHideFlags = 125;
Material* g_Blit = nullptr;
Material* g_Clip = nullptr;
Material* g_ClipText = nullptr;
Texture2D* g_ClipTexture = nullptr;

void Forget(void*)
{
    g_Blit = g_Clip = g_ClipText = nullptr;
    g_ClipTexture = nullptr;
}
RegisterRuntimeInitializeAndCleanup g_ForgetGUIMaterials(nullptr, &Forget);

Material* Cached(Material*& cache, const char* shaderName)
{
    if (cache == nullptr)
    {
        ScriptMapper* mapper = GetScriptMapper();
        Shader* shader = mapper != nullptr ? mapper->FindShader(shaderName) : nullptr;
        if (shader != nullptr)
            cache = Material::CreateMaterial(shader, kGUIMaterialHideFlags);
    }
    EnsureClipTexture();
    return cache;
}
} // namespace guimaterials_detail

void EnsureClipTexture()
{
    namespace d = guimaterials_detail;
    if (d::g_ClipTexture != nullptr)
        return;
    Object* o = Object::Produce(&TypeStorage::Texture2D, 0, kMemBaseObject, kCreateObjectDefault);
    if (o == nullptr)
        return;
    o->Reset();
    o->SetHideFlags(d::kClipTextureHideFlags);
    Texture2D* t = static_cast<Texture2D*>(o);
    d::g_ClipTexture = t;
    t->SetName("QuarnGUIClip");
    if (!t->InitTexture(16, 16, kTexFormatAlpha8, 0, 1, 1, 0))
        return;
    if (TextureImageData* data = t->GetImageData(); data != nullptr && data->pixels != nullptr)
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                data->pixels[y * 16 + x] = x > 0 && x < 15 && y > 0 && y < 15 ? 255 : 0;
    t->UpdateImageDataDontTouchMipmap();
    t->SetFilterMode(0);
    t->SetWrapMode(1);
    if (ShaderPropertySheet* globals = GlobalShaderState::GetProperties())
        globals->SetTextureFromTexture(TexturePropertyNameSet(FastPropertyName::FromName("_GUIClipTexture")), t);
}

Texture2D* GetGUIClipTexture()
{
    return guimaterials_detail::g_ClipTexture;
}

Material* GetGUIBlitMaterial()
{
    return guimaterials_detail::Cached(guimaterials_detail::g_Blit, "Hidden/Internal-GUITextureBlit");
}

Material* GetGUIClipMaterial()
{
    return guimaterials_detail::Cached(guimaterials_detail::g_Clip, "Hidden/Internal-GUITextureClip");
}

Material* GetGUIClipTextMaterial()
{
    return guimaterials_detail::Cached(guimaterials_detail::g_ClipText, "Hidden/Internal-GUITextureClipText");
}

Material* GetGUIRoundedRectMaterialWithClip()
{
    Material* m = GetGUIRoundedRectMaterial();
    EnsureClipTexture();
    return m;
}

void ForgetGUIMaterials()
{
    guimaterials_detail::Forget(nullptr);
}
