#include "engine/graphics/commandbuffers/bindings/CommandBufferBindings.h"

#include "engine/core/memory/MemoryMacros.h"
#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/commandbuffers/CameraCommandBuffers.h"
#include "engine/graphics/commandbuffers/RenderingCommandBuffer.h"
#include "engine/graphics/compute/ComputeBuffer.h"
#include "engine/graphics/compute/ComputeShader.h"
#include "engine/graphics/shaders/FastPropertyName.h"
#include "engine/graphics/textures/Texture.h"
#include "engine/scripting/ScriptingException.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/api/ComputeBuffer.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
// The managed class of compute shader objects.
class ComputeShaderWrapper : public Object
{
    MANAGED_OBJECT(ComputeShaderWrapper)
};
} // namespace QuarnEngine

namespace commandbufferbindings_detail
{
typedef managed::Object MObj;
typedef QuarnEngine::Rendering::CommandBuffer MBuffer;

// Null and a value of another class alike: no other object is read as a buffer.
MBuffer& BufferSelf(MObj* self)
{
    MBuffer* buffer = ScriptingObjectAs<MBuffer>(self);
    if (buffer == nullptr)
        RaiseNullReferenceExceptionFormat("(null)");
    return *buffer;
}

RenderingCommandBuffer* Native(MObj* self)
{
    RenderingCommandBuffer* native = static_cast<RenderingCommandBuffer*>(BufferSelf(self).m_Ptr);
    if (native == nullptr)
        RaiseNullReferenceExceptionFormat("The CommandBuffer has been released");
    return native;
}

void InitBuffer(MObj* self)
{
    MBuffer& wrapper = BufferSelf(self);
    if (wrapper.m_Ptr == nullptr)
        wrapper.m_Ptr = RenderingCommandBuffer::Create(kMemRenderer, "");
}
void ReleaseBuffer(MObj* self)
{
    MBuffer& wrapper = BufferSelf(self);
    if (wrapper.m_Ptr != nullptr)
        static_cast<RenderingCommandBuffer*>(wrapper.m_Ptr)->Release();
    wrapper.m_Ptr = nullptr;
}
managed::String* GetName(MObj* self)
{
    return ScriptingStringNew(Native(self)->GetName());
}
void SetName(MObj* self, managed::String* name)
{
    Native(self)->SetName(name != nullptr ? ScriptingStringToCoreString(name).c_str() : "");
}
void Clear(MObj* self)
{
    Native(self)->Clear();
}
int32_t GetSizeInBytes(MObj* self)
{
    return int32_t(Native(self)->GetStream().size());
}

::Camera& CameraSelf(MObj* object)
{
    ::Object* native = static_cast<::Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<::Camera>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::Camera*>(native);
}
void CheckEvent(int32_t event)
{
    if (!::Camera::IsValidCameraEvent(event))
        RaiseArgumentException("Invalid CameraEvent value \"%d\": camera events are 0 to 24.", int(event));
}
RenderingCommandBuffer* Argument(MObj* buffer)
{
    if (buffer == nullptr)
        RaiseArgumentNullException("buffer");
    return Native(buffer);
}
void CameraAddCommandBuffer(MObj* self, int32_t event, MObj* buffer)
{
    ::Camera& camera = CameraSelf(self);
    CheckEvent(event);
    AddCameraCommandBuffer(camera, event, Argument(buffer));
}
void CameraRemoveCommandBuffer(MObj* self, int32_t event, MObj* buffer)
{
    ::Camera& camera = CameraSelf(self);
    CheckEvent(event);
    RemoveCameraCommandBuffer(camera, event, Argument(buffer));
}
void CameraRemoveAllCommandBuffers(MObj* self)
{
    RemoveAllCameraCommandBuffers(CameraSelf(self));
}
managed::Array* CameraGetCommandBuffers(MObj* self, int32_t event)
{
    ::Camera& camera = CameraSelf(self);
    CheckEvent(event);
    const RenderEventsContext::BufferList& buffers = GetCameraCommandBuffers(camera, event);
    managed::Ref<managed::Array> array = managed::Array::New(MBuffer::StaticClass() != nullptr ? MBuffer::StaticClass()
                                                                                                : managed::Corlib().object,
                                                             uint64_t(buffers.size()));
    if (!array)
        return nullptr;
    for (size_t i = 0; i < buffers.size(); ++i)
        array->SetRef(int64_t(i), WrapCommandBuffer(buffers[i]));
    return managed::KeepLocal(array);
}

// ---- compute shaders

::ComputeShader& ShaderSelf(MObj* object)
{
    ::Object* native = static_cast<::Object*>(ScriptingObjectGetCachedPtr(object));
    if (native == nullptr || !native->Is<::ComputeShader>())
        ScriptingRaiseNullReferenceForMissingObject();
    return *static_cast<::ComputeShader*>(native);
}
int32_t NameId(managed::String* name)
{
    if (name == nullptr)
        RaiseArgumentNullException("name");
    int32_t id = -1;
    FastPropertyName::Init(id, ScriptingStringToCoreString(name).c_str());
    return id;
}
int32_t FindKernel(MObj* self, managed::String* name)
{
    ::ComputeShader& shader = ShaderSelf(self);
    const int32_t kernel = shader.FindKernel(NameId(name));
    if (kernel < 0)
        RaiseArgumentException("Kernel %s not found", ScriptingStringToCoreString(name).c_str());
    return kernel;
}
void SetFloat(MObj* self, managed::String* name, float value)
{
    ShaderSelf(self).SetValueParam(NameId(name), 4, &value);
}
void SetInt(MObj* self, managed::String* name, int32_t value)
{
    ShaderSelf(self).SetValueParam(NameId(name), 4, &value);
}
void SetVector(MObj* self, managed::String* name, const QuarnEngine::Vector4* value)
{
    const float v[4] = {value->x, value->y, value->z, value->w};
    ShaderSelf(self).SetValueParam(NameId(name), 16, v);
}
void SetBuffer(MObj* self, int32_t kernel, managed::String* name, MObj* buffer)
{
    ::ComputeShader& shader = ShaderSelf(self);
    if (buffer == nullptr)
        RaiseArgumentNullException("buffer");
    const QuarnEngine::ComputeBuffer* wrapper = ScriptingObjectAs<QuarnEngine::ComputeBuffer>(buffer);
    if (wrapper == nullptr)
        RaiseArgumentNullException("buffer");
    ::ComputeBuffer* native = static_cast<::ComputeBuffer*>(wrapper->m_Ptr);
    shader.SetBufferParam(kernel, NameId(name), native != nullptr ? native->GetBufferHandle() : 0);
}
void SetTexture(MObj* self, int32_t kernel, managed::String* name, MObj* texture)
{
    ::ComputeShader& shader = ShaderSelf(self);
    ::Object* native = texture != nullptr ? static_cast<::Object*>(ScriptingObjectGetCachedPtr(texture)) : nullptr;
    ::Texture* t = native != nullptr && native->IsDerivedFrom(::Texture::GetTypeStatic()) ? static_cast<::Texture*>(native)
                                                                                         : nullptr;
    shader.SetTextureParam(kernel, NameId(name), t != nullptr ? t->GetTextureID() : 0, t != nullptr ? t->GetDimension() : 2);
}
void Dispatch(MObj* self, int32_t kernel, int32_t x, int32_t y, int32_t z)
{
    ShaderSelf(self).DispatchComputeShader(kernel, x, y, z);
}

// ---- compute buffers

QuarnEngine::ComputeBuffer& ComputeSelf(MObj* self)
{
    if (self == nullptr)
        RaiseNullReferenceExceptionFormat("(null)");
    return *static_cast<QuarnEngine::ComputeBuffer*>(self);
}
void InitComputeBuffer(MObj* self, int32_t count, int32_t stride, int32_t type)
{
    if (count <= 0)
        RaiseArgumentException("Attempting to create a zero length compute buffer");
    if (stride <= 0 || stride % 4 != 0 || stride > 2048)
        RaiseArgumentException("Invalid stride %d; must be a multiple of 4 and at most 2048", int(stride));
    QuarnEngine::ComputeBuffer& wrapper = ComputeSelf(self);
    if (wrapper.m_Ptr == nullptr)
        wrapper.m_Ptr = new (kMemGfxDevice, 16, __FILE__, __LINE__) ::ComputeBuffer(uint32_t(count), uint32_t(stride),
                                                                                   uint32_t(type));
}
void DestroyComputeBuffer(QuarnEngine::ComputeBuffer* self)
{
    QuarnEngine::ComputeBuffer& wrapper = ComputeSelf(self);
    if (wrapper.m_Ptr == nullptr)
        return;
    ::ComputeBuffer* native = static_cast<::ComputeBuffer*>(wrapper.m_Ptr);
    // A second dispose, the finalizer and the getters then see no buffer.
    wrapper.m_Ptr = nullptr;
    QUARN_DELETE(native, kMemGfxDevice);
}
int32_t ComputeCount(MObj* self)
{
    ::ComputeBuffer* native = static_cast<::ComputeBuffer*>(ComputeSelf(self).m_Ptr);
    return native != nullptr ? int32_t(native->GetCount()) : 0;
}
int32_t ComputeStride(MObj* self)
{
    ::ComputeBuffer* native = static_cast<::ComputeBuffer*>(ComputeSelf(self).m_Ptr);
    return native != nullptr ? int32_t(native->GetStride()) : 0;
}

void RegisterClasses()
{
    static const bool registered = [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        managed::ClassBuilder<MBuffer>(image, "QuarnEngine.Rendering", "CommandBuffer")
            .Flags(managed::kClassSealed)
            .Field("m_Ptr", &MBuffer::m_Ptr, managed::Corlib().intPtr, managed::kFieldPrivate);
        managed::ClassBuilder<QuarnEngine::ComputeShaderWrapper>(image, "QuarnEngine", "ComputeShader")
            .Parent(QuarnEngine::RegisterObjectClass())
            .Flags(managed::kClassSealed);
        QuarnEngine::RegisterComputeBuffer();
        return true;
    }();
    (void)registered;
}
} // namespace commandbufferbindings_detail

void QuarnEngine::Rendering::CommandBuffer::Finalize()
{
    if (m_Ptr != nullptr)
        static_cast<RenderingCommandBuffer*>(m_Ptr)->Release();
    m_Ptr = nullptr;
}

RenderingCommandBuffer* CommandBufferOfWrapper(managed::Object* wrapper)
{
    const QuarnEngine::Rendering::CommandBuffer* buffer = ScriptingObjectAs<QuarnEngine::Rendering::CommandBuffer>(wrapper);
    return buffer != nullptr ? static_cast<RenderingCommandBuffer*>(buffer->m_Ptr) : nullptr;
}

managed::Object* WrapCommandBuffer(void* buffer)
{
    if (buffer == nullptr || QuarnEngine::Rendering::CommandBuffer::StaticClass() == nullptr)
        return nullptr;
    managed::Ref<QuarnEngine::Rendering::CommandBuffer> wrapper =
        managed::New<QuarnEngine::Rendering::CommandBuffer>();
    static_cast<RenderingCommandBuffer*>(buffer)->AddRef();
    wrapper->m_Ptr = buffer;
    return managed::KeepLocal(wrapper);
}

void RegisterCommandBufferScriptingCalls()
{
    namespace d = commandbufferbindings_detail;
    using managed::RegisterTypedInternalCall;
    RegisterTypedInternalCall("QuarnEngine.Rendering.CommandBuffer::InitBuffer", &d::InitBuffer);
    RegisterTypedInternalCall("QuarnEngine.Rendering.CommandBuffer::ReleaseBuffer", &d::ReleaseBuffer);
    RegisterTypedInternalCall("QuarnEngine.Rendering.CommandBuffer::get_name", &d::GetName);
    RegisterTypedInternalCall("QuarnEngine.Rendering.CommandBuffer::set_name", &d::SetName);
    RegisterTypedInternalCall("QuarnEngine.Rendering.CommandBuffer::Clear", &d::Clear);
    RegisterTypedInternalCall("QuarnEngine.Rendering.CommandBuffer::get_sizeInBytes", &d::GetSizeInBytes);
    RegisterTypedInternalCall("QuarnEngine.Camera::AddCommandBuffer", &d::CameraAddCommandBuffer);
    RegisterTypedInternalCall("QuarnEngine.Camera::RemoveCommandBuffer", &d::CameraRemoveCommandBuffer);
    RegisterTypedInternalCall("QuarnEngine.Camera::RemoveAllCommandBuffers", &d::CameraRemoveAllCommandBuffers);
    RegisterTypedInternalCall("QuarnEngine.Camera::GetCommandBuffers", &d::CameraGetCommandBuffers);
    RegisterTypedInternalCall("QuarnEngine.ComputeShader::FindKernel", &d::FindKernel);
    RegisterTypedInternalCall("QuarnEngine.ComputeShader::SetFloat", &d::SetFloat);
    RegisterTypedInternalCall("QuarnEngine.ComputeShader::SetInt", &d::SetInt);
    RegisterTypedInternalCall("QuarnEngine.ComputeShader::INTERNAL_CALL_SetVector", &d::SetVector);
    RegisterTypedInternalCall("QuarnEngine.ComputeShader::SetBuffer", &d::SetBuffer);
    RegisterTypedInternalCall("QuarnEngine.ComputeShader::SetTexture", &d::SetTexture);
    RegisterTypedInternalCall("QuarnEngine.ComputeShader::Dispatch", &d::Dispatch);
    RegisterTypedInternalCall("QuarnEngine.ComputeBuffer::InitBuffer", &d::InitComputeBuffer);
    RegisterTypedInternalCall("QuarnEngine.ComputeBuffer::DestroyBuffer",
                              &d::DestroyComputeBuffer);
    RegisterTypedInternalCall("QuarnEngine.ComputeBuffer::get_count", &d::ComputeCount);
    RegisterTypedInternalCall("QuarnEngine.ComputeBuffer::get_stride", &d::ComputeStride);
    static bool queued = false;
    if (!queued)
    {
        queued = true;
        managed::AddAssemblyRegistration("QuarnEngine.dll", [](managed::Image&) { d::RegisterClasses(); });
    }
}
