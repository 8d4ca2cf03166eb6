#pragma once
// QuarnEngine.TextAsset: the wrapper of a text asset.
#include "engine/scripting/api/QuarnEngineObject.h"

namespace QuarnEngine
{
class TextAsset : public Object
{
    MANAGED_OBJECT(TextAsset)
};
// The class record in "QuarnEngine.dll" (made once, with QuarnEngine.Object's layout).
managed::Class* RegisterTextAssetClass();
} // namespace QuarnEngine
