#include "engine/graphics/shaders/CGProgram.h"

#include "engine/object/ClassTypes.h"

CGProgram::CGProgram(MemLabelId label) : TextAsset(label), m_SourceText(kMemString), m_ProgramText(kMemString) {}

// The members go in reverse order (the second string first), then the text asset.
CGProgram::~CGProgram() = default;

const Type* CGProgram::GetTypeRecord() const
{
    return &TypeStorage::CGProgram;
}

const Type* CGProgram::GetTypeStatic()
{
    return &TypeStorage::CGProgram;
}
