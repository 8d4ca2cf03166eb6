#include "engine/scripting/api/RenderTextureDescriptor.h"
#include <cstddef>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"

namespace QuarnEngine
{
static_assert(sizeof(RenderTextureDescriptor) == 44, "RenderTextureDescriptor is eleven 32-bit fields");
static_assert(offsetof(RenderTextureDescriptor, depthIndex) == 20 &&
                  offsetof(RenderTextureDescriptor, descriptorFlags) == 36 &&
                  offsetof(RenderTextureDescriptor, memorylessMode) == 40,
              "RenderTextureDescriptor's field order is the native one");

const char* const kRenderTextureDescriptorErrors[5] = {
    "RenderTextureDesc width must be greater than zero.",       "RenderTextureDesc height must be greater than zero.",
    "RenderTextureDesc volumeDepth must be greater than zero.", "RenderTextureDesc antiAliasing must be 1, 2, 4, or 8.",
    "RenderTextureDesc depthBufferBits must be 0, 16, or 24.",
};
const char* const kRenderTextureDescriptorParam = "desc";
const char* const kRenderTextureSourceParam = "textureToCopy";

const int32_t* RenderTextureDescriptor::DepthBitsTable()
{
    static const int32_t table[3] = {0, 16, 24};
    return table;
}

RenderTextureDescriptor RenderTextureDescriptor::Create(int32_t width, int32_t height, int32_t colorFormat,
                                                        int32_t depthBufferBits)
{
    RenderTextureDescriptor d{};
    d.width = width;
    d.height = height;
    d.antiAliasing = 1;
    d.volumeDepth = 1;
    d.colorFormat = colorFormat;
    d.dimension = 2;
    d.samplingMode = 2;
    d.usageMode = 0;
    d.descriptorFlags = kConstructorFlag | kAutoGenerateMips;
    d.memorylessMode = 0;
    d.SetDepthBits(depthBufferBits);
    return d;
}

void RenderTextureDescriptor::SetDepthBits(int32_t bits)
{
    depthIndex = bits <= 0 ? 0 : (bits > 16 ? 2 : 1);
}

int32_t RenderTextureDescriptor::GetDepthBits() const
{
    if (depthIndex < 0 || depthIndex > 2)
        RaiseIndexOutOfRange("Index was outside the bounds of the array.");
    return DepthBitsTable()[depthIndex];
}

namespace rendertexturedescriptor_detail
{
[[noreturn]] void RaiseArgument(const char* message, const char* paramName)
{
    managed::Ref<managed::Exception> e =
        managed::NewException(managed::GetCorlib(), "System", "ArgumentException", message);
    if (e)
        e->m_ParamName = managed::String::NewUTF8(paramName);
    managed::Raise(std::move(e));
}

void CreateNative(RenderTexture* texture)
{
    static managed::InternalCall<void (*)(managed::Object*)> call(
        "QuarnEngine.RenderTexture::Internal_CreateRenderTexture(QuarnEngine.RenderTexture)");
    call(texture);
}

void SetDescriptor(RenderTexture* texture, const RenderTextureDescriptor& descriptor)
{
    static managed::InternalCall<void (*)(managed::Object*, const RenderTextureDescriptor*)> call(
        "QuarnEngine.RenderTexture::INTERNAL_CALL_SetRenderTextureDescriptor(QuarnEngine.RenderTexture,QuarnEngine."
        "RenderTextureDescriptor&)");
    RenderTextureDescriptor copy = descriptor;
    call(texture, &copy);
}

RenderTextureDescriptor GetDescriptor(RenderTexture* texture)
{
    static managed::InternalCall<void (*)(managed::Object*, RenderTextureDescriptor*)> call(
        "QuarnEngine.RenderTexture::INTERNAL_CALL_GetDescriptor(QuarnEngine.RenderTexture,QuarnEngine."
        "RenderTextureDescriptor&)");
    RenderTextureDescriptor out{};
    call(texture, &out);
    return out;
}
} // namespace rendertexturedescriptor_detail

void RenderTexture::ValidateDescriptor(const RenderTextureDescriptor& d)
{
    namespace x = rendertexturedescriptor_detail;
    if (d.width <= 0)
        x::RaiseArgument(kRenderTextureDescriptorErrors[0], kRenderTextureDescriptorParam);
    if (d.height <= 0)
        x::RaiseArgument(kRenderTextureDescriptorErrors[1], kRenderTextureDescriptorParam);
    if (d.volumeDepth <= 0)
        x::RaiseArgument(kRenderTextureDescriptorErrors[2], kRenderTextureDescriptorParam);
    if (d.antiAliasing != 1 && d.antiAliasing != 2 && d.antiAliasing != 4 && d.antiAliasing != 8)
        x::RaiseArgument(kRenderTextureDescriptorErrors[3], kRenderTextureDescriptorParam);
    int32_t bits = d.GetDepthBits();
    if (bits != 0 && bits != 16 && bits != 24)
        x::RaiseArgument(kRenderTextureDescriptorErrors[4], kRenderTextureDescriptorParam);
}

managed::Ref<RenderTexture> RenderTexture::CreateFromDescriptor(const RenderTextureDescriptor& descriptor)
{
    ValidateDescriptor(descriptor);
    managed::Ref<RenderTexture> texture = managed::New<RenderTexture>();
    if (!texture)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    rendertexturedescriptor_detail::CreateNative(texture.Get());
    rendertexturedescriptor_detail::SetDescriptor(texture.Get(), descriptor);
    return texture;
}

managed::Ref<RenderTexture> RenderTexture::CopyConstruct(RenderTexture* source)
{
    namespace x = rendertexturedescriptor_detail;
    if (ObjectIdentity::op_Equality(source, nullptr))
        managed::Raise(managed::NewArgumentNullException(kRenderTextureSourceParam));
    ValidateDescriptor(x::GetDescriptor(source));
    managed::Ref<RenderTexture> texture = managed::New<RenderTexture>();
    if (!texture)
        managed::RaiseException("System", "OutOfMemoryException", nullptr);
    x::CreateNative(texture.Get());
    x::SetDescriptor(texture.Get(), x::GetDescriptor(source));
    return texture;
}

RenderTextureDescriptor RenderTexture::GetDescriptorProperty()
{
    return rendertexturedescriptor_detail::GetDescriptor(this);
}

void RenderTexture::SetDescriptorProperty(const RenderTextureDescriptor& descriptor)
{
    rendertexturedescriptor_detail::SetDescriptor(this, descriptor);
}

managed::Ref<RenderTexture> RenderTexture::GetTemporary(int32_t width, int32_t height, int32_t depthBuffer,
                                                        int32_t format, int32_t readWrite, int32_t antiAliasing,
                                                        int32_t memorylessMode, int32_t vrUsage)
{
    RenderTextureDescriptor d{};
    d.width = width;
    d.height = height;
    d.antiAliasing = antiAliasing;
    d.volumeDepth = 1;
    d.colorFormat = format;
    d.SetDepthBits(depthBuffer);
    d.dimension = 2;
    d.samplingMode = 2;
    d.usageMode = vrUsage;
    d.memorylessMode = memorylessMode;
    d.descriptorFlags = readWrite == 1 ? 0x82 : 0x86;
    ValidateDescriptor(d);
    d.set_createdFromScript(true);
    static managed::InternalCall<managed::Object* (*)(const RenderTextureDescriptor*)> call(
        "QuarnEngine.RenderTexture::INTERNAL_CALL_GetTemporary_Internal(QuarnEngine.RenderTextureDescriptor&)");
    return WrapperAs<RenderTexture>(call(&d));
}

namespace rendertexturedescriptor_detail
{
int32_t DepthBitsOf(const RenderTextureDescriptor* s)
{
    return s->GetDepthBits();
}
void SetDepthBitsOf(RenderTextureDescriptor* s, int32_t v)
{
    s->SetDepthBits(v);
}
managed::Ref<RenderTexture> FromDescriptor(RenderTextureDescriptor d)
{
    return RenderTexture::CreateFromDescriptor(d);
}
managed::Ref<RenderTexture> Copy(RenderTexture* s)
{
    return RenderTexture::CopyConstruct(s);
}
void Validate(RenderTextureDescriptor d)
{
    RenderTexture::ValidateDescriptor(d);
}
RenderTextureDescriptor DescriptorOf(RenderTexture* s)
{
    return s->GetDescriptorProperty();
}
void SetDescriptorOf(RenderTexture* s, RenderTextureDescriptor d)
{
    s->SetDescriptorProperty(d);
}
managed::Ref<RenderTexture> Temporary(int32_t w, int32_t h, int32_t db, int32_t f, int32_t rw, int32_t aa, int32_t mm,
                                      int32_t vr)
{
    return RenderTexture::GetTemporary(w, h, db, f, rw, aa, mm, vr);
}
managed::Ref<RenderTexture> Temporary2(int32_t w, int32_t h)
{
    return RenderTexture::GetTemporary(w, h);
}
managed::Ref<RenderTexture> Temporary3(int32_t w, int32_t h, int32_t db)
{
    return RenderTexture::GetTemporary(w, h, db);
}
managed::Ref<RenderTexture> Temporary4(int32_t w, int32_t h, int32_t db, int32_t f)
{
    return RenderTexture::GetTemporary(w, h, db, f);
}
managed::Ref<RenderTexture> Temporary5(int32_t w, int32_t h, int32_t db, int32_t f, int32_t rw)
{
    return RenderTexture::GetTemporary(w, h, db, f, rw);
}
managed::Ref<RenderTexture> Temporary6(int32_t w, int32_t h, int32_t db, int32_t f, int32_t rw, int32_t aa)
{
    return RenderTexture::GetTemporary(w, h, db, f, rw, aa);
}
managed::Ref<RenderTexture> Temporary7(int32_t w, int32_t h, int32_t db, int32_t f, int32_t rw, int32_t aa, int32_t mm)
{
    return RenderTexture::GetTemporary(w, h, db, f, rw, aa, mm);
}
} // namespace rendertexturedescriptor_detail

void RegisterRenderTextureDescriptor(managed::Image& image)
{
    namespace d = rendertexturedescriptor_detail;
    managed::ClassBuilder<RenderTextureDescriptor> b(image, "QuarnEngine", "RenderTextureDescriptor");
    b.Field("width", &RenderTextureDescriptor::width)
        .Field("height", &RenderTextureDescriptor::height)
        .Field("antiAliasing", &RenderTextureDescriptor::antiAliasing)
        .Field("volumeDepth", &RenderTextureDescriptor::volumeDepth)
        .Field("colorFormat", &RenderTextureDescriptor::colorFormat)
        .Field("_depthBufferBits", &RenderTextureDescriptor::depthIndex, managed::kFieldPrivate)
        .Field("dimension", &RenderTextureDescriptor::dimension)
        .Field("shadowSamplingMode", &RenderTextureDescriptor::samplingMode)
        .Field("vrUsage", &RenderTextureDescriptor::usageMode)
        .Field("_flags", &RenderTextureDescriptor::descriptorFlags, managed::kFieldPrivate)
        .Field("memoryless", &RenderTextureDescriptor::memorylessMode)
        .Constructor<int32_t, int32_t>()
        .Constructor<int32_t, int32_t, int32_t, int32_t>()
        .SelfMethod("get_depthBufferBits", &d::DepthBitsOf)
        .SelfMethod("set_depthBufferBits", &d::SetDepthBitsOf)
        .SelfMethod(
            "get_useMipMap", +[](const RenderTextureDescriptor* s) { return s->get_useMipMap(); })
        .SelfMethod(
            "set_useMipMap", +[](RenderTextureDescriptor* s, bool v) { s->set_useMipMap(v); })
        .SelfMethod(
            "get_autoGenerateMips", +[](const RenderTextureDescriptor* s) { return s->get_autoGenerateMips(); })
        .SelfMethod(
            "set_autoGenerateMips", +[](RenderTextureDescriptor* s, bool v) { s->set_autoGenerateMips(v); })
        .SelfMethod(
            "get_sRGB", +[](const RenderTextureDescriptor* s) { return s->get_sRGB(); })
        .SelfMethod(
            "set_sRGB", +[](RenderTextureDescriptor* s, bool v) { s->set_sRGB(v); })
        .SelfMethod(
            "get_enableRandomWrite", +[](const RenderTextureDescriptor* s) { return s->get_enableRandomWrite(); })
        .SelfMethod(
            "set_enableRandomWrite", +[](RenderTextureDescriptor* s, bool v) { s->set_enableRandomWrite(v); })
        .SelfMethod(
            "get_flags", +[](const RenderTextureDescriptor* s) { return s->descriptorFlags; });

    managed::ClassBuilder<RenderTexture>(image, "QuarnEngine", "RenderTexture")
        .Parent(Texture::StaticClass())
        .Method("CreateFromDescriptor", &d::FromDescriptor)
        .Method("CopyConstruct", &d::Copy)
        .Method("ValidateDescriptor", &d::Validate, managed::kMethodPrivate)
        .SelfMethod("get_descriptor", &d::DescriptorOf)
        .SelfMethod("set_descriptor", &d::SetDescriptorOf)
        .Method("GetTemporary", &d::Temporary)
        .Method("GetTemporary", &d::Temporary2)
        .Method("GetTemporary", &d::Temporary3)
        .Method("GetTemporary", &d::Temporary4)
        .Method("GetTemporary", &d::Temporary5)
        .Method("GetTemporary", &d::Temporary6)
        .Method("GetTemporary", &d::Temporary7);
}
} // namespace QuarnEngine
