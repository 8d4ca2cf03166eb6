#include "engine/scripting/api/ScriptingApiSupport.h"
#include <cstring>
#include "engine/scripting/api/FormatHelper.h"
#include "platform/managed/Runtime.h"

namespace QuarnEngine
{
managed::Class* MakeStaticClass(managed::Image& image, const char* nameSpace, const char* name)
{
    managed::Class* existing = image.FindClass(nameSpace, name);
    if (existing != nullptr)
        return existing;
    managed::Class* c = managed::CreateClass(&image, nameSpace, name);
    c->kind = managed::kClassKindClass;
    c->parent = managed::Corlib().object;
    c->flags |= managed::kClassAbstract | managed::kClassSealed;
    return c;
}

managed::Field* AddStaticFieldOfClass(managed::Class* owner, const char* name, managed::Class* type, void* address)
{
    managed::Field* f = managed::CreateField(owner, name, type, 0, managed::kFieldPublic | managed::kFieldStatic);
    f->staticAddress = address;
    return f;
}

void RaiseIndexOutOfRange(const char* message)
{
    managed::RaiseException("System", "IndexOutOfRangeException", message);
}

managed::Ref<managed::String> FormatFloats(const char16_t* format, const float* values, int count)
{
    managed::Ref<managed::Object> boxes[4];
    managed::Object* args[4] = {};
    for (int i = 0; i < count && i < 4; ++i)
    {
        boxes[i] = managed::Box(values[i]);
        args[i] = boxes[i].Get();
    }
    return FormatHelper::Format(format, args, count < 4 ? count : 4);
}

managed::Ref<managed::String> FormatBytes(const char16_t* format, const uint8_t* values, int count)
{
    managed::Ref<managed::Object> boxes[4];
    managed::Object* args[4] = {};
    for (int i = 0; i < count && i < 4; ++i)
    {
        boxes[i] = managed::Box(values[i]);
        args[i] = boxes[i].Get();
    }
    return FormatHelper::Format(format, args, count < 4 ? count : 4);
}

int32_t SingleBits(float value)
{
    int32_t bits;
    std::memcpy(&bits, &value, 4);
    return bits;
}

const void* BoxedValueOf(const managed::Object* other, const managed::Class* klass)
{
    if (other == nullptr || klass == nullptr || other->GetClass() != klass)
        return nullptr;
    return managed::ValueAddress(other);
}
} // namespace QuarnEngine
