// The core library ("mscorlib.dll") registers part by part, in this order, when the registry
// first starts (right after the basic classes of Class.cpp). A new part adds one line to
// the list below.
#include "platform/managed/Class.h"

#define MANAGED_CORLIB_PARTS(X)                                                                                     \
    X(RegisterCorlibObjectAndPrimitives)                                                                           \
    X(RegisterCorlibType)                                                                                          \
    X(RegisterCorlibCollections)                                                                                   \
    X(RegisterCorlibReflection)                                                                                    \
    X(RegisterCorlibText)                                                                                          \
    X(RegisterCorlibActivatorAndConvert)                                                                           \
    X(RegisterCorlibGC)

namespace managed
{
#define MANAGED_CORLIB_DECLARE(f) void f(Image& image);
MANAGED_CORLIB_PARTS(MANAGED_CORLIB_DECLARE)
#undef MANAGED_CORLIB_DECLARE

void RegisterCorlibParts(Image& image)
{
#define MANAGED_CORLIB_CALL(f) f(image);
    MANAGED_CORLIB_PARTS(MANAGED_CORLIB_CALL)
#undef MANAGED_CORLIB_CALL
}
} // namespace managed

#undef MANAGED_CORLIB_PARTS
