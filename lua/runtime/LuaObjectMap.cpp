#include "lua/runtime/LuaObjectMap.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnEngineObject.h"
#include "engine/scripting/api/ScriptHolders.h"
#include "lua/runtime/Debugger.h"
#include "lua/runtime/LuaState.h"
#include "platform/managed/Runtime.h"
#include <cstddef>
#include <algorithm>
#include <string>
#include <vector>

namespace VelmoraLua
{
namespace luaobjectmap_detail
{
LuaObjectMap* gFallbackInstance = nullptr;

// Every live map, so that native code can ask whether any script still refers to an object.
std::vector<LuaObjectMap*>& LiveMaps()
{
    static std::vector<LuaObjectMap*>* maps = new std::vector<LuaObjectMap*>();
    return *maps;
}

bool AnyMapHolds(const managed::Object* object)
{
    int32_t index = -1;
    for (const LuaObjectMap* map : LiveMaps())
        if (map->TryGetIndex(object, index))
            return true;
    return false;
}

// Every object a live map's slot holds (the unused-asset pass's roots): a slot emptied by Lua's
// finaliser of its userdata holds nothing, so what Lua let go is not kept.
void WalkMaps(QuarnEngine::ScriptHolders::Each each, void* user)
{
    for (const LuaObjectMap* map : LiveMaps())
    {
        const LuaObjectSlots& slots = map->GetSlots();
        for (int32_t i = 2; i < slots.get_Count(); ++i)
            if (managed::Object* object = slots.Get(i))
                each(object, user);
    }
}

// Log formats: the object and its slot index.
const char kReleaseFormat[] = "LuaObjectMap: released {0} at slot {1}";
const char kDestroyFormat[] = "LuaObjectMap: destroyed {0} at slot {1}";

float DeltaTime()
{
    static managed::InternalCall<float (*)()> call(LuaObjectMap::kDeltaTimeCall);
    return call();
}
} // namespace luaobjectmap_detail

const char LuaObjectMap::kDeltaTimeCall[] = "QuarnEngine.Time::get_deltaTime()";
const char LuaObjectMap::kDestroyCall[] = "QuarnEngine.Object::Destroy(QuarnEngine.Object,System.Single)";

LuaObjectMap::LuaObjectMap()
{
    m_DelayedList.reserve(16);
    m_BackMap.assign(4096, BackEntry{nullptr, 0});
    // A map built while none is current answers Instance until a main state names its own.
    if (luaobjectmap_detail::gFallbackInstance == nullptr)
        luaobjectmap_detail::gFallbackInstance = this;
    luaobjectmap_detail::LiveMaps().push_back(this);
    QuarnEngine::ScriptHolders::Add(&luaobjectmap_detail::AnyMapHolds);
    QuarnEngine::ScriptHolders::AddWalker(&luaobjectmap_detail::WalkMaps);
}

LuaObjectMap::~LuaObjectMap()
{
    auto& maps = luaobjectmap_detail::LiveMaps();
    maps.erase(std::remove(maps.begin(), maps.end(), this), maps.end());
    if (maps.empty())
    {
        QuarnEngine::ScriptHolders::Remove(&luaobjectmap_detail::AnyMapHolds);
        QuarnEngine::ScriptHolders::RemoveWalker(&luaobjectmap_detail::WalkMaps);
    }
    if (luaobjectmap_detail::gFallbackInstance == this)
        luaobjectmap_detail::gFallbackInstance = nullptr;
}

LuaObjectMap* LuaObjectMap::get_Instance()
{
    if (LuaState* main = LuaState::get_MainState())
        return main->GetObjectMap();
    return luaobjectmap_detail::gFallbackInstance;
}

void LuaObjectMap::SetInstance(LuaObjectMap* map)
{
    luaobjectmap_detail::gFallbackInstance = map;
}

LuaObjectMap* LuaObjectMap::ForState(lua_State* L)
{
    if (LuaState* state = LuaState::FromNative(L))
        return state->GetObjectMap();
    return get_Instance();
}

bool LuaObjectMap::IsPlainValueType(const managed::Class* type)
{
    if (type == nullptr)
        managed::ThrowNullReference();
    return !type->IsEnum() && type->IsValueType();
}

bool LuaObjectMap::IsPlainValue(const managed::Object* object)
{
    return object != nullptr && IsPlainValueType(object->GetClass());
}

int32_t* LuaObjectMap::FindBack(const managed::Object* key) const
{
    if (m_BackMap.empty() || key == nullptr)
        return nullptr;
    size_t mask = m_BackMap.size() - 1;
    for (size_t i = BackSlot(key);; i = (i + 1) & mask)
    {
        const BackEntry& e = m_BackMap[i];
        if (e.key == key)
            return const_cast<int32_t*>(&e.index);
        if (e.key == nullptr)
            return nullptr;
    }
}

void LuaObjectMap::GrowBack()
{
    managed::Vector<BackEntry> old;
    old.swap(m_BackMap);
    m_BackMap.assign(old.empty() ? 4096 : old.size() * 2, BackEntry{nullptr, 0});
    m_BackCount = 0;
    for (const BackEntry& e : old)
        if (e.key != nullptr)
            PutBack(e.key, e.index);
}

void LuaObjectMap::PutBack(const managed::Object* key, int32_t index)
{
    if (size_t(m_BackCount + 1) * 4 > m_BackMap.size())
        GrowBack();
    size_t mask = m_BackMap.size() - 1;
    for (size_t i = BackSlot(key);; i = (i + 1) & mask)
    {
        BackEntry& e = m_BackMap[i];
        if (e.key == key)
        {
            e.index = index;
            return;
        }
        if (e.key == nullptr)
        {
            e.key = key;
            e.index = index;
            ++m_BackCount;
            return;
        }
    }
}

void LuaObjectMap::EraseBack(const managed::Object* key)
{
    int32_t* found = FindBack(key);
    if (found == nullptr)
        return;
    size_t mask = m_BackMap.size() - 1;
    size_t hole = size_t(reinterpret_cast<BackEntry*>(reinterpret_cast<char*>(found) - offsetof(BackEntry, index)) -
                         m_BackMap.data());
    m_BackMap[hole].key = nullptr;
    --m_BackCount;
    // Shift back every entry of the run after the hole whose home lies at or before it.
    for (size_t i = (hole + 1) & mask; m_BackMap[i].key != nullptr; i = (i + 1) & mask)
    {
        size_t home = BackSlot(m_BackMap[i].key);
        bool movable = (i > hole) ? (home <= hole || home > i) : (home <= hole && home > i);
        if (movable)
        {
            m_BackMap[hole] = m_BackMap[i];
            m_BackMap[i].key = nullptr;
            hole = i;
        }
    }
}

bool LuaObjectMap::TryGetIndex(const managed::Object* object, int32_t& index) const
{
    const int32_t* found = FindBack(object);
    index = found != nullptr ? *found : -1;
    return found != nullptr;
}

int32_t LuaObjectMap::AddObject(managed::Object* object)
{
    int32_t index = m_Slots.Add(object);
    if (object != nullptr && !IsPlainValue(object))
        PutBack(object, index);
    return index;
}

bool LuaObjectMap::FindOrAdd(managed::Object* object, int32_t& index)
{
    // A hit needs no class test: plain values never enter the back map.
    if (object != nullptr && m_BackCount > 0)
    {
        if (const int32_t* found = FindBack(object))
        {
            index = *found;
            return true;
        }
    }
    if (object == nullptr || IsPlainValue(object))
    {
        index = m_Slots.Add(object);
        return false;
    }
    if (size_t(m_BackCount + 1) * 4 > m_BackMap.size())
        GrowBack();
    size_t mask = m_BackMap.size() - 1;
    for (size_t i = BackSlot(object);; i = (i + 1) & mask)
    {
        BackEntry& e = m_BackMap[i];
        if (e.key == object)
        {
            index = e.index;
            return true;
        }
        if (e.key == nullptr)
        {
            index = m_Slots.Add(object);
            e.key = object;
            e.index = index;
            ++m_BackCount;
            return false;
        }
    }
}

managed::Ref<managed::Object> LuaObjectMap::EmptyIndex(int32_t index)
{
    return m_Slots.Drop(index);
}

void LuaObjectMap::ForgetBackEntry(const managed::Object* object, int32_t index)
{
    const int32_t* found = FindBack(object);
    if (found != nullptr && *found == index)
        EraseBack(object);
}

void LuaObjectMap::LogSlot(const char* format, managed::Object* object, int32_t index)
{
    managed::Ref<managed::String> f = managed::String::NewUTF8(format);
    managed::Ref<managed::BoxedValue> boxed = managed::Box<int32_t>(index);
    Debugger::Log(f.Get(), object, boxed.Get());
}

void LuaObjectMap::RemoveObject(int32_t index)
{
    managed::Ref<managed::Object> o = m_Slots.Release(index);
    if (!o)
        return;
    if (!IsPlainValue(o.Get()))
        ForgetBackEntry(o.Get(), index);
    if (logCollection)
        LogSlot(luaobjectmap_detail::kReleaseFormat, o.Get(), index);
}

void LuaObjectMap::DestroyAtIndex(int32_t index)
{
    managed::Ref<managed::Object> o = m_Slots.Drop(index);
    if (!o)
        return;
    if (!IsPlainValue(o.Get()))
        ForgetBackEntry(o.Get(), index);
    if (logCollection)
        LogSlot(luaobjectmap_detail::kDestroyFormat, o.Get(), index);
}

void LuaObjectMap::ScheduleDestroy(int32_t index, float seconds)
{
    managed::Object* o = m_Slots.Get(index);
    if (o == nullptr)
        return;
    QuarnEngine::Object* engineObject = dynamic_cast<QuarnEngine::Object*>(o);
    if (engineObject == nullptr)
    {
        char* from = managed::GetTypeFullName(o->GetClass());
        std::string message = "Unable to cast object of type '";
        message += from != nullptr ? from : "System.Object";
        message += "' to type 'QuarnEngine.Object'.";
        managed::FreeRuntimeMemory(from);
        managed::RaiseException("System", "InvalidCastException", message.c_str());
    }
    if (!QuarnEngine::ObjectIdentity::IsAlive(engineObject))
        return;
    m_DelayedList.push_back(DelayedDestroy{index, managed::Ref<QuarnEngine::Object>(engineObject), seconds});
}

bool LuaObjectMap::CancelDelayedDestroy(int32_t index)
{
    for (size_t i = 0; i < m_DelayedList.size(); ++i)
    {
        if (m_DelayedList[i].index == index)
        {
            m_DelayedList.erase(m_DelayedList.begin() + ptrdiff_t(i));
            return true;
        }
    }
    return false;
}

managed::Ref<managed::Object> LuaObjectMap::ReplaceAtIndex(int32_t index, managed::Object* object)
{
    return m_Slots.Replace(index, object);
}

void LuaObjectMap::CollectDelayed()
{
    if (m_DelayedList.empty())
        return;
    float delta = luaobjectmap_detail::DeltaTime();
    for (size_t i = m_DelayedList.size(); i-- > 0;)
    {
        if (i >= m_DelayedList.size())
            continue; // a destruction shortened the list
        float t = m_DelayedList[i].time - delta;
        if (t > 0.0f)
        {
            m_DelayedList[i].time = t;
            continue;
        }
        DelayedDestroy due = std::move(m_DelayedList[i]);
        m_DelayedList.erase(m_DelayedList.begin() + ptrdiff_t(i));
        DestroyDueObject(due.index, due.object.Get());
    }
}

void LuaObjectMap::DestroyDueObject(int32_t index, QuarnEngine::Object* object)
{
    managed::Ref<QuarnEngine::Object> keep(object);
    if (object != nullptr && m_Slots.Get(index) == object)
    {
        ForgetBackEntry(object, index);
        m_Slots.Drop(index);
        if (logCollection)
            LogSlot(luaobjectmap_detail::kDestroyFormat, object, index);
    }
    static managed::InternalCall<void (*)(QuarnEngine::Object*, float)> destroy(kDestroyCall);
    destroy(object, 0.0f);
}

void LuaObjectMap::Clear()
{
    m_BackMap.assign(m_BackMap.size(), BackEntry{nullptr, 0});
    m_BackCount = 0;
    m_Slots.Clear();
    m_DelayedList.clear();
    if (luaobjectmap_detail::gFallbackInstance == this)
        luaobjectmap_detail::gFallbackInstance = nullptr;
}
} // namespace VelmoraLua
