#pragma once
// CGProgram (class 109): a text asset kept for program sources. It loads and saves exactly as
// a text asset; its two strings of its own are never serialized.
#include "engine/core/containers/String.h"
#include "engine/scripting/TextAsset.h"

class CGProgram : public TextAsset
{
public:
    explicit CGProgram(MemLabelId label);
    ~CGProgram() override;

    const Type* GetTypeRecord() const override;
    static const Type* GetTypeStatic();

    // The class's one virtual operation of its own: the second string.
    virtual const core::string& GetProgramText() const { return m_ProgramText; }

    core::string& GetSourceTextForWrite() { return m_SourceText; }
    core::string& GetProgramTextForWrite() { return m_ProgramText; }

private:
    core::string m_SourceText;
    core::string m_ProgramText;
};
