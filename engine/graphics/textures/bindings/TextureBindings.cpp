// The native side of the texture scripting classes: settings, the pixel paths of 2D textures
// (with the readable guard and size checks before every copy), reading back the active target,
// and render texture creation, description and lifetime.
#include "engine/graphics/textures/bindings/TextureBindings.h"

#include <cstring>
#include "engine/core/geometry/TextureAtlas.h"
#include "engine/core/log/Log.h"
#include "engine/core/math/ColorRGBA.h"
#include "engine/graphics/device/GfxDevice.h"
#include "engine/graphics/device/GfxDeviceSetup.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/shaders/Shader.h"
#include "engine/graphics/textures/BuiltinTextures.h"
#include "engine/graphics/textures/Image.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/Texture2DPacking.h"
#include "engine/graphics/textures/TextureFormat.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/RenderTextureDescriptor.h"
#include "engine/scripting/api/Vector2.h"
#include "platform/managed/Class.h"
#include "platform/managed/Runtime.h"

int64_t TexturePixels32Length(int32_t width, int32_t height, int32_t mip, int32_t blockSize)
{
    const int32_t shift = mip < 0 ? 0 : (mip > 31 ? 31 : mip);
    const int64_t w = std::max<int64_t>(int64_t(width > 0 ? width : 0) >> shift, blockSize);
    const int64_t h = std::max<int64_t>(int64_t(height > 0 ? height : 0) >> shift, blockSize);
    return w * h;
}

int32_t RenderTextureDepthFormatFromBits(int32_t bits)
{
    return bits <= 0 ? 0 : (bits <= 16 ? 1 : 2);
}

int32_t RenderTextureDepthBitsFromFormat(int32_t format)
{
    return format == 1 ? 16 : (format == 2 ? 24 : 0);
}

namespace texturebindings_detail
{
typedef managed::Object MObj;

template <typename T>
T& Self(MObj* object)
{
    Object* native = static_cast<Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<T>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<T*>(native);
}

template <typename T>
T* NativeOrNull(MObj* object)
{
    Object* native = object != nullptr ? static_cast<Object*>(ScriptingObjectGetCachedPtr(object)) : nullptr;
    return native != nullptr && native->Is<T>() ? static_cast<T*>(native) : nullptr;
}

MObj* Wrap(Object* object)
{
    return object != nullptr ? static_cast<MObj*>(GetScriptingWrapperForObject(object)) : nullptr;
}

managed::Array* NewArray(managed::Class* element, uint64_t length)
{
    managed::Ref<managed::Array> array = managed::Array::New(element, length);
    if (!array)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    return static_cast<managed::Array*>(managed::KeepLocal(array.Get()));
}

// The texture's pixels may be touched from scripts, else QuarnException with its name.
Texture2D& Readable(MObj* object)
{
    Texture2D& texture = Self<Texture2D>(object);
    if (!texture.IsReadable())
        RaiseQuarnException("Texture '%s' is not readable, the texture memory can not be accessed from scripts. You "
                            "can make the texture readable in the Texture Import Settings.",
                            texture.GetName() != nullptr ? texture.GetName() : "");
    return texture;
}

// The elements of a script array as `elementSize`-byte values (another element type is refused
// rather than read as this one); null for null.
const void* Elements(managed::Array* array, int32_t elementSize, int32_t& count)
{
    count = 0;
    if (array == nullptr)
        return nullptr;
    if (array->GetElementSize() != elementSize)
        RaiseArgumentException("The array's element type does not match the call.");
    count = array->GetLength() > uint64_t(INT32_MAX) ? INT32_MAX : int32_t(array->GetLength());
    return array->GetData();
}

bool MipInRange(Texture2D& texture, int32_t mip, const char* message)
{
    const int32_t mips = texture.CountDataMipmaps();
    if (mip >= 0 && mip < mips)
        return true;
    WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, texture.GetInstanceID(), message, mips);
    return false;
}

// ---- QuarnEngine.Texture ---------------------------------------------------------------------
int32_t GetMasterTextureLimit()
{
    return Texture::GetMasterTextureLimit();
}
void SetMasterTextureLimit(int32_t limit)
{
    Texture::SetMasterTextureLimit(limit, true);
}
int32_t GetAnisotropicFiltering()
{
    return Texture::GetAnisotropicFilteringMode();
}
void SetAnisotropicFiltering(int32_t mode)
{
    Texture::SetAnisotropicFilteringMode(mode);
}
void SetGlobalAnisotropicFilteringLimits(int32_t minimum, int32_t maximum)
{
    Texture::SetGlobalAnisoLimits(minimum, maximum);
}
int32_t TextureWidth(MObj* self)
{
    return Self<Texture>(self).GetDataWidth();
}
int32_t TextureHeight(MObj* self)
{
    return Self<Texture>(self).GetDataHeight();
}
int32_t TextureDimensionOf(MObj* self)
{
    return Self<Texture>(self).GetDimension();
}
int32_t GetFilterMode(MObj* self)
{
    return Self<Texture>(self).GetFilterMode();
}
void SetFilterMode(MObj* self, int32_t mode)
{
    Self<Texture>(self).SetFilterMode(mode);
}
int32_t GetAnisoLevel(MObj* self)
{
    return Self<Texture>(self).GetAnisoLevel();
}
void SetAnisoLevel(MObj* self, int32_t level)
{
    Self<Texture>(self).SetAnisoLevel(level);
}
int32_t GetWrapModeU(MObj* self)
{
    return Self<Texture>(self).GetWrapModeU();
}
void SetWrapMode(MObj* self, int32_t mode)
{
    Self<Texture>(self).SetWrapMode(mode);
}
void SetWrapModeU(MObj* self, int32_t mode)
{
    Self<Texture>(self).SetWrapModeU(mode);
}
int32_t GetWrapModeV(MObj* self)
{
    return Self<Texture>(self).GetWrapModeV();
}
void SetWrapModeV(MObj* self, int32_t mode)
{
    Self<Texture>(self).SetWrapModeV(mode);
}
int32_t GetWrapModeW(MObj* self)
{
    return Self<Texture>(self).GetWrapModeW();
}
void SetWrapModeW(MObj* self, int32_t mode)
{
    Self<Texture>(self).SetWrapModeW(mode);
}
float GetMipMapBias(MObj* self)
{
    return Self<Texture>(self).GetMipMapBias();
}
void SetMipMapBias(MObj* self, float bias)
{
    Self<Texture>(self).SetMipMapBias(bias);
}
void GetTexelSize(MObj* self, QuarnEngine::Vector2* out)
{
    const Vector2f size = Self<Texture>(self).GetTexelSize();
    out->x = size.x;
    out->y = size.y;
}
void GetNativeTexturePtr(MObj* self, intptr_t* out)
{
    *out = Self<Texture>(self).GetNativeTexturePtr();
}

// ---- QuarnEngine.Texture2D -------------------------------------------------------------------
int32_t GetMipmapCount(MObj* self)
{
    return Self<Texture2D>(self).CountDataMipmaps();
}

void Texture2DCreate(MObj* self, int32_t width, int32_t height, int32_t format, bool mipmap, bool linear,
                     intptr_t nativeTexture)
{
    Object* object = Object::Produce(TypeOf<Texture2D>(), 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        RaiseQuarnException("Failed to create texture because of invalid parameters.");
    Texture2D* texture = static_cast<Texture2D*>(object);
    texture->Reset();
    if (!texture->InitTexture(width, height, format, mipmap ? kTextureCreateMipMaps : 0, 1, -1, nativeTexture))
    {
        DestroyObjectImmediate(texture, true);
        RaiseQuarnException("Failed to create texture because of invalid parameters.");
    }
    texture->SetStoredColorSpaceNoApply(linear ? 0 : 1);
    AttachScriptingWrapper(self, texture);
    texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

void UpdateExternalTexture(MObj* self, intptr_t nativeTexture)
{
    Texture2D& texture = Self<Texture2D>(self);
    if (GfxDevice* device = GetGfxDevice())
    {
        device->UnregisterNativeTexture(texture.GetTextureID());
        device->RegisterNativeTexture(texture.GetTextureID(), nativeTexture, 2);
    }
}

int32_t GetFormat(MObj* self)
{
    return Self<Texture2D>(self).GetEffectiveFormat();
}
MObj* GetWhite()
{
    return Wrap(GetWhiteTexture());
}
MObj* GetBlack()
{
    return Wrap(GetBlackTexture());
}

void SetPixel(MObj* self, int32_t x, int32_t y, const QuarnEngine::Color* color)
{
    Readable(self).SetPixel(0, x, y, ColorRGBAf(color->r, color->g, color->b, color->a));
}

void GetPixel(MObj* self, int32_t x, int32_t y, QuarnEngine::Color* out)
{
    const ColorRGBAf c = Readable(self).GetPixel(0, x, y);
    *out = QuarnEngine::Color(c.r, c.g, c.b, c.a);
}

void GetPixelBilinear(MObj* self, float u, float v, QuarnEngine::Color* out)
{
    const ColorRGBAf c = Readable(self).GetPixelBilinear(0, u, v);
    *out = QuarnEngine::Color(c.r, c.g, c.b, c.a);
}

void SetPixels(MObj* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, managed::Array* colors,
               int32_t mip)
{
    Texture2D& texture = Readable(self);
    int32_t count = 0;
    const void* data = Elements(colors, int32_t(sizeof(ColorRGBAf)), count);
    texture.SetPixels(x, y, blockWidth, blockHeight, count, static_cast<const ColorRGBAf*>(data), mip, 0);
}

managed::Array* GetPixels(MObj* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight, int32_t mip)
{
    Texture2D& texture = Readable(self);
    // A negative side would make a negative length, as an overflowing product would.
    const int64_t length = int64_t(blockWidth) * int64_t(blockHeight);
    if (blockWidth < 0 || blockHeight < 0 || length > INT32_MAX)
        return nullptr;
    managed::Array* array = NewArray(managed::ClassOf<QuarnEngine::Color>(), uint64_t(length));
    texture.GetPixels(x, y, blockWidth, blockHeight, mip, array->Data<ColorRGBAf>(), 0);
    return array;
}

void SetAllPixels32(MObj* self, managed::Array* colors, int32_t mip)
{
    Texture2D& texture = Readable(self);
    if (!MipInRange(texture, mip, "SetPixels32 failed: invalid miplevel, must be between 0 and %d"))
        return;
    int32_t count = 0;
    const void* data = Elements(colors, int32_t(sizeof(ColorRGBA32)), count);
    texture.SetPixels32(mip, static_cast<const ColorRGBA32*>(data), count);
}

void SetBlockOfPixels32(MObj* self, int32_t x, int32_t y, int32_t blockWidth, int32_t blockHeight,
                        managed::Array* colors, int32_t mip)
{
    Texture2D& texture = Readable(self);
    if (!MipInRange(texture, mip, "SetPixels32 failed: invalid miplevel, must be between 0 and %d"))
        return;
    int32_t count = 0;
    const void* data = Elements(colors, int32_t(sizeof(ColorRGBA32)), count);
    const int64_t area = int64_t(blockWidth) * int64_t(blockHeight);
    if (blockWidth < 0 || blockHeight < 0 || area > INT32_MAX || area > count)
    {
        WriteLogEntryFormat(0, __FILE__, __LINE__, kLogModeError, texture.GetInstanceID(),
                            "SetPixels32 failed: array of size %d cannot contain %dx%d area", count, blockWidth,
                            blockHeight);
        return;
    }
    texture.SetPixelBlock32(x, y, blockWidth, blockHeight, mip, static_cast<const ColorRGBA32*>(data));
}

managed::Array* GetPixels32(MObj* self, int32_t mip)
{
    Texture2D& texture = Readable(self);
    if (!MipInRange(texture, mip, "GetPixels32 failed: invalid miplevel, must be between 0 and %d"))
        return nullptr;
    const int32_t block = GetTextureFormatBlockSize(TextureFormat(texture.GetEffectiveFormat()));
    const int64_t length = TexturePixels32Length(texture.GetDataWidth(), texture.GetDataHeight(), mip, block);
    if (length > INT32_MAX)
        return nullptr;
    managed::Array* array = NewArray(managed::ClassOf<QuarnEngine::Color32>(), uint64_t(length));
    texture.GetPixels32(mip, array->Data<ColorRGBA32>(), int32_t(length));
    return array;
}

void LoadRawData(Texture2D& texture, const void* bytes, int64_t size)
{
    if (bytes == nullptr || size <= 0)
    {
        WriteLogEntry("No texture data provided to LoadRawTextureData", 0, __FILE__, __LINE__, kLogModeError,
                      texture.GetInstanceID());
        return;
    }
    if (texture.LoadRawTextureData(bytes, uint64_t(size)))
        return;
    const TextureImageData* data = texture.GetImageData();
    if (data != nullptr && data->GetDataSize() > uint64_t(size))
        RaiseQuarnException("LoadRawTextureData: not enough data provided (will result in overread).");
}

void LoadRawTextureDataArray(MObj* self, managed::Array* bytes)
{
    Texture2D& texture = Readable(self);
    if (bytes != nullptr && bytes->GetElementSize() != 1)
        RaiseArgumentException("The array's element type does not match the call.");
    LoadRawData(texture, bytes != nullptr ? bytes->GetData() : nullptr,
                bytes != nullptr ? int64_t(bytes->GetLength()) : 0);
}

void LoadRawTextureDataPointer(MObj* self, intptr_t data, int32_t size)
{
    Texture2D& texture = Readable(self);
    LoadRawData(texture, reinterpret_cast<const void*>(data), size);
}

managed::Array* GetRawTextureData(MObj* self)
{
    Texture2D& texture = Self<Texture2D>(self);
    const TextureImageData* data = texture.GetImageData();
    const uint64_t size = data != nullptr ? data->GetDataSize() : 0;
    managed::Array* array = NewArray(managed::Corlib().byte, size);
    if (data != nullptr && data->HasPixels())
        std::memcpy(array->GetData(), data->pixels, size_t(size));
    else if (!texture.IsReadable())
        WriteLogEntry("Texture needs to be marked as Read/Write to be able to GetRawTextureData in player", 0, __FILE__,
                      __LINE__, kLogModeError, texture.GetInstanceID());
    return array;
}

void Apply(MObj* self, bool updateMipmaps, bool makeNoLongerReadable)
{
    Readable(self).Apply(updateMipmaps, makeNoLongerReadable);
}

bool Resize(MObj* self, int32_t width, int32_t height, int32_t format, bool hasMipMap)
{
    return Self<Texture2D>(self).ResizeWithFormat(width, height, format, hasMipMap);
}

bool ResizeWH(MObj* self, int32_t width, int32_t height)
{
    Texture2D& texture = Readable(self);
    return texture.ResizeWithFormat(width, height, texture.GetEffectiveFormat(), texture.HasMipMap());
}

void Compress(MObj* self, bool highQuality)
{
    Self<Texture2D>(self).Compress(highQuality);
}

managed::Array* PackTextures(MObj* self, managed::Array* textures, int32_t padding, int32_t maximumSize,
                             bool makeNoLongerReadable)
{
    Texture2D& atlas = Self<Texture2D>(self);
    if (textures == nullptr)
        RaiseArgumentNullException("textures");
    if (textures->GetElementSize() != int32_t(sizeof(void*)))
        RaiseArgumentException("The array's element type does not match the call.");
    const uint32_t count = textures->GetLength() > uint64_t(INT32_MAX) ? uint32_t(INT32_MAX)
                                                                         : uint32_t(textures->GetLength());
    // Null and unreadable elements get the empty rectangle.
    dynamic_array<Texture2D*> sources(kMemTempAlloc);
    sources.resize_initialized(count, nullptr);
    for (uint32_t i = 0; i < count; ++i)
    {
        Texture2D* texture = NativeOrNull<Texture2D>(textures->GetRef(i));
        if (texture != nullptr && !texture->IsReadable())
        {
            WriteLogEntry("Texture atlas needs textures to have Readable flag set!", 0, __FILE__, __LINE__,
                          kLogModeError, texture->GetInstanceID());
            texture = nullptr;
        }
        sources[i] = texture;
    }
    managed::Array* rects = NewArray(managed::ClassOf<QuarnEngine::Rect>(), count);
    dynamic_array<PackRect> packed(kMemTempAlloc);
    packed.resize_initialized(count, PackRect{0, 0, 0, 0});
    const bool ok = PackTextures(atlas, maximumSize, int(count), sources.data(), packed.data(), padding,
                                 true, makeNoLongerReadable);
    if (!ok)
        return nullptr;
    for (uint32_t i = 0; i < count; ++i)
        rects->Data<QuarnEngine::Rect>()[i] =
            QuarnEngine::Rect(packed[i].x, packed[i].y, packed[i].width, packed[i].height);
    return rects;
}

void ReadPixels(MObj* self, const QuarnEngine::Rect* source, int32_t destinationX, int32_t destinationY,
                bool recalculateMipMaps)
{
    Texture2D& texture = Readable(self);
    // Targets stored upside down are read with their rows flipped.
    const bool flip = GetRenderTextureCaps().needsTexelFlip;
    texture.ReadPixels(0, int32_t(source->m_XMin), int32_t(source->m_YMin), int32_t(source->m_Width),
                       int32_t(source->m_Height), destinationX, destinationY, flip, recalculateMipMaps);
}

// ---- QuarnEngine.RenderTexture ---------------------------------------------------------------
void CreateRenderTexture(MObj* self)
{
    Object* object = Object::Produce(TypeOf<RenderTexture>(), 0, kMemBaseObject, kCreateObjectDefault);
    if (object == nullptr)
        return;
    RenderTexture* texture = static_cast<RenderTexture*>(object);
    texture->SetFlags(texture->GetFlags() | kRTFlagCreatedFromScript);
    texture->Reset();
    texture->SetFlags(texture->GetFlags() | kRTFlagCreatedFromScript);
    AttachScriptingWrapper(self, texture);
    texture->PostLoad(kInstantiateOrCreateFromCodeAwakeFromLoad);
}

// The script's descriptor and the texture's are the same eleven 32-bit fields; the calls take the
// script's record so both ends resolve them with one signature.
static_assert(sizeof(RenderTextureDescriptor) == 44 && sizeof(QuarnEngine::RenderTextureDescriptor) == 44,
              "the descriptor crosses as 44 bytes");

RenderTextureDescriptor ToNative(const QuarnEngine::RenderTextureDescriptor& script)
{
    RenderTextureDescriptor native;
    std::memcpy(static_cast<void*>(&native), &script, sizeof(native));
    return native;
}

void SetRenderTextureDescriptor(MObj* self, const QuarnEngine::RenderTextureDescriptor* descriptor)
{
    RenderTexture& texture = Self<RenderTexture>(self);
    texture.SetRenderTextureDescriptor(ToNative(*descriptor));
    texture.SetFlags(texture.GetFlags() | kRTFlagCreatedFromScript);
}

void GetDescriptor(MObj* self, QuarnEngine::RenderTextureDescriptor* out)
{
    const RenderTextureDescriptor native = Self<RenderTexture>(self).GetDescriptor();
    std::memcpy(static_cast<void*>(out), &native, sizeof(native));
}

MObj* GetTemporary(const QuarnEngine::RenderTextureDescriptor* descriptor)
{
    RenderTextureDescriptor copy = ToNative(*descriptor);
    return Wrap(GetRenderBufferManager().GetTempBufferWithDesc(copy));
}

void ReleaseTemporary(MObj* texture)
{
    GetRenderBufferManager().ReleaseTempBuffer(NativeOrNull<RenderTexture>(texture));
}

int32_t RTGetWidth(MObj* self)
{
    return Self<RenderTexture>(self).GetWidth();
}
void RTSetWidth(MObj* self, int32_t value)
{
    Self<RenderTexture>(self).SetWidth(value);
}
int32_t RTGetHeight(MObj* self)
{
    return Self<RenderTexture>(self).GetHeight();
}
void RTSetHeight(MObj* self, int32_t value)
{
    Self<RenderTexture>(self).SetHeight(value);
}
void RTSetSRGBReadWrite(MObj* self, bool value)
{
    Self<RenderTexture>(self).SetSRGBReadWrite(value);
}
int32_t RTGetDepth(MObj* self)
{
    return RenderTextureDepthBitsFromFormat(Self<RenderTexture>(self).GetDepthFormat());
}
void RTSetDepth(MObj* self, int32_t bits)
{
    Self<RenderTexture>(self).SetDepthFormat(RenderTextureDepthFormatFromBits(bits));
}
bool RTGetIsPowerOfTwo(MObj* self)
{
    const RenderTexture& texture = Self<RenderTexture>(self);
    const uint32_t w = uint32_t(texture.GetWidth()), h = uint32_t(texture.GetHeight());
    return (w & (w - 1)) == 0 && (h & (h - 1)) == 0;
}
void RTSetIsPowerOfTwo(MObj* self, bool)
{
    Self<RenderTexture>(self);
}
bool FlagSet(MObj* self, uint32_t bit)
{
    return (Self<RenderTexture>(self).GetFlags() & bit) != 0;
}
bool RTGetSRGB(MObj* self)
{
    return FlagSet(self, kRTFlagSRGB);
}
int32_t RTGetFormat(MObj* self)
{
    return Self<RenderTexture>(self).GetColorFormat();
}
void RTSetFormat(MObj* self, int32_t format)
{
    Self<RenderTexture>(self).SetColorFormat(format);
}
bool RTGetUseMipMap(MObj* self)
{
    return FlagSet(self, kRTFlagMipMap);
}
void RTSetUseMipMap(MObj* self, bool value)
{
    Self<RenderTexture>(self).SetMipMap(value);
}
bool RTGetAutoGenerateMips(MObj* self)
{
    return FlagSet(self, kRTFlagAutoGenerateMips);
}
void RTSetAutoGenerateMips(MObj* self, bool value)
{
    Self<RenderTexture>(self).SetGenerateMips(value);
}
int32_t RTGetDimension(MObj* self)
{
    return Self<RenderTexture>(self).GetDimension();
}
void RTSetDimension(MObj* self, int32_t value)
{
    Self<RenderTexture>(self).SetDimension(value);
}
int32_t RTGetVolumeDepth(MObj* self)
{
    return Self<RenderTexture>(self).GetVolumeDepth();
}
void RTSetVolumeDepth(MObj* self, int32_t value)
{
    Self<RenderTexture>(self).SetVolumeDepth(value);
}
int32_t RTGetMemorylessMode(MObj* self)
{
    return Self<RenderTexture>(self).GetMemorylessMode();
}
void RTSetMemorylessMode(MObj* self, int32_t value)
{
    Self<RenderTexture>(self).SetMemoryless(value);
}
int32_t RTGetAntiAliasing(MObj* self)
{
    return Self<RenderTexture>(self).GetAntiAliasing();
}
void RTSetAntiAliasing(MObj* self, int32_t value)
{
    Self<RenderTexture>(self).SetAntiAliasing(value);
}
bool RTGetEnableRandomWrite(MObj* self)
{
    return FlagSet(self, kRTFlagRandomWrite);
}
void RTSetEnableRandomWrite(MObj* self, bool value)
{
    Self<RenderTexture>(self).SetRandomWrite(value);
}
bool RTCreate(MObj* self)
{
    return Self<RenderTexture>(self).Create();
}
void RTRelease(MObj* self)
{
    Self<RenderTexture>(self).Release();
}
bool RTIsCreated(MObj* self)
{
    return Self<RenderTexture>(self).IsCreated();
}
void RTDiscardContentsPlain(MObj* self)
{
    Self<RenderTexture>(self).DiscardContents();
}
void RTDiscardContents(MObj* self, bool color, bool depth)
{
    Self<RenderTexture>(self).DiscardContents(color, depth);
}
void RTMarkRestoreExpected(MObj* self)
{
    Self<RenderTexture>(self).MarkRestoreExpected();
}
void RTGenerateMips(MObj* self)
{
    Self<RenderTexture>(self).GenerateMips();
}

// A destroyed or missing texture gives the empty buffer rather than an error.
void RenderBufferOf(MObj* self, ScriptingRenderBuffer* out, bool color)
{
    out->renderTextureInstanceID = 0;
    out->padding = 0;
    out->surface = nullptr;
    RenderTexture* texture = NativeOrNull<RenderTexture>(self);
    if (texture == nullptr)
        return;
    if (!texture->IsCreated())
        texture->Create();
    out->renderTextureInstanceID = texture->GetInstanceID();
    out->surface = color ? texture->GetColorSurface() : texture->GetDepthSurface();
}
void RTGetColorBuffer(MObj* self, ScriptingRenderBuffer* out)
{
    RenderBufferOf(self, out, true);
}
void RTGetDepthBuffer(MObj* self, ScriptingRenderBuffer* out)
{
    RenderBufferOf(self, out, false);
}
void RTGetNativeDepthBufferPtr(MObj* self, intptr_t* out)
{
    *out = Self<RenderTexture>(self).GetNativeDepthBufferPtr();
}
void RTSetGlobalShaderProperty(MObj* self, managed::String* name)
{
    RenderTexture& texture = Self<RenderTexture>(self);
    const core::string text = name != nullptr ? ScriptingStringToCoreString(name) : core::string();
    if (ShaderPropertySheet* sheet = GlobalShaderState::GetProperties())
        texture.SetGlobalShaderProperty(FastPropertyName::FromName(text.c_str()), *sheet);
}
MObj* RTGetActive()
{
    return Wrap(RenderTexture::GetActive(0));
}
void RTSetActive(MObj* texture)
{
    RenderTexture::SetActive(NativeOrNull<RenderTexture>(texture), 0, -1, 0, 0);
}

// ---- QuarnEngine.RenderBufferHelper ----------------------------------------------------------
int32_t GetLoadAction(const ScriptingRenderBuffer* buffer)
{
    const RenderSurfaceBase* surface = LiveRenderBufferSurface(buffer);
    return surface != nullptr ? surface->loadAction : 0;
}
int32_t GetStoreAction(const ScriptingRenderBuffer* buffer)
{
    const RenderSurfaceBase* surface = LiveRenderBufferSurface(buffer);
    return surface != nullptr ? surface->storeAction : 0;
}
void GetNativeRenderBufferPtr(const ScriptingRenderBuffer* buffer, intptr_t* out)
{
    GfxDevice* device = GetGfxDevice();
    const RenderSurfaceBase* surface = LiveRenderBufferSurface(buffer);
    *out = device != nullptr && surface != nullptr && surface->textureID != 0
               ? device->GetNativeTexturePointer(surface->textureID)
               : 0;
}
} // namespace texturebindings_detail

// A script keeps its buffer value as long as it likes, while the texture may be released,
// recreated or destroyed meanwhile: the surface is used only while it is still one of the live
// texture's own (the pointer is compared, never read, before that).
RenderSurfaceBase* LiveRenderBufferSurface(const ScriptingRenderBuffer* buffer)
{
    if (buffer == nullptr || buffer->surface == nullptr || buffer->renderTextureInstanceID == 0)
        return nullptr;
    RenderTexture* texture = dynamic_cast<RenderTexture*>(FindObjectInInstanceIDMap(buffer->renderTextureInstanceID));
    if (texture == nullptr)
        return nullptr;
    if (buffer->surface == texture->GetColorSurface() || buffer->surface == texture->GetDepthSurface())
        return buffer->surface;
    return nullptr;
}

void RegisterTextureBindings()
{
    namespace d = texturebindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Texture::get_masterTextureLimit", &d::GetMasterTextureLimit);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_masterTextureLimit", &d::SetMasterTextureLimit);
    RegisterTypedInternalCall("QuarnEngine.Texture::get_anisotropicFiltering", &d::GetAnisotropicFiltering);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_anisotropicFiltering", &d::SetAnisotropicFiltering);
    RegisterTypedInternalCall("QuarnEngine.Texture::SetGlobalAnisotropicFilteringLimits",
                              &d::SetGlobalAnisotropicFilteringLimits);
    RegisterTypedInternalCall("QuarnEngine.Texture::Internal_GetWidth", &d::TextureWidth);
    RegisterTypedInternalCall("QuarnEngine.Texture::Internal_GetHeight", &d::TextureHeight);
    RegisterTypedInternalCall("QuarnEngine.Texture::Internal_GetDimension", &d::TextureDimensionOf);
    RegisterTypedInternalCall("QuarnEngine.Texture::get_filterMode", &d::GetFilterMode);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_filterMode", &d::SetFilterMode);
    RegisterTypedInternalCall("QuarnEngine.Texture::get_anisoLevel", &d::GetAnisoLevel);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_anisoLevel", &d::SetAnisoLevel);
    RegisterTypedInternalCall("QuarnEngine.Texture::get_wrapMode", &d::GetWrapModeU);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_wrapMode", &d::SetWrapMode);
    RegisterTypedInternalCall("QuarnEngine.Texture::get_wrapModeU", &d::GetWrapModeU);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_wrapModeU", &d::SetWrapModeU);
    RegisterTypedInternalCall("QuarnEngine.Texture::get_wrapModeV", &d::GetWrapModeV);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_wrapModeV", &d::SetWrapModeV);
    RegisterTypedInternalCall("QuarnEngine.Texture::get_wrapModeW", &d::GetWrapModeW);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_wrapModeW", &d::SetWrapModeW);
    RegisterTypedInternalCall("QuarnEngine.Texture::get_mipMapBias", &d::GetMipMapBias);
    RegisterTypedInternalCall("QuarnEngine.Texture::set_mipMapBias", &d::SetMipMapBias);
    RegisterTypedInternalCall("QuarnEngine.Texture::INTERNAL_get_texelSize", &d::GetTexelSize);
    RegisterTypedInternalCall("QuarnEngine.Texture::INTERNAL_CALL_GetNativeTexturePtr", &d::GetNativeTexturePtr);

    RegisterTypedInternalCall("QuarnEngine.Texture2D::get_mipmapCount", &d::GetMipmapCount);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::Internal_Create", &d::Texture2DCreate);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::UpdateExternalTexture", &d::UpdateExternalTexture);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::get_format", &d::GetFormat);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::get_whiteTexture", &d::GetWhite);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::get_blackTexture", &d::GetBlack);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::INTERNAL_CALL_SetPixel", &d::SetPixel);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::INTERNAL_CALL_GetPixel", &d::GetPixel);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::INTERNAL_CALL_GetPixelBilinear", &d::GetPixelBilinear);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::SetPixels", &d::SetPixels);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::SetAllPixels32", &d::SetAllPixels32);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::SetBlockOfPixels32", &d::SetBlockOfPixels32);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::LoadRawTextureData_ImplArray", &d::LoadRawTextureDataArray);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::LoadRawTextureData_ImplPointer", &d::LoadRawTextureDataPointer);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::GetRawTextureData", &d::GetRawTextureData);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::GetPixels", &d::GetPixels);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::GetPixels32", &d::GetPixels32);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::Apply", &d::Apply);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::Resize", &d::Resize);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::Internal_ResizeWH", &d::ResizeWH);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::INTERNAL_CALL_Compress", &d::Compress);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::INTERNAL_CALL_ReadPixels", &d::ReadPixels);
    RegisterTypedInternalCall("QuarnEngine.Texture2D::PackTextures", &d::PackTextures);

    RegisterTypedInternalCall("QuarnEngine.RenderTexture::Internal_CreateRenderTexture", &d::CreateRenderTexture);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_SetRenderTextureDescriptor",
                              &d::SetRenderTextureDescriptor);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_GetDescriptor", &d::GetDescriptor);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_GetTemporary_Internal", &d::GetTemporary);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::ReleaseTemporary", &d::ReleaseTemporary);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::Internal_GetWidth", &d::RTGetWidth);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::Internal_SetWidth", &d::RTSetWidth);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::Internal_GetHeight", &d::RTGetHeight);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::Internal_SetHeight", &d::RTSetHeight);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::Internal_SetSRGBReadWrite", &d::RTSetSRGBReadWrite);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_depth", &d::RTGetDepth);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_depth", &d::RTSetDepth);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_isPowerOfTwo", &d::RTGetIsPowerOfTwo);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_isPowerOfTwo", &d::RTSetIsPowerOfTwo);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_sRGB", &d::RTGetSRGB);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_format", &d::RTGetFormat);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_format", &d::RTSetFormat);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_useMipMap", &d::RTGetUseMipMap);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_useMipMap", &d::RTSetUseMipMap);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_autoGenerateMips", &d::RTGetAutoGenerateMips);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_autoGenerateMips", &d::RTSetAutoGenerateMips);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::Internal_GetDimension", &d::RTGetDimension);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::Internal_SetDimension", &d::RTSetDimension);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_volumeDepth", &d::RTGetVolumeDepth);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_volumeDepth", &d::RTSetVolumeDepth);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_memorylessMode", &d::RTGetMemorylessMode);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_memorylessMode", &d::RTSetMemorylessMode);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_antiAliasing", &d::RTGetAntiAliasing);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_antiAliasing", &d::RTSetAntiAliasing);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_enableRandomWrite", &d::RTGetEnableRandomWrite);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_enableRandomWrite", &d::RTSetEnableRandomWrite);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_Create", &d::RTCreate);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_Release", &d::RTRelease);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_IsCreated", &d::RTIsCreated);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_DiscardContents", &d::RTDiscardContentsPlain);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::DiscardContents", &d::RTDiscardContents);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_MarkRestoreExpected",
                              &d::RTMarkRestoreExpected);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_GenerateMips", &d::RTGenerateMips);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::GetColorBuffer", &d::RTGetColorBuffer);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::GetDepthBuffer", &d::RTGetDepthBuffer);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::INTERNAL_CALL_GetNativeDepthBufferPtr",
                              &d::RTGetNativeDepthBufferPtr);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::SetGlobalShaderProperty", &d::RTSetGlobalShaderProperty);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::get_active", &d::RTGetActive);
    RegisterTypedInternalCall("QuarnEngine.RenderTexture::set_active", &d::RTSetActive);

    RegisterTypedInternalCall("QuarnEngine.RenderBufferHelper::GetLoadAction", &d::GetLoadAction);
    RegisterTypedInternalCall("QuarnEngine.RenderBufferHelper::GetStoreAction", &d::GetStoreAction);
    RegisterTypedInternalCall("QuarnEngine.RenderBufferHelper::INTERNAL_CALL_GetNativeRenderBufferPtr",
                              &d::GetNativeRenderBufferPtr);
}
