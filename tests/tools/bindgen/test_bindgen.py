"""Unit tests of the bindings generator: list parsing and its errors, overload dispatch,
the warnings, the forms of the generated calls and the determinism of the output."""
import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.environ.get("BINDGEN_DIR", os.path.join(os.path.dirname(__file__), "..", "..", "..",
                                                               "tools", "bindgen")))
import bindgen  # noqa: E402

HEAD = """
class T.Thing : object
    assembly T.dll
    cpp T::Thing
    header t/Thing.h
"""


def run(lists):
    """Generates from {file name: text}; answers (warnings, {output name: text})."""
    with tempfile.TemporaryDirectory() as api, tempfile.TemporaryDirectory() as out:
        for name, text in lists.items():
            with open(os.path.join(api, name), "w") as fh:
                fh.write(text)
        cwd = os.getcwd()
        os.chdir(api)
        try:
            warnings, names = bindgen.generate(".", out, "B", "gen")
        finally:
            os.chdir(cwd)
        files = {}
        for n in names:
            with open(os.path.join(out, n)) as fh:
                files[n] = fh.read()
        return warnings, files


def error_of(lists):
    try:
        run(lists)
    except bindgen.BindError as e:
        return str(e)
    return None


class ParseErrors(unittest.TestCase):
    def test_unknown_type_names_file_and_line(self):
        e = error_of({"a.api": HEAD + "    method F(Nope x) : void => cpp {self}->F({0})\nend\n"})
        self.assertEqual(e, "a.api:6: unknown type 'Nope'")

    def test_duplicate_property_names_file_and_line(self):
        text = HEAD + "    property p : int\n        get => cpp 1\n    property p : int\n        get => cpp 2\nend\n"
        self.assertEqual(error_of({"a.api": text}), "a.api:8: duplicate member 'p' in T.Thing")

    def test_duplicate_entry_and_enum_value(self):
        self.assertIn("listed twice", error_of({"a.api": HEAD + "end\n", "b.api": HEAD + "end\n"}))
        enum = "enum T.E\n    cpp T::E\n    A = T::kA = 0\n    A = T::kB = 1\nend\n"
        self.assertEqual(error_of({"e.api": enum}), "e.api:4: duplicate member 'A' in T.E")

    def test_enum_values_go_with_the_class_and_flags_only_on_enums(self):
        enum = "enum T.E\n    cpp T::E\n    B = T::kB = 4\n    A = T::kA = 1\n    C = T::kC = 4\nend\n"
        _, files = run({"e.api": enum})
        src = "".join(files.values())
        self.assertIn('EnumClass("QuarnEngine.dll", "T", "E", {1, 4}, false)', src)
        _, files = run({"e.api": enum.replace("    cpp T::E\n", "    cpp T::E\n    flags\n")})
        self.assertIn('EnumClass("QuarnEngine.dll", "T", "E", {1, 4}, true)', "".join(files.values()))
        self.assertIn("only enums are flags", error_of({"a.api": HEAD + "    flags\nend\n"}))

    def test_unclosed_entry_and_bad_lines(self):
        self.assertIn("is not closed", error_of({"a.api": HEAD}))
        self.assertIn("a.api:6: unknown member kind", error_of({"a.api": HEAD + "    frob x\nend\n"}))
        self.assertIn("is not last", error_of({"a.api": HEAD + "    method F(params int[] a, int b) : void => cpp 1\nend\n"}))
        self.assertIn("a call is", error_of({"a.api": HEAD + "    method F() : void => call it\nend\n"}))

    def test_ambiguous_short_name(self):
        text = HEAD + "end\nclass U.Thing : object\n    cpp U::Thing\nend\n" + \
            "class V.User : object\n    cpp V::User\n    method F(Thing t) : void => cpp 1\nend\n"
        self.assertIn("ambiguous type 'Thing'", error_of({"a.api": text}))


class Dispatch(unittest.TestCase):
    def body(self, members):
        warnings, files = run({"a.api": HEAD + members + "end\n"})
        return warnings, files["B_a.cpp"]

    def test_single_overload_checks_the_exact_count(self):
        _, src = self.body("    method F(int a) : int => cpp {self}->F({0})\n")
        self.assertIn("VelmoraLua::LuaStack::CheckArgumentCount(L, 2);", src)
        self.assertNotIn("lua_gettop", src)

    def test_same_count_overloads_use_predicates_in_list_order(self):
        _, src = self.body("    method F(int a) : void => cpp {self}->F({0})\n"
                           "    method F(string a) : void => cpp {self}->G({0})\n")
        first = src.index("IsNumber(nullptr, L, 2)")
        second = src.index("IsStringLike(nullptr, L, 2)")
        self.assertLess(first, second)
        self.assertIn('NoOverload(L, "T.Thing.F")', src)

    def test_distinct_counts_need_no_predicates(self):
        _, src = self.body("    method F(int a, float b = 1.5f) : void => cpp {self}->F({0}, {1})\n")
        self.assertIn("if (count == 2)", src)
        self.assertIn("if (count == 3)", src)
        self.assertIn("{self}" not in src and "self->F(a0, 1.5f);", src)

    def test_indistinguishable_overloads_warn(self):
        warnings, _ = self.body("    method F(int a) : void => cpp {self}->F({0})\n"
                                "    method F(float a) : void => cpp {self}->G({0})\n")
        self.assertEqual(len(warnings), 1)
        self.assertIn("cannot be told apart", warnings[0])
        self.assertIn("a.api:7", warnings[0])

    def test_out_and_ref_values_follow_the_result(self):
        _, src = self.body("    method F(int k, out int v, ref float w) : bool => cpp {self}->F({0}, {1}, {2})\n")
        self.assertIn("int32_t a1{};", src)
        self.assertIn("float a2 = float(VelmoraLua::LuaNative::CheckNumber(L, 4));", src)
        self.assertLess(src.index("lua_pushboolean(L, r ? 1 : 0);"), src.index("lua_pushnumber(L, double(a1));"))
        self.assertIn("return 3;", src)

    def test_params_read_the_rest(self):
        _, src = self.body("    method F(string s, params object[] rest) : void => cpp {self}->F({0}, {1})\n")
        self.assertIn("if (count >= 2)", src)
        self.assertIn("VelmoraLua::LuaStack::ReadParamsArray(L, 3, lua_gettop(L) - 2)", src)

    def test_internal_calls_resolve_once_and_pass_through_pointers(self):
        _, src = self.body(
            "    property p : Vector3\n"
            "        get => icall \"T.Thing::get_p\" void(managed::Object*, QuarnEngine::Vector3*)\n"
            "        set => icall \"T.Thing::set_p\" void(managed::Object*, const QuarnEngine::Vector3*)\n")
        self.assertIn('static managed::InternalCall<void (*)(managed::Object*, QuarnEngine::Vector3*)> icall1("T.Thing::get_p");', src)
        self.assertIn("icall1(self, &r);", src)
        self.assertIn("icall2(self, &value);", src)
        self.assertIn('#include "engine/scripting/api/Vector3.h"', src)

    def test_rect_is_a_table_and_bytes_a_byte_string(self):
        _, src = self.body("    method F(Rect r, out int w) : Rect => cpp {self}->F({0}, {1})\n"
                           "    method G(byte[] data) : byte[] => cpp {self}->G({0})\n")
        self.assertIn("QuarnEngine::Rect a0 = VelmoraLua::LuaBind::CheckRect(L, 2);", src)
        self.assertLess(src.index("VelmoraLua::LuaBind::PushRect(L, r);"), src.index("lua_pushnumber(L, double(a1));"))
        self.assertIn('#include "engine/scripting/api/Rect.h"', src)
        self.assertIn("managed::Ref<managed::Array> a0 = VelmoraLua::LuaStack::CheckBytes(L, 2);", src)
        self.assertIn("self->G(a0.Get())", src)
        self.assertIn("VelmoraLua::LuaStack::PushByteString(L, r.Get());", src)
        # A delegate argument of bytes reaches the Lua function as the whole buffer.
        _, files = run({"a.api": "delegate T.D(byte[] frame, int n) : void in T.dll\n"})
        self.assertIn("f->PushByteBuffer(a0.Get());", files["B_a.cpp"])

    def test_value_classes_cross_as_boxes_and_members_read_inside_the_box(self):
        text = "delegate T.D(Id id) : void in T.dll\n" \
            "class T.Id : object\n    cpp T::Id\n    value\n    header t/Id.h\n" \
            "    ctor(string a) => cpp T::Id({0})\n" \
            "    field Name : string => Name\n" \
            "    method Same(Id other) : bool => cpp {self}->Same({0})\n" \
            "    operator __eq(Id a, Id b) : bool => cpp {0}.Same({1})\nend\n"
        _, files = run({"a.api": text})
        src = files["B_a.cpp"]
        # Arguments copy the value out; results are boxed anew.
        self.assertIn("T::Id a0 = VelmoraLua::LuaBind::CheckValue<T::Id>(L, 2, T_Id_Class());", src)
        self.assertIn("T::Id r = T::Id(a0.Get());", src)
        self.assertIn("VelmoraLua::LuaBind::PushValue(L, T_Id_Class(), r);", src)
        # Instance members work on the value inside the box (field writes change it).
        self.assertIn("auto* self = static_cast<T::Id*>(managed::ValueAddress(VelmoraLua::LuaBind::CheckSelf(L, T_Id_Class())));",
                      src)
        self.assertIn("auto* self = static_cast<T::Id*>(managed::ValueAddress(VelmoraLua::LuaBind::AccessorSelf(L, T_Id_Class())));",
                      src)
        self.assertIn("self->Name = value;", src)
        self.assertIn("f->PushVariant(VelmoraLua::LuaBind::BoxValue(T_Id_Class(), a0).Get());", src)
        self.assertIn("a.api:2: only classes are value types", error_of({"a.api": "static T.S\n    value\nend\n"}))

    def test_string_arrays_read_tables_and_push_as_arrays(self):
        _, files = run({"a.api": HEAD + "    method F(string[] names) : string[] => cpp {self}->F({0})\nend\n"})
        src = files["B_a.cpp"]
        self.assertIn("managed::Ref<managed::Array> a0 = VelmoraLua::LuaStack::CheckStringArray(L, 2);", src)
        self.assertIn("self->F(a0.Get())", src)
        self.assertIn("VelmoraLua::LuaStack::PushVariant(L, r.Get());", src)

    def test_number_and_value_arrays_read_tables_and_push_as_arrays(self):
        text = HEAD + "    method F(int[] a, float[] b, Vector3[] c, Color[] d) : Vector2[] => cpp {self}->F({0}, {1}, {2}, {3})\n" \
            "end\nclass T.Id : object\n    cpp T::Id\n    value\n    header t/Id.h\n" \
            "    static G(Id[] ids) : Id[] => cpp T::Id::G({0})\nend\n"
        _, files = run({"a.api": text})
        src = files["B_a.cpp"]
        self.assertIn("managed::Ref<managed::Array> a0 = VelmoraLua::LuaTypedArrays<int32_t>::CheckNumberArray(L, 2);", src)
        self.assertIn("managed::Ref<managed::Array> a1 = VelmoraLua::LuaTypedArrays<float>::CheckNumberArray(L, 3);", src)
        self.assertIn("VelmoraLua::LuaTypedArrays<QuarnEngine::Vector3>::CheckTypedArray(L, 4);", src)
        self.assertIn("VelmoraLua::LuaTypedArrays<QuarnEngine::Color>::CheckTypedArray(L, 5);", src)
        self.assertIn("self->F(a0.Get(), a1.Get(), a2.Get(), a3.Get())", src)
        self.assertIn("VelmoraLua::LuaStack::PushVariant(L, r.Get());", src)
        self.assertIn('#include "lua/runtime/LuaTypedArrays.h"', src)
        self.assertIn('#include "engine/scripting/api/Vector2.h"', src)
        # A value class's array: tables of its boxes.
        self.assertIn("managed::Ref<managed::Array> a0 = VelmoraLua::LuaBind::CheckValueArray(L, 1, T_Id_Class());", src)

    def test_sized_out_arrays_are_made_passed_and_returned(self):
        text = HEAD + "    method F(int n, out Vector3[4] corners) : bool => cpp {self}->F({0}, {1})\nend\n"
        _, files = run({"a.api": text})
        src = files["B_a.cpp"]
        self.assertIn("VelmoraLua::LuaStack::CheckArgumentCount(L, 3);", src)
        self.assertIn("managed::Ref<managed::Array> a1 = managed::Array::New(managed::ClassOf<QuarnEngine::Vector3>(), 4);",
                      src)
        self.assertIn("bool r = self->F(a0, a1.Get());", src)
        self.assertIn("VelmoraLua::LuaStack::PushVariant(L, a1.Get());\n    return 2;", src)
        self.assertIn("a sized array is an out parameter",
                      error_of({"a.api": HEAD + "    method F(Vector3[4] c) : void => cpp {self}->F({0})\nend\n"}))
        self.assertIn("is not an array type",
                      error_of({"a.api": HEAD + "    method F(out string[4] c) : void => cpp {self}->F({0})\nend\n"}))

    def test_accessors_use_the_fallback_events_the_operand(self):
        text = "delegate T.H(int v) : void in T.dll\n" + HEAD + \
            "    field n : int => m_N\n" \
            "    event changed : H\n        add => cpp {self}->Add({0})\n        remove => cpp {self}->Remove({0})\n"
        _, files = run({"a.api": text + "end\n"})
        src = files["B_a.cpp"]
        self.assertIn('"attempt to index n on a nil value"', src)
        self.assertIn("LuaAccessorEntry<&T_Thing_n_get_Body, &T_Thing_n_Missing>", src)
        self.assertIn("PushEventOperand(L, T_H_Class(), \"T.Thing.changed\")", src)
        self.assertIn('CheckEventOperand(L, 2, "T.Thing.changed")', src)
        self.assertIn("class T_H_Adapter final : public VelmoraLua::LuaDelegateTarget", src)
        self.assertIn("DelegateFactory::Register(T_H_Class(), &T_H_Create, invoke);", src)
        self.assertIn("T_H_Register();", files["B.cpp"])

    def test_raw_accessors_stand_in_the_entry_without_a_generated_body(self):
        text = HEAD + "    indexer(int key) : any\n        get => cpp {self}->Get({key})\n" \
            "        set => raw T::SetItem\n" \
            "    static property s : int\n        get => raw T::GetS\nend\n"
        _, files = run({"a.api": text})
        src = files["B_a.cpp"]
        # The hand-written body sits in the accessor entry with the member's fallback text.
        self.assertIn('state->AddFunction(".seti", &VelmoraLua::LuaAccessorEntry<&T::SetItem, &T_Thing_this_Missing>);',
                      src)
        self.assertNotIn("T_Thing_this_set_Body", src)
        self.assertIn("T_Thing_this_get_Body", src)
        # A static one has no object to miss.
        self.assertIn('state->AddProperty("s", &VelmoraLua::LuaMethodEntry<&T::GetS>, nullptr);', src)
        self.assertNotIn("T_Thing_s_get_Body", src)
        # Events still need expressions.
        events = "delegate T.H(int v) : void in T.dll\n" + HEAD + \
            "    event changed : H\n        add => raw T::Add\n        remove => raw T::Remove\nend\n"
        self.assertIn("'raw' is for whole members and accessors only", error_of({"a.api": events}))


class Output(unittest.TestCase):
    LISTS = {
        "b.api": "enum T.E\n    cpp T::E\n    header t/E.h\n    A = T::kA = 0\n    B = T::kB = 7\nend\n"
                 "static T.S\n    method Twice(int v) : int => cpp T::Twice({0})\n    constant K = 3\nend\n",
        "a.api": HEAD + "    lazy\n    static Make() : Thing => cpp T::Thing::Make()\nend\n"
                 "class T.Sub.Other : T.Thing\n    cpp T::Other\n    header t/Other.h\nend\n",
    }

    def test_runs_are_byte_identical(self):
        self.assertEqual(run(self.LISTS), run(self.LISTS))

    def test_binder_opens_each_module_once_and_preloads_lazy_classes(self):
        _, files = run(self.LISTS)
        binder = files["B.cpp"]
        self.assertEqual(binder.count('state->OpenModule("T");'), 1)
        self.assertIn('state->OpenModule("Sub");', binder)
        self.assertEqual(binder.count("state->OpenModule("), binder.count("state->CloseModule();"))
        self.assertIn('state->AddPreloadOpener("T.Thing", &VelmoraLua::LuaMethodEntry<&T_Thing_Open_Body>, T_Thing_Class());',
                      binder)
        self.assertNotIn("T_Thing_Register(state);", binder)

    def test_enums_are_checked_against_cpp_and_statics_get_constants(self):
        _, files = run(self.LISTS)
        src = files["B_b.cpp"]
        self.assertIn('static_assert(int32_t(T::kB) == 7, "T.E.B changed");', src)
        self.assertIn('state->AddFunction("IntToEnum"', src)
        self.assertIn('state->RegConstant("K", double(3));', src)
        self.assertIn('state->BeginStaticLibs("S");', src)

    def test_each_file_includes_only_what_it_wraps(self):
        _, files = run(self.LISTS)
        self.assertIn('#include "t/Thing.h"', files["B_a.cpp"])
        self.assertNotIn('#include "t/E.h"', files["B_a.cpp"])
        self.assertIn('#include "t/E.h"', files["B_b.cpp"])

    def test_each_file_declares_what_it_names_before_its_definition(self):
        # a.api: a class whose base is listed later in the same file and whose method takes a
        # delegate of b.api; b.api: the delegate and a lazy class (its opener calls a registration
        # defined just above it).
        lists = {
            "a.api": HEAD + "    method On(T.H h) : void => cpp {self}->On({0})\nend\n"
                     "class T.Sub : T.Base\n    cpp T::Sub\nend\n"
                     "class T.Base : object\n    cpp T::Base\nend\n",
            "b.api": "delegate T.H(T.Thing t) : void in T.dll\n"
                     "class T.Late : object\n    cpp T::Late\n    lazy\nend\n",
        }
        _, files = run(lists)

        def declarations(src):
            head = src.split("namespace B_generated\n{\n", 1)[1]
            if not head.startswith("// Defined in the other generated files or further down.\n"):
                return []
            return head.split("\n\n", 1)[0].splitlines()[1:]

        a, b = files["B_a.cpp"], files["B_b.cpp"]
        # Another file's delegate, and a base defined further down: declared, in list order.
        self.assertEqual(declarations(a), ["managed::Class* T_Base_Class();", "managed::Class* T_H_Class();"])
        self.assertLess(a.index("managed::Class* T_Base_Class();"), a.index("T_Base_Class()\n{"))
        # Another file's class used by the delegate's record; its own functions come before use.
        self.assertEqual(declarations(b), ["managed::Class* T_Thing_Class();"])
        # Nothing to declare: no block at all.
        _, alone = run({"a.api": HEAD + "end\n"})
        self.assertEqual(declarations(alone["B_a.cpp"]), [])
        self.assertNotIn("// Defined in the other", alone["B_a.cpp"])
        # The binder still declares what it calls.
        self.assertIn("int T_Late_Open_Body(lua_State* L);", files["B.cpp"])

    def test_an_optional_class_is_left_out_while_its_record_is_null(self):
        _, files = run({"a.api": HEAD + "    optional\nend\n" + "class T.Two : object\n    cpp T::Two\nend\n"})
        src = files["B_a.cpp"]
        optional = src.split("void T_Thing_Register(VelmoraLua::LuaState* state)\n", 1)[1].split("}\n", 1)[0]
        self.assertIn("if (type == nullptr)\n        return;\n    state->OpenClass(type", optional)
        required = src.split("void T_Two_Register(VelmoraLua::LuaState* state)\n", 1)[1].split("}\n", 1)[0]
        self.assertIn("if (type == nullptr)\n        managed::ThrowNullReference();", required)
        self.assertIn("only classes are optional", error_of({"e.api": "static T.S\n    optional\nend\n"}))
        self.assertIn("cannot be optional", error_of({"a.api": HEAD + "    lazy\n    optional\nend\n"}))

    def test_values_read_from_lua_are_never_untyped_objects(self):
        # A parameter, a settable property and an indexer read as `object` are each refused,
        # naming the member and the value; results and params runs stay `object`.
        text = (HEAD + "    method F(object a) : object => cpp {self}->F({0})\n"
                "    property p : object\n        get => cpp {self}->p\n        set => cpp {self}->p = {value}\n"
                "    property r : object\n        get => cpp {self}->r\n"
                "    method G(params object[] rest) : void => cpp {self}->G({0})\nend\n")
        e = error_of({"a.api": text})
        self.assertIn("a.api:6: T.Thing.F reads 'a' as 'object'", e)
        self.assertIn("a.api:7: T.Thing.p reads 'value' as 'object'", e)
        self.assertNotIn("T.Thing.r", e)
        self.assertNotIn("T.Thing.G", e)
        # `any` takes any value, boxed; a class, listed or extern, is checked against its record.
        text = (HEAD + "    method F(any a, Other b, Far c) : void => cpp {self}->F({0}, {1}, {2})\nend\n"
                "class T.Other : object\n    cpp T::Other\nend\n"
                "class X.Far\n    extern\nend\n")
        _, files = run({"a.api": text})
        src = files["B_a.cpp"]
        self.assertIn("managed::Ref<managed::Object> a0 = VelmoraLua::LuaStack::ToVariant(L, 2);", src)
        self.assertIn("T::Other* a1 = VelmoraLua::LuaBind::CheckAs<T::Other>(L, 3, T_Other_Class());", src)
        self.assertIn('managed::Object* a2 = VelmoraLua::LuaBind::CheckAsNamed<managed::Object>(L, 4, X_Far_Class(), "Far");',
                      src)
        self.assertIn('k = managed::GetOrCreateImage("QuarnEngine.dll")->FindClass("X", "Far");', src)
        self.assertNotIn("X_Far_Register", src)
        self.assertIn("lists members", error_of({"a.api": "class X.Far\n    extern\n    method F() : void => cpp 1\nend\n"}))

    def test_large_lists_split_into_files(self):
        members = "".join("    method M%d() : void => cpp {self}->M%d()\n" % (i, i) for i in range(bindgen.WRAPPERS_PER_FILE + 5))
        _, files = run({"a.api": HEAD + members + "end\n" + "class T.Two : object\n    cpp T::Two\nend\n"})
        self.assertIn("B_a.cpp", files)
        self.assertIn("B_a_1.cpp", files)


if __name__ == "__main__":
    unittest.main()
