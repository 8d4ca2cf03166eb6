// System.GC over the header word's finaliser flag.
#include "platform/managed/GC.h"
#include "platform/managed/ClassBuilder.h"
#include "platform/managed/TextSupport.h"

namespace managed
{
void GC::SuppressFinalize(Object* obj)
{
    if (obj == nullptr)
        RaiseArgumentNull("obj");
    obj->SetFlags(Object::kFlagFinalizeSuppressed);
}

void GC::ReRegisterForFinalize(Object* obj)
{
    if (obj == nullptr)
        RaiseArgumentNull("obj");
    obj->ClearFlags(Object::kFlagFinalizeSuppressed);
}

void GC::Collect()
{
    CollectGarbage();
}

void RegisterCorlibGC(Image& image)
{
    Class* c = CreateClass(&image, "System", "GC");
    c->parent = Corlib().object;
    c->flags = kClassAbstract | kClassSealed;
    AddMethod(c, "SuppressFinalize", &GC::SuppressFinalize);
    AddMethod(c, "ReRegisterForFinalize", &GC::ReRegisterForFinalize);
    AddMethod(c, "Collect", &GC::Collect);
}
} // namespace managed
