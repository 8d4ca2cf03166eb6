#include "lua/runtime/LuaTypeChecker.h"
#include "engine/scripting/api/Bounds.h"
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Ray.h"
#include "engine/scripting/api/ScriptingApiFoundations.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "lua/runtime/LuaBridgeException.h"
#include "lua/runtime/LuaStack.h"
#include "lua/runtime/LuaState.h"
#include "lua/runtime/LuaValueTypes.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/Reflection.h"

namespace VelmoraLua
{
namespace luatypechecker_detail
{
struct TypeTable
{
    managed::Class* types[LuaTypeChecker::kTypeCount] = {};
    TypeTable()
    {
        types[kLuaValueVector3] = managed::ClassOf<QuarnEngine::Vector3>();
        types[kLuaValueQuaternion] = managed::ClassOf<QuarnEngine::Quaternion>();
        types[kLuaValueVector2] = managed::ClassOf<QuarnEngine::Vector2>();
        types[kLuaValueColor] = managed::ClassOf<QuarnEngine::Color>();
        types[kLuaValueVector4] = managed::ClassOf<QuarnEngine::Vector4>();
        types[kLuaValueRay] = managed::ClassOf<QuarnEngine::Ray>();
        types[kLuaValueBounds] = managed::ClassOf<QuarnEngine::Bounds>();
        types[kLuaValueTouch] = GetTouchClass();
        types[kLuaValueLayerMask] = GetLayerMaskClass();
        types[kLuaValueRaycastHit] = managed::ClassOf<QuarnEngine::RaycastHit>();
        types[kLuaValueInt64] = managed::Corlib().int64;
        types[kLuaValueUInt64] = managed::Corlib().uint64;
    }
};
const TypeTable& Table()
{
    static TypeTable table;
    return table;
}
} // namespace luatypechecker_detail

managed::Class* LuaTypeChecker::RegisterClass()
{
    static managed::Class* k =
        managed::ClassBuilder<LuaTypeChecker>(*GetBridgeImage(), "VelmoraLua", "LuaTypeChecker").Get();
    return k;
}

LuaTypeChecker::LuaTypeChecker()
{
    RegisterClass();
}

LuaTypeChecker::~LuaTypeChecker() {}

managed::Class* LuaTypeChecker::GetValueType(int32_t code)
{
    if (code < 0 || code >= kTypeCount)
        return nullptr;
    return luatypechecker_detail::Table().types[code];
}

managed::Class* LuaTypeChecker::TypeObjectClass()
{
    return LuaStack::TypeObjectClass();
}

managed::Ref<managed::Object> LuaTypeChecker::ChangeType(managed::Object* value, managed::Class* type)
{
    if (value != nullptr && value->GetClass() == TypeObjectClass())
        return managed::Ref<managed::Object>(value);
    if (type == nullptr)
        managed::ThrowNullReference();
    return managed::ChangeTypeToClass(value, type);
}

LuaTypeChecker* LuaState::GetTypeChecker()
{
    if (!m_TypeChecker)
        m_TypeChecker = managed::New<LuaTypeChecker>();
    return m_TypeChecker.Get();
}

LuaTypeChecker* LuaState::GetMainTypeChecker()
{
    LuaState* main = get_MainState();
    if (main == nullptr)
        managed::ThrowNullReference();
    return main->GetTypeChecker();
}
} // namespace VelmoraLua
