#pragma once
// The object class between Object and every class the editor could extend (components,
// game objects, named assets). It adds nothing at run time.
#include "engine/object/Object.h"

class EditorExtension : public Object
{
public:
    explicit EditorExtension(MemLabelId label) : Object(label) {}
    ~EditorExtension() override;
    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();
};
