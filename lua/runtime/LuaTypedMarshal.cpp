// Typed pushes, typed delegate reads, out-value markers and the out-type module.
#include "lua/runtime/LuaTypedMarshal.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Matrix4x4.h"
#include "engine/scripting/api/Rect.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/clib/vlua.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaObjectMap.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaTypeChecker.h"
#include "lua/runtime/LuaValueTypes.h"
#include "lua/runtime/LuaWrapper.h"

namespace VelmoraLua
{
namespace luatypedmarshal_detail
{
struct MarkerClassEntry
{
    const managed::Class* valueType;
    managed::Class* markerClass;
};
// The marker classes made so far (a few dozen value types at most).
const int32_t kMarkerClassCapacity = 64;
MarkerClassEntry g_MarkerClasses[kMarkerClassCapacity];
int32_t g_MarkerClassCount = 0;

managed::Class* MarkerDefinition()
{
    static managed::Class* definition = [] {
        managed::Class* c = managed::CreateClass(GetBridgeImage(), "VelmoraLua", "OutMarker`1");
        c->parent = managed::Corlib().object;
        return c;
    }();
    return definition;
}

// The ten value types of codes 1 to 10: each getter hands a fresh marker.
template <int32_t Code>
int OutGetterBody(lua_State* L)
{
    managed::Ref<LuaOutMarker> marker = LuaOutMarker::New(LuaTypeChecker::GetValueType(Code));
    LuaPushOutMarkerObject(L, marker.Get());
    return 1;
}
} // namespace luatypedmarshal_detail

const char LuaTypedMarshal::kOutTypeModule[] = "outtype";

managed::Class* LuaOutMarker::ClassFor(const managed::Class* valueType)
{
    namespace d = luatypedmarshal_detail;
    if (valueType == nullptr)
        managed::ThrowNullReference();
    for (int32_t i = 0; i < d::g_MarkerClassCount; ++i)
    {
        if (d::g_MarkerClasses[i].valueType == valueType)
            return d::g_MarkerClasses[i].markerClass;
    }
    managed::Class* definition = d::MarkerDefinition();
    const managed::Class* arguments[1] = {valueType};
    managed::Class* marker = managed::FindGenericInstance(definition, arguments, 1);
    if (marker == nullptr)
    {
        marker = managed::CreateClass(GetBridgeImage(), "VelmoraLua", "OutMarker`1");
        marker->kind = managed::kClassKindGenericInstance;
        marker->parent = managed::Corlib().object;
        marker->genericDefinition = definition;
        marker->genericArguments.push_back(const_cast<managed::Class*>(valueType));
        managed::AddGenericInstance(marker);
    }
    if (d::g_MarkerClassCount < d::kMarkerClassCapacity)
        d::g_MarkerClasses[d::g_MarkerClassCount++] = {valueType, marker};
    return marker;
}

managed::Class* LuaOutMarker::GetValueType() const
{
    return m_Class != nullptr && m_Class->genericArguments.size() > 0 ? m_Class->genericArguments[0] : nullptr;
}

managed::Ref<LuaOutMarker> LuaOutMarker::New(const managed::Class* valueType)
{
    return managed::New<LuaOutMarker>(ClassFor(valueType));
}

void LuaPushTypedReference(lua_State* L, managed::Object* value, int32_t metaRef)
{
    if (value == nullptr)
    {
        lua_pushnil(L);
        return;
    }
    if (metaRef <= 0)
    {
        metaRef = LuaStack::GetTypeReference(value->GetClass());
        if (metaRef <= 0)
            metaRef = LuaStack::FindTypeReference(L, value->GetClass());
    }
    LuaStack::PushUserData(L, value, metaRef);
}

void LuaPushOutMarkerObject(lua_State* L, LuaOutMarker* marker)
{
    LuaObjectMap* map = LuaObjectMap::ForState(L);
    if (map == nullptr || marker == nullptr)
        managed::ThrowNullReference();
    int32_t index = map->AddObject(marker);
    // No registry entry lives under the registry's own pseudo-index: no metatable.
    vlua_udata_push_new(L, LUA_REGISTRYINDEX, index);
}

void LuaAddOutEntry(lua_State* L, const managed::String* name, const managed::Class* valueType)
{
    LuaNative::PushString(L, name);
    managed::Ref<LuaOutMarker> marker = LuaOutMarker::New(valueType);
    LuaPushOutMarkerObject(L, marker.Get());
    lua_rawset(L, -3);
}

managed::Object* LuaCheckDelegateOf(lua_State* L, int32_t position, const managed::Class* delegateType)
{
    return LuaStack::CheckDelegate(const_cast<managed::Class*>(delegateType), L, position).Get();
}

namespace luatypedmarshal_detail
{
int OpenOutTypeBody(lua_State* L)
{
    lua_createtable(L, 0, 0);
    LuaTypedMarshal::AddOutType<QuarnEngine::Vector3>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Quaternion>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Vector2>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Color>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Vector4>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Ray>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Bounds>(L);
    LuaTypedMarshal::AddOutType<LuaTouch>(L);
    LuaTypedMarshal::AddOutType<LuaLayerMask>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::RaycastHit>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Rect>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Color32>(L);
    LuaTypedMarshal::AddOutType<QuarnEngine::Matrix4x4>(L);
    return 1;
}
} // namespace luatypedmarshal_detail

int LuaTypedMarshal::OpenOutTypeModule(lua_State* L)
{
    return LuaMethodEntry<&luatypedmarshal_detail::OpenOutTypeBody>(L);
}

void LuaTypedMarshal::PreloadOutTypeModule(lua_State* L)
{
    int32_t top = lua_gettop(L);
    lua_getglobal(L, "package");
    if (lua_istable(L, -1))
    {
        lua_getfield(L, -1, "preload");
        if (lua_istable(L, -1))
        {
            LuaNative::PushManagedFunction(L, &LuaTypedMarshal::OpenOutTypeModule);
            lua_setfield(L, -2, kOutTypeModule);
        }
    }
    lua_settop(L, top);
}

lua_CFunction LuaTypedMarshal::OutValueGetter(int32_t valueTypeCode)
{
    namespace d = luatypedmarshal_detail;
    switch (valueTypeCode)
    {
    case 1: return &LuaMethodEntry<&d::OutGetterBody<1>>;
    case 2: return &LuaMethodEntry<&d::OutGetterBody<2>>;
    case 3: return &LuaMethodEntry<&d::OutGetterBody<3>>;
    case 4: return &LuaMethodEntry<&d::OutGetterBody<4>>;
    case 5: return &LuaMethodEntry<&d::OutGetterBody<5>>;
    case 6: return &LuaMethodEntry<&d::OutGetterBody<6>>;
    case 7: return &LuaMethodEntry<&d::OutGetterBody<7>>;
    case 8: return &LuaMethodEntry<&d::OutGetterBody<8>>;
    case 9: return &LuaMethodEntry<&d::OutGetterBody<9>>;
    case 10: return &LuaMethodEntry<&d::OutGetterBody<10>>;
    default: return nullptr;
    }
}
} // namespace VelmoraLua
