#include "framework/render/CullingManager.h"

#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/GeometryUtility.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "framework/pools/Singleton.h"
#include "platform/managed/Runtime.h"

namespace cullingmanager_detail
{
typedef managed::Object MObj;

bool EngineAlive(QuarnEngine::Renderer* r)
{
    return r != nullptr && QuarnEngine::ObjectIdentity::IsAlive(r);
}

bool EngineEnabled(QuarnEngine::Renderer* r)
{
    static managed::InternalCall<bool (*)(MObj*)> call("QuarnEngine.Renderer::get_enabled");
    return call(r);
}

void EngineSetEnabled(QuarnEngine::Renderer* r, bool on)
{
    static managed::InternalCall<void (*)(MObj*, bool)> call("QuarnEngine.Renderer::set_enabled");
    call(r, on);
}
} // namespace cullingmanager_detail

namespace VelmoraRuntime
{
CullingManager::RendererCalls& CullingManager::Calls()
{
    namespace d = cullingmanager_detail;
    static RendererCalls calls{&d::EngineAlive, &d::EngineEnabled, &d::EngineSetEnabled};
    return calls;
}

CullingManager& CullingManager::Instance()
{
    return *Singleton<CullingManager>::Instance();
}

CullingManager::Node CullingManager::Register(CullingItem* item)
{
    return m_Items.insert(m_Items.end(), item);
}

void CullingManager::Unregister(Node node)
{
    // An unregistered item must not be touched by a pending ShowAll through its pointer.
    for (size_t i = 0; i < m_Hidden.size(); ++i)
        if (m_Hidden[i] == *node)
            m_Hidden[i] = nullptr;
    m_Items.erase(node);
}

void CullingManager::Cull(managed::Object* planes)
{
    if (!m_Hidden.empty())
    {
        managed::Ref<managed::String> message =
            managed::String::NewUTF8("Assertion failed: renderers of an earlier cull are still hidden");
        QuarnEngine::Debug::LogAssertion(message.Get());
    }
    RendererCalls& calls = Calls();
    for (CullingItem* item : m_Items)
    {
        const std::vector<QuarnEngine::Bounds>* boxes = item->CullBounds();
        if (boxes == nullptr || boxes->empty())
            continue;
        bool visible = false;
        for (const QuarnEngine::Bounds& box : *boxes)
            if (QuarnEngine::GeometryUtility::TestPlanesAABB(planes, box))
            {
                visible = true;
                break;
            }
        if (visible)
            continue;
        QuarnEngine::Renderer* renderer = item->CullRenderer();
        if (!calls.isAlive(renderer) || !calls.getEnabled(renderer))
            continue;
        calls.setEnabled(renderer, false);
        m_Hidden.push_back(item);
        m_HiddenRenderers.push_back(managed::Ref<QuarnEngine::Renderer>(renderer));
    }
}

void CullingManager::ShowAll()
{
    RendererCalls& calls = Calls();
    for (size_t i = 0; i < m_HiddenRenderers.size(); ++i)
        if (calls.isAlive(m_HiddenRenderers[i].Get()))
            calls.setEnabled(m_HiddenRenderers[i].Get(), true);
    m_Hidden.clear();
    m_HiddenRenderers.clear();
}
} // namespace VelmoraRuntime
