#include "engine/core/containers/InternedString.h"
#include "engine/core/memory/MemoryMacros.h"

InternedString& InternedString::operator=(const InternedString& other)
{
    if (this == &other)
        return *this;
    // Take the new share before dropping ours: both may name the same block.
    if (other.owns_data())
        __atomic_add_fetch(&other.header()->refCount, 1, __ATOMIC_RELAXED);
    release();
    m_Text = other.m_Text;
    return *this;
}

void InternedString::assign(const char* text, MemLabelId label)
{
    const char* common = IsCommonString(text) ? text : nullptr;
    if (common == nullptr)
        if (CommonStringPool* pool = CommonStringPool::Get())
            common = pool->Find(text);
    if (common != nullptr)
    {
        release();
        m_Text = common;
        return;
    }
    size_t length = strlen(text);
    char* block = static_cast<char*>(AllocateMemory(length + 9, 16, label, 0, __FILE__, __LINE__));
    Header* h = reinterpret_cast<Header*>(block);
    h->refCount = 1;
    h->label = label;
    memcpy(block + sizeof(Header), text, length + 1);
    // Copied before releasing: text may be this handle's own characters.
    release();
    m_Text = block + sizeof(Header);
}

void InternedString::release()
{
    if (owns_data())
    {
        Header* h = header();
        if (__atomic_sub_fetch(&h->refCount, 1, __ATOMIC_ACQ_REL) == 0)
            FreeMemory(h, h->label);
    }
    m_Text = nullptr;
}

void InternedString::reset()
{
    release();
    m_Text = GetCommonEmptyString();
}

int InternedString::ref_count() const
{
    return owns_data() ? __atomic_load_n(&header()->refCount, __ATOMIC_RELAXED) : 0;
}
