#include "engine/scripting/api/EngineAttributes.h"
#include <mutex>
#include "platform/managed/Class.h"

namespace QuarnEngine
{
namespace engineattributes_detail
{
struct MarkerName
{
    const char* nameSpace;
    const char* name;
};
const MarkerName kMarkers[] = {
    {"QuarnEngine", "AssemblyIsEditorAssembly"},
    {"QuarnEngine", "PreferBinarySerialization"},
    {"QuarnEngine.Collections", "DeallocateOnJobCompletionAttribute"},
    {"QuarnEngine.Collections", "NativeContainerAttribute"},
    {"QuarnEngine.Collections", "NativeContainerSupportsAtomicWriteAttribute"},
    {"QuarnEngine.Collections", "NativeContainerSupportsMinMaxWriteRestrictionAttribute"},
    {"QuarnEngine.Collections", "ReadOnlyAttribute"},
    {"QuarnEngine.Collections", "ReadWriteAttribute"},
    {"QuarnEngine.Collections", "WriteOnlyAttribute"},
};
} // namespace engineattributes_detail

void RegisterEngineAttributeClasses()
{
    static std::once_flag once;
    std::call_once(once, [] {
        managed::Image& image = *managed::GetOrCreateImage("QuarnEngine.dll");
        for (const engineattributes_detail::MarkerName& marker : engineattributes_detail::kMarkers)
        {
            if (image.FindClass(marker.nameSpace, marker.name) != nullptr)
                continue;
            managed::Class* klass = managed::CreateClass(&image, marker.nameSpace, marker.name);
            klass->parent = managed::Corlib().attribute;
            klass->flags |= managed::kClassSealed;
        }
    });
}
} // namespace QuarnEngine
