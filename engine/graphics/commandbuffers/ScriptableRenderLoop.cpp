#include "engine/graphics/commandbuffers/ScriptableRenderLoop.h"

#include "engine/graphics/camera/Camera.h"
#include "engine/graphics/commandbuffers/CameraCommandBuffers.h"
#include "engine/graphics/settings/GraphicsSettings.h"
#include "engine/graphics/textures/RenderBufferManager.h"
#include "engine/graphics/textures/RenderTexture.h"
#include "engine/object/GameObject.h"
#include "engine/object/Object.h"
#include "engine/scripting/ManagedRuntimeManager.h"
#include "engine/scripting/ScriptingInvocation.h"
#include "engine/scripting/ScriptingRuntime.h"

namespace scriptablerenderloop_detail
{
// The pipeline asset the graphics settings name, when it is loaded.
Object* LoadedPipelineAsset()
{
    GraphicsSettings* settings = GetGraphicsSettingsPtr();
    if (settings == nullptr)
        return nullptr;
    const int32_t id = settings->GetCustomRenderPipeline();
    return id != 0 ? FindObjectInInstanceIDMap(id) : nullptr;
}
} // namespace scriptablerenderloop_detail

ScriptableRenderContext::ScriptableRenderContext()
    : m_Pages("ScriptableRenderContext", kMemTempJobAlloc), m_Entries(kMemDynamicArray), m_TempTextures(kMemTempAlloc),
      m_ScratchA(kMemTempAlloc), m_ScratchB(kMemTempAlloc), m_Owned(kMemTempJobAlloc)
{
    m_Writer.Initialize(m_Pages);
    m_Writer.Allocate(0x8000);
    m_Entries.reserve(128);
}

ScriptableRenderContext::~ScriptableRenderContext()
{
    for (Object* object : m_Owned)
        if (object != nullptr)
            DestroyObjectImmediate(object, true);
    m_Owned.clear_dealloc();
    if (RenderBufferManager* pool = GetRenderBufferManagerPtr())
        for (TempTexture& t : m_TempTextures)
            if (t.texture != nullptr)
                pool->ReleaseTempBuffer(t.texture);
    m_TempTextures.clear_dealloc();
    m_Pages.ReleaseAll();
}

bool IsScriptableRenderPipelineActive()
{
    return GetManagedRuntimeManagerPtr() != nullptr && scriptablerenderloop_detail::LoadedPipelineAsset() != nullptr;
}

void DoScriptableRenderLoop(Camera* const* cameras, size_t count, ScriptableRenderLoopCallback callback, void* userData)
{
    ManagedRuntimeManager* manager = GetManagedRuntimeManagerPtr();
    if (manager == nullptr)
        return;
    Object* asset = scriptablerenderloop_detail::LoadedPipelineAsset();
    ScriptingObjectPtr pipeline = asset != nullptr ? GetScriptingWrapperForObject(asset) : nullptr;
    ScriptableRenderContext context;
    context.SetCallback(callback, userData);
    {
        static ScriptingMethodPtr s_Method = nullptr;
        static ScriptingClassPtr s_Class = nullptr;
        if (s_Method == nullptr)
        {
            ScriptingInvocation lookup("QuarnEngine.dll", "QuarnEngine.Experimental.Rendering", "RenderPipelineManager",
                                       "DoRenderLoop_Internal");
            s_Method = lookup.method;
            s_Class = lookup.targetClass;
        }
        ScriptingClassPtr cameraClass = manager->GetManagedClassForNativeType(Camera::GetTypeStatic());
        ScriptingArrayPtr array = ScriptingArrayNew(cameraClass, sizeof(void*), uint64_t(count));
        for (size_t i = 0; i < count && array != nullptr; ++i)
            ScriptingArraySetRef(array, int32_t(i), cameras[i] != nullptr ? GetScriptingWrapperForObject(cameras[i]) : nullptr);
        if (s_Method != nullptr)
        {
            ScriptingInvocation invocation(s_Class, s_Method);
            invocation.AddObject(pipeline);
            invocation.AddArray(array);
            invocation.AddIntPtr(reinterpret_cast<intptr_t>(&context));
            // The exception stays in the slot: the cameras' loops still end below.
            ScriptingExceptionPtr exception = nullptr;
            invocation.Invoke(&exception, false);
        }
    }
    for (size_t i = 0; i < count; ++i)
        if (cameras[i] != nullptr)
            EndCameraScriptableRenderLoop(*cameras[i]);
}
