#include "engine/ui/core/CanvasRebuildRegistry.h"

#include <algorithm>
#include <string>
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/Transform.h"
#include "engine/ui/core/UIComponentBase.h"
#include "engine/ui/core/UILog.h"
#include "platform/managed/Class.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Delegate.h"
#include "platform/managed/Runtime.h"

namespace canvasrebuildregistry_detail
{
managed::Ref<UICore::CanvasRebuildRegistry> g_Registry;
managed::Ref<UICore::ClipperList> g_Clippers;

QuarnEngine::Object* ContextOf(UICore::ICanvasRebuildTarget* target)
{
    if (target == nullptr)
        return nullptr;
    managed::Ref<QuarnEngine::Transform> transform = target->GetTransform();
    // The log keeps no reference of its own: the holder keeps the transform's wrapper alive.
    return static_cast<QuarnEngine::Object*>(managed::KeepLocal(transform.Get()));
}

std::string DescribeTarget(UICore::ICanvasRebuildTarget* target)
{
    managed::Object* object = target != nullptr ? target->GetTargetObject() : nullptr;
    if (object == nullptr)
        return "null";
    managed::Ref<managed::String> text = object->ToString();
    if (!text)
        return "null";
    std::string out(size_t(text->GetLength()) * 3 + 1, '\0');
    const int written = managed::ConvertUTF16toUTF8(text->GetChars(), size_t(text->GetLength()), &out[0]);
    out.resize(written > 0 ? size_t(written) : 0);
    return out;
}

// Runs one call of a target, logging a managed exception with the target's transform as the
// context; answers whether it completed.
template <typename F>
bool Contained(UICore::ICanvasRebuildTarget* target, F&& body)
{
    try
    {
        body();
        return true;
    }
    catch (const managed::ManagedExceptionThrow& thrown)
    {
        QuarnEngine::Object* context = nullptr;
        try
        {
            context = ContextOf(target);
        }
        catch (const managed::ManagedExceptionThrow&)
        {
            context = nullptr;
        }
        UICore::UILog::Exception(thrown.exception.Get(), context);
        return false;
    }
}
} // namespace canvasrebuildregistry_detail

namespace UICore
{
// ---- ClipperList ----
ClipperList* ClipperList::GetInstance()
{
    namespace d = canvasrebuildregistry_detail;
    if (!d::g_Clippers)
    {
        d::g_Clippers = managed::New<ClipperList>();
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&d::g_Clippers));
    }
    return d::g_Clippers.Get();
}

void ClipperList::Register(IClipProvider* clipper)
{
    ClipperList* list = GetInstance();
    if (clipper == nullptr)
        return;
    list->m_Clippers.AddUnique(ClipProviderRef(clipper));
}

void ClipperList::Unregister(IClipProvider* clipper)
{
    GetInstance()->m_Clippers.Remove(ClipProviderRef(clipper));
}

void ClipperList::ClipAll()
{
    for (int32_t i = 0; i < m_Clippers.Count(); ++i)
        m_Clippers[i].clipper->ApplyClipping();
}

void ClipperList::ClipAllCatching()
{
    for (int32_t i = 0; i < m_Clippers.Count(); ++i)
    {
        ClipProviderRef held = m_Clippers[i];
        try
        {
            held.clipper->ApplyClipping();
        }
        catch (const managed::ManagedExceptionThrow& thrown)
        {
            UILog::Exception(thrown.exception.Get(), dynamic_cast<QuarnEngine::Object*>(held.holder.Get()));
        }
    }
}

// ---- ClipRectMath ----
QuarnEngine::Rect ClipRectMath::FindClipRect(IClipRectSource* const* masks, int32_t count, bool& valid)
{
    valid = false;
    if (count <= 0)
        return QuarnEngine::Rect(0, 0, 0, 0);
    QuarnEngine::Rect r = masks[0]->GetCanvasRect();
    for (int32_t i = 0; i < count; ++i)
        r = IntersectRects(r, masks[i]->GetCanvasRect());
    if (r.get_width() <= 0 || r.get_height() <= 0)
        return QuarnEngine::Rect(0, 0, 0, 0);
    valid = true;
    return QuarnEngine::Rect(r.get_x(), r.get_y(), r.get_width(), r.get_height());
}

QuarnEngine::Rect ClipRectMath::IntersectRects(const QuarnEngine::Rect& a, const QuarnEngine::Rect& b)
{
    const float xMin = std::max(a.get_x(), b.get_x());
    const float xMax = std::min(a.get_x() + a.get_width(), b.get_x() + b.get_width());
    const float yMin = std::max(a.get_y(), b.get_y());
    const float yMax = std::min(a.get_y() + a.get_height(), b.get_y() + b.get_height());
    if (xMax >= xMin && yMax >= yMin)
        return QuarnEngine::Rect(xMin, yMin, xMax - xMin, yMax - yMin);
    return QuarnEngine::Rect(0, 0, 0, 0);
}

// ---- CanvasRebuildRegistry ----
CanvasRebuildRegistry::CanvasRebuildRegistry() = default;

void CanvasRebuildRegistry::SubscribeToWillRender()
{
    // The managed Canvas's static event; a world without the canvas module has none, and its
    // updates are run by hand.
    managed::Image* engine = managed::GetOrCreateImage("QuarnEngine.dll");
    managed::Class* canvas = engine != nullptr ? engine->FindClass("QuarnEngine", "Canvas") : nullptr;
    managed::Method* add = canvas != nullptr ? managed::FindMethod(canvas, "AddWillRenderListener", 1) : nullptr;
    managed::Method* run = managed::FindMethod(StaticClass(), "RunUpdate", 0);
    if (add == nullptr || run == nullptr)
        return;
    // The registry lives for the process; the listener entry holds it weakly all the same, so
    // nothing keeps a cycle through the event.
    managed::Ref<managed::Delegate> listener =
        managed::Delegate::Create(managed::Ref<managed::Object>(this), run, nullptr, managed::kDelegateTargetWeak);
    void* args[1] = {listener.Get()};
    managed::Ref<managed::Exception> error;
    add->Invoke(nullptr, args, error);
    if (error)
        UILog::Exception(error.Get(), nullptr);
}

CanvasRebuildRegistry* CanvasRebuildRegistry::GetInstance()
{
    namespace d = canvasrebuildregistry_detail;
    if (!d::g_Registry)
    {
        d::g_Registry = managed::New<CanvasRebuildRegistry>();
        managed::AddStaticRoot(reinterpret_cast<managed::Ref<managed::Object>*>(&d::g_Registry));
        // Once held: the subscription takes references to the instance.
        d::g_Registry->SubscribeToWillRender();
    }
    return d::g_Registry.Get();
}

bool CanvasRebuildRegistry::TryRegisterForLayout(ICanvasRebuildTarget* target)
{
    return GetInstance()->m_LayoutQueue.AddUnique(RebuildTargetRef(target));
}

bool CanvasRebuildRegistry::TryRegisterBeforePasses(ICanvasRebuildTarget* target)
{
    return target != nullptr && GetInstance()->m_BeforePassesQueue.AddUnique(RebuildTargetRef(target));
}

bool CanvasRebuildRegistry::TryRegisterForGraphics(ICanvasRebuildTarget* target)
{
    CanvasRebuildRegistry* self = GetInstance();
    if (self->m_InGraphicPass)
    {
        const std::string message = "Graphic registration refused during the render phases: " +
                                    canvasrebuildregistry_detail::DescribeTarget(target) +
                                    " waits until it is marked dirty again.";
        UILog::Error(message.c_str(), dynamic_cast<QuarnEngine::Object*>(target != nullptr ? target->GetTargetObject()
                                                                                            : nullptr));
        return false;
    }
    return self->m_GraphicQueue.AddUnique(RebuildTargetRef(target));
}

void CanvasRebuildRegistry::Unregister(ICanvasRebuildTarget* target)
{
    CanvasRebuildRegistry* self = GetInstance();
    const auto refuse = [target] {
        const std::string message = "Unregistration refused while its queue's phases run: " +
                                    canvasrebuildregistry_detail::DescribeTarget(target) + " stays queued.";
        UILog::Error(message.c_str(), dynamic_cast<QuarnEngine::Object*>(target != nullptr ? target->GetTargetObject()
                                                                                            : nullptr));
    };
    if (target == nullptr)
        managed::ThrowNullReference();
    if (self->m_InLayoutPass)
        refuse();
    else
    {
        target->OnLayoutDone();
        self->m_LayoutQueue.Remove(RebuildTargetRef(target));
    }
    if (self->m_InGraphicPass)
        refuse();
    else
    {
        target->OnGraphicsDone();
        self->m_GraphicQueue.Remove(RebuildTargetRef(target));
    }
}

bool CanvasRebuildRegistry::IsLayoutPassRunning()
{
    return GetInstance()->m_InLayoutPass;
}

bool CanvasRebuildRegistry::IsGraphicPassRunning()
{
    return GetInstance()->m_InGraphicPass;
}

const QuarnEngine::Object* ICanvasRebuildTarget::GetEngineObject()
{
    return dynamic_cast<const QuarnEngine::Object*>(GetTargetObject());
}

bool CanvasRebuildRegistry::IsUsableTarget(ICanvasRebuildTarget* target)
{
    if (target == nullptr)
        return false;
    const QuarnEngine::Object* engineObject = target->GetEngineObject();
    return engineObject == nullptr || QuarnEngine::ObjectIdentity::IsAlive(engineObject);
}

int32_t CanvasRebuildRegistry::CountAncestors(QuarnEngine::Transform* transform)
{
    int32_t count = 0;
    if (transform == nullptr || !QuarnEngine::ObjectIdentity::IsAlive(transform))
        return 0;
    managed::Ref<QuarnEngine::Transform> parent = transform->get_parentInternal();
    while (parent)
    {
        ++count;
        parent = parent->get_parentInternal();
    }
    return count;
}

int32_t CanvasRebuildRegistry::CompareByDepth(const RebuildTargetRef& a, const RebuildTargetRef& b)
{
    managed::Ref<QuarnEngine::Transform> ta = a.target->GetTransform();
    managed::Ref<QuarnEngine::Transform> tb = b.target->GetTransform();
    return CountAncestors(ta.Get()) - CountAncestors(tb.Get());
}

void CanvasRebuildRegistry::DropInvalidTargets()
{
    for (int32_t pass = 0; pass < 2; ++pass)
    {
        RebuildQueue& queue = pass == 0 ? m_LayoutQueue : m_GraphicQueue;
        for (int32_t i = queue.Count() - 1; i >= 0; --i)
        {
            RebuildTargetRef item = queue[i];
            if (item.target == nullptr)
            {
                queue.RemoveAt(i);
                continue;
            }
            if (!item.target->IsGone())
                continue;
            queue.RemoveAt(i);
            canvasrebuildregistry_detail::Contained(item.target, [&] {
                if (pass == 0)
                    item.target->OnLayoutDone();
                else
                    item.target->OnGraphicsDone();
            });
        }
    }
}

void CanvasRebuildRegistry::RunPhases(RebuildQueue& queue, RebuildPhase first, RebuildPhase last)
{
    for (int32_t phase = first; phase <= last; ++phase)
    {
        // The count is read again every step: targets appended during a phase are reached in it.
        for (int32_t i = 0; i < queue.Count(); ++i)
        {
            RebuildTargetRef item = queue[i];
            if (!IsUsableTarget(item.target))
                continue;
            canvasrebuildregistry_detail::Contained(item.target,
                                                    [&] { item.target->Rebuild(RebuildPhase(phase)); });
        }
    }
}

void CanvasRebuildRegistry::RunCompletion(RebuildQueue& queue, bool layout)
{
    for (int32_t i = 0; i < queue.Count(); ++i)
    {
        RebuildTargetRef item = queue[i];
        canvasrebuildregistry_detail::Contained(item.target, [&] {
            if (layout)
                item.target->OnLayoutDone();
            else
                item.target->OnGraphicsDone();
        });
    }
}

// A failing completion hook or clip provider is logged like a failing Rebuild and the stage
// goes on: left half-way, the pass flag would stay set and refuse every later registration.
void CanvasRebuildRegistry::RunUpdate()
{
    // Before the phases, in order of registration; one registered meanwhile runs too.
    for (int32_t i = 0; i < m_BeforePassesQueue.Count(); ++i)
    {
        RebuildTargetRef item = m_BeforePassesQueue[i];
        if (!IsUsableTarget(item.target) || item.target->IsGone())
            continue;
        canvasrebuildregistry_detail::Contained(item.target, [&] { item.target->Rebuild(kRebuildBeforeLayout); });
    }
    m_BeforePassesQueue.Clear();
    DropInvalidTargets();

    m_InLayoutPass = true;
    m_LayoutQueue.Sort(&CompareByDepth);
    RunPhases(m_LayoutQueue, kRebuildBeforeLayout, kRebuildAfterLayout);
    RunCompletion(m_LayoutQueue, true);
    m_LayoutQueue.Clear();
    m_InLayoutPass = false;

    ClipperList::GetInstance()->ClipAllCatching();

    m_InGraphicPass = true;
    RunPhases(m_GraphicQueue, kRebuildBeforeRender, kRebuildLateBeforeRender);
    RunCompletion(m_GraphicQueue, false);
    m_GraphicQueue.Clear();
    m_InGraphicPass = false;
}

void RegisterRebuildRegistryClasses(managed::Image& image)
{
    managed::ClassBuilder<CanvasRebuildRegistry>(image, kUINamespace, "CanvasRebuildRegistry")
        .Method("RunUpdate", &CanvasRebuildRegistry::RunUpdate)
        .Method("IsLayoutPassRunning", &CanvasRebuildRegistry::IsLayoutPassRunning)
        .Method("IsGraphicPassRunning", &CanvasRebuildRegistry::IsGraphicPassRunning);
    managed::ClassBuilder<ClipperList>(image, kUINamespace, "ClipperList");
}
} // namespace UICore
