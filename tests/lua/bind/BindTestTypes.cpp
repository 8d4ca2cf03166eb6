#include "tests/lua/bind/BindTestTypes.h"
#include "platform/managed/ClassBuilder.h"

namespace BindTest
{
int32_t Tools::s_Counter = 0;

managed::Class* Widget::RegisterClass()
{
    static managed::Class* k = [] {
        managed::Image* image = managed::GetOrCreateImage("BindTest.dll");
        LazyGadget::RegisterClass();
        return managed::ClassBuilder<Widget>(*image, "BindTest", "Widget").Get();
    }();
    return k;
}

managed::Class* LazyGadget::RegisterClass()
{
    static managed::Class* k =
        managed::ClassBuilder<LazyGadget>(*managed::GetOrCreateImage("BindTest.dll"), "BindTest", "LazyGadget").Get();
    return k;
}

managed::Ref<Widget> Widget::Create(const managed::String* name)
{
    RegisterClass();
    managed::Ref<Widget> w = managed::New<Widget>();
    w->m_Label = const_cast<managed::String*>(name);
    return w;
}

int32_t Widget::Add(int32_t a, int32_t b)
{
    m_Last = "int";
    return a + b;
}

managed::Ref<managed::String> Widget::Add(const managed::String* a, const managed::String* b)
{
    m_Last = "string";
    std::u16string joined;
    if (a != nullptr)
        joined.append(a->GetChars(), size_t(a->GetLength()));
    if (b != nullptr)
        joined.append(b->GetChars(), size_t(b->GetLength()));
    return managed::String::NewUTF16(joined.data(), int32_t(joined.size()));
}

float Widget::Scale(float value, float factor)
{
    return value * factor;
}

bool Widget::TryGet(int32_t key, int32_t& value)
{
    if (key < 0 || key >= int32_t(m_Items.size()))
        return false;
    value = m_Items[size_t(key)];
    return true;
}

void Widget::Twice(int32_t& value)
{
    value *= 2;
}

int32_t Widget::Sum(managed::Array* values)
{
    int32_t total = 0;
    for (uint64_t i = 0; values != nullptr && i < values->GetLength(); ++i)
        total += values->Data<int32_t>()[i];
    return total;
}

int32_t Widget::Describe(const managed::String* prefix, managed::Array* rest)
{
    m_Last = prefix != nullptr ? "prefixed" : "bare";
    return rest != nullptr ? int32_t(rest->GetLength()) : -1;
}

QuarnEngine::Vector3 Widget::Move(const QuarnEngine::Vector3& by)
{
    return QuarnEngine::Vector3(by.x + 1.0f, by.y + 2.0f, by.z + 3.0f);
}

float Widget::Apply(const managed::Ref<managed::Delegate>& transformer, float value)
{
    if (!transformer)
        return value;
    void* args[] = {&value};
    managed::Ref<managed::Object> r = transformer->Call(args);
    return managed::Unbox<float>(r.Get());
}

managed::Ref<managed::String> Widget::Name(const managed::Ref<managed::Delegate>& namer, bool flag)
{
    void* args[] = {m_Label.Get(), &flag};
    managed::Ref<managed::Object> r = namer->Call(args);
    return managed::Ref<managed::String>(static_cast<managed::String*>(r.Get()));
}

void Widget::Fire(int32_t value)
{
    if (!m_Changed)
        return;
    void* args[] = {&value};
    m_Changed->Call(args);
}

void Widget::Fail()
{
    managed::RaiseException("System", "InvalidOperationException", "widget refused");
}

int32_t Widget::GetItem(int32_t key) const
{
    if (key < 0 || key >= int32_t(m_Items.size()))
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    return m_Items[size_t(key)];
}

void Widget::SetItem(int32_t key, int32_t value)
{
    if (key < 0 || key >= int32_t(m_Items.size()))
        managed::RaiseException("System", "IndexOutOfRangeException", "Index was outside the bounds of the array.");
    m_Items[size_t(key)] = value;
}

void Widget::AddChanged(const managed::Ref<managed::Delegate>& handler)
{
    m_Changed = managed::Delegate::Combine(m_Changed, handler);
}

void Widget::RemoveChanged(const managed::Ref<managed::Delegate>& handler)
{
    m_Changed = managed::Delegate::Remove(m_Changed, handler);
}

managed::Ref<Widget> Widget::Combine(Widget* a, Widget* b)
{
    managed::Ref<Widget> w = managed::New<Widget>();
    w->m_Count = (a != nullptr ? a->m_Count : 0) + (b != nullptr ? b->m_Count : 0);
    return w;
}

bool Widget::Same(Widget* a, Widget* b)
{
    return a != nullptr && b != nullptr && a->m_Count == b->m_Count;
}

managed::Ref<LazyGadget> LazyGadget::Make(int32_t value)
{
    RegisterClass();
    managed::Ref<LazyGadget> g = managed::New<LazyGadget>();
    g->m_Value = value;
    return g;
}
} // namespace BindTest
