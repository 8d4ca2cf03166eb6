#include "engine/scripting/api/ScriptingApiFoundations.h"
#include <mutex>
#include "engine/scripting/api/Color.h"
#include "engine/scripting/api/Color32.h"
#include "engine/scripting/api/Debug.h"
#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/Logger.h"
#include "engine/scripting/api/Mathf.h"
#include "engine/scripting/api/ObjectIdentity.h"
#include "engine/scripting/api/QuarnException.h"
#include "engine/scripting/api/QuarnLogWriter.h"
#include "engine/scripting/api/Quaternion.h"
#include "engine/scripting/api/Random.h"
#include "engine/scripting/api/UIVertex.h"
#include "engine/scripting/api/UnhandledExceptionHandler.h"
#include "engine/scripting/api/Vector2.h"
#include "engine/scripting/api/Vector3.h"
#include "engine/scripting/api/Vector4.h"
#include "platform/managed/Class.h"

namespace QuarnEngine
{
void RegisterScriptingApiFoundations(managed::Image& image)
{
    static std::once_flag once;
    std::call_once(once, [&image] {
        RegisterFormatHelper(image);
        RegisterMathf(image);
        RegisterVector2(image);
        RegisterVector3(image);
        RegisterVector4(image);
        RegisterVector2Conversions(image);
        RegisterQuaternion(image);
        RegisterRandom(image);
        RegisterColor(image);
        RegisterColor32(image);
        RegisterUIVertex(image);
        RegisterObjectIdentity(image);
        RegisterQuarnException(image);
        RegisterQuarnLogWriter(image);
        RegisterLogger(image);
        RegisterDebug(image);
        RegisterUnhandledExceptionHandler(image);
    });
}

void RegisterScriptingApiFoundations()
{
    RegisterScriptingApiFoundations(*managed::GetOrCreateImage("QuarnEngine.dll"));
}
} // namespace QuarnEngine
