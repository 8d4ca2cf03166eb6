#pragma once
// LuaObjectMap: the translator between managed objects and the Lua userdata that stand for
// them. The slot pool holds the objects; the back map (identity-keyed) finds the slot of a
// reference object again so an object pushed twice is one userdata; engine objects can be
// destroyed after a delay counted down at each collection. One map per state: Instance is
// the main state's map, and operations given a native state use that state's own map.
#include <cstdint>
#include "lua/runtime/LuaObjectSlots.h"

struct lua_State;

namespace QuarnEngine
{
class Object;
}

namespace VelmoraLua
{
class LuaObjectMap : public managed::Object
{
public:
    // Identity equality and an identity hash: objects with value-like equality (strings,
    // boxed numbers) get a slot each.
    struct IdentityComparer
    {
        size_t operator()(const managed::Object* o) const { return std::hash<const void*>()(o); }
        bool operator()(const managed::Object* a, const managed::Object* b) const { return a == b; }
    };
    struct DelayedDestroy
    {
        int32_t index;
        managed::Ref<QuarnEngine::Object> object;
        float time;
    };

    // The internal calls the map relies on.
    static const char kDeltaTimeCall[];
    static const char kDestroyCall[];

    LuaObjectMap();
    ~LuaObjectMap() override;

    // The main state's map (while there is a main state), else the map made when none was
    // current; null after that map was disposed.
    static LuaObjectMap* get_Instance();
    // The map of the state that owns L (its main thread), else Instance.
    static LuaObjectMap* ForState(lua_State* L);
    static void SetInstance(LuaObjectMap* map);

    static bool IsPlainValueType(const managed::Class* type);
    static bool IsPlainValue(const managed::Object* object);

    managed::Object* GetObject(int32_t index) const { return m_Slots.Get(index); }
    bool TryGetIndex(const managed::Object* object, int32_t& index) const;
    // A reused or new slot; recorded in the back map unless a plain value.
    int32_t AddObject(managed::Object* object);
    int32_t Add(managed::Object* object) { return AddObject(object); }
    // The push's look-up and add in one probe: true with the recorded index, or false with
    // the index of a new slot the object was just added to.
    bool FindOrAdd(managed::Object* object, int32_t& index);
    // Empties the slot without freeing the index; the back map is left alone.
    managed::Ref<managed::Object> EmptyIndex(int32_t index);
    managed::Ref<managed::Object> DropIndex(int32_t index) { return EmptyIndex(index); }
    // Lua collected the userdata of `index`: the slot goes back to the free chain.
    void RemoveObject(int32_t index);
    // Removes the back-map entry of the object only when it still names `index`.
    void ForgetBackEntry(const managed::Object* object, int32_t index);
    // Empties the slot (index reserved until Lua's finaliser) and forgets the entry.
    void DestroyAtIndex(int32_t index);
    void Destroy(int32_t index) { DestroyAtIndex(index); }
    // Queues the live engine object of `index` for destruction after `seconds`; a non-engine
    // object raises InvalidCastException.
    void ScheduleDestroy(int32_t index, float seconds);
    void DelayDestroy(int32_t index, float seconds) { ScheduleDestroy(index, seconds); }
    bool CancelDelayedDestroy(int32_t index);
    managed::Ref<managed::Object> ReplaceAtIndex(int32_t index, managed::Object* object);
    managed::Ref<managed::Object> SetBack(int32_t index, managed::Object* object) { return ReplaceAtIndex(index, object); }
    // Counts the delayed destructions down by the frame's delta time; due ones are destroyed.
    void CollectDelayed();
    void Collect() { CollectDelayed(); }
    void DestroyDueObject(int32_t index, QuarnEngine::Object* object);
    void DestroyEngineObject(int32_t index, QuarnEngine::Object* object) { DestroyDueObject(index, object); }
    // Empties the back map and the pool; the static instance is cleared when it is this map.
    void Clear();
    void Dispose() { Clear(); }

    bool logCollection = false;
    int32_t GetBackMapCount() const { return m_BackCount; }
    int32_t GetDelayedCount() const { return int32_t(m_DelayedList.size()); }
    const LuaObjectSlots& GetSlots() const { return m_Slots; }

private:
    void LogSlot(const char* format, managed::Object* object, int32_t index);
    // The back map: open addressing with linear probing over identity hashes, at most a quarter
    // full (short probe runs), so a push of a
    // new object costs no node allocation. Erase shifts the following run back (no tombstones).
    struct BackEntry
    {
        const managed::Object* key;
        int32_t index;
    };
    int32_t* FindBack(const managed::Object* key) const;
    void PutBack(const managed::Object* key, int32_t index);
    void EraseBack(const managed::Object* key);
    void GrowBack();
    size_t BackSlot(const managed::Object* key) const
    {
        return size_t((uint64_t(uintptr_t(key)) * 0x9E3779B97F4A7C15ull) >> 32) & (m_BackMap.size() - 1);
    }
    managed::Vector<BackEntry> m_BackMap;
    int32_t m_BackCount = 0;
    LuaObjectSlots m_Slots;
    managed::Vector<DelayedDestroy> m_DelayedList;
};
} // namespace VelmoraLua
