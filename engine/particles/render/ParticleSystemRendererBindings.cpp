// The internal call of QuarnEngine.ParticleSystemRenderer that scripts reach: its render mode,
// read without waiting for any job (the main thread alone changes it).
#include "engine/particles/render/ParticleSystemRenderer.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "platform/managed/Runtime.h"

namespace particlesystemrendererbindings_detail
{
int32_t GetRenderMode(managed::Object* self)
{
    Object* native = ScriptingObjectToNativeOrThrow<Object>(self);
    if (!native->Is<ParticleSystemRenderer>())
        ScriptingRaiseNullReferenceForMissingObject();
    return int32_t(static_cast<ParticleSystemRenderer*>(native)->GetSettings().m_RenderMode);
}
} // namespace particlesystemrendererbindings_detail

void RegisterParticleSystemRendererScriptingCalls()
{
    managed::RegisterTypedInternalCall("QuarnEngine.ParticleSystemRenderer::get_renderMode",
                                       &particlesystemrendererbindings_detail::GetRenderMode);
}
