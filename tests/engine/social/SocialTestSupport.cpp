#include "tests/engine/social/SocialTestSupport.h"

#include <string>
#include "engine/graphics/textures/Texture.h"
#include "engine/graphics/textures/Texture2D.h"
#include "engine/graphics/textures/bindings/TextureScriptingCalls.h"
#include "engine/object/Type.h"
#include "engine/object/TypeRegistry.h"
#include "engine/scripting/ScriptingRuntime.h"
#include "engine/scripting/bindings/CoreBindings.h"
#include "engine/scripting/api/ModuleClasses.h"
#include "engine/social/SocialResultClasses.h"
#include "platform/managed/Class.h"
#include "tests/engine/scripting/behaviour/BehaviourTestSupport.h"

namespace socialtest
{
void EnsureStarted()
{
    static bool started = [] {
        RegisterTextureClasses();
        behaviourtest::EnsureStarted();
        SetScriptingClassForRuntimeType(TypeOf<Texture2D>()->GetRuntimeTypeIndex(),
                                        QuarnEngine::Texture2D::StaticClass());
        RegisterTextureScriptingCalls();
        RegisterRuntimeBindings(); // Debug.Log
        QuarnEngine::SocialPlatforms::RegisterSocialResultClasses(*managed::GetOrCreateImage("QuarnEngine.dll"));
        return true;
    }();
    (void)started;
}

std::string Utf8(const managed::String* s)
{
    if (s == nullptr)
        return "<null>";
    std::string out(size_t(s->GetLength()) * 3 + 1, '\0');
    int n = managed::ConvertUTF16toUTF8(s->GetChars(), size_t(s->GetLength()), out.data());
    out.resize(n < 0 ? 0 : size_t(n));
    return out;
}

managed::Ref<managed::String> Str(const char* utf8)
{
    return managed::String::NewUTF8(utf8);
}
} // namespace socialtest
