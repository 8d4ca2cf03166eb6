#pragma once
// System.GC: the finaliser switches of a reference-counted runtime. SuppressFinalize makes
// the object's last release skip its finaliser (Object::Finalize); ReRegisterForFinalize
// undoes that. Collect drains what the calling thread may release (CollectGarbage).
#include "platform/managed/Object.h"

namespace managed
{
class Image;

struct GC
{
    // A null object raises ArgumentNullException ("obj").
    static void SuppressFinalize(Object* obj);
    static void ReRegisterForFinalize(Object* obj);
    static void Collect();
};
} // namespace managed
