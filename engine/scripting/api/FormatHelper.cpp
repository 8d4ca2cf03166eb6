#include "engine/scripting/api/FormatHelper.h"
#include "engine/scripting/api/ScriptingApiSupport.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/FormatComposite.h"

namespace QuarnEngine
{
managed::Ref<managed::String> FormatHelper::Format(const managed::String* format, const managed::Array* args)
{
    return managed::StringFormat(format, args);
}

managed::Ref<managed::String> FormatHelper::Format(std::u16string_view format, managed::Object* const* args,
                                                   int32_t count)
{
    return managed::FormatComposite(format, args, count < 0 ? 0 : count);
}

namespace formathelper_detail
{
managed::Ref<managed::String> FormatBinding(managed::String* format, managed::Array* args)
{
    return FormatHelper::Format(format, args);
}
} // namespace formathelper_detail

void RegisterFormatHelper(managed::Image& image)
{
    managed::Class* c = MakeStaticClass(image, "QuarnEngine", "FormatHelper");
    managed::AddMethod(c, "Format", &formathelper_detail::FormatBinding);
}
} // namespace QuarnEngine
