#!/usr/bin/env python3
"""Generates the Lua wrappers of the bridge from the plain-text API lists.

Usage: bindgen.py --api DIR --out DIR [--binder NAME] [--include-prefix PATH]

Reads every "*.api" file of the API folder (sorted by name) and writes into the output
folder one C++ file per list (split into files of at most WRAPPERS_PER_FILE wrappers), the
binder source and its header. Standard library only; the output depends on the lists alone,
so a second run writes the same bytes.
"""

import argparse
import os
import re
import sys

WRAPPERS_PER_FILE = 300
DEFAULT_ASSEMBLY = "QuarnEngine.dll"
BRIDGE_ASSEMBLY = "VelmoraLua.dll"
CORLIB_ASSEMBLY = "mscorlib.dll"

# ---------------------------------------------------------------------------------------------
# Types the lists may name besides their own classes, enums and delegates.
#   var: the C++ variable; check/pred/push: expressions over L, {i} (position), {v} (value);
#   pass: the value as handed to the call; klass: the managed class record (for delegates).
BUILTIN = {
    "bool": dict(var="bool", check="VelmoraLua::LuaNative::CheckBoolean(L, {i})",
                 pred="VelmoraLua::LuaValueMatch::IsBool(nullptr, L, {i})",
                 push="lua_pushboolean(L, {v} ? 1 : 0)", klass="managed::Corlib().boolean"),
    "int": dict(var="int32_t", check="VelmoraLua::LuaStackOps::CheckInteger<int32_t>(L, {i})",
                pred="VelmoraLua::LuaValueMatch::IsNumber(nullptr, L, {i})",
                push="lua_pushnumber(L, double({v}))", klass="managed::Corlib().int32"),
    "uint": dict(var="uint32_t", check="VelmoraLua::LuaStackOps::CheckInteger<uint32_t>(L, {i})",
                 pred="VelmoraLua::LuaValueMatch::IsNumber(nullptr, L, {i})",
                 push="lua_pushnumber(L, double({v}))", klass="managed::Corlib().uint32"),
    "char": dict(var="char16_t", check="char16_t(VelmoraLua::LuaNative::CheckInteger(L, {i}) & 0xFFFF)",
                 pred="VelmoraLua::LuaValueMatch::IsNumber(nullptr, L, {i})",
                 push="lua_pushnumber(L, double({v}))", klass="managed::Corlib().charType"),
    "long": dict(var="int64_t", check="VelmoraLua::LuaNative::CheckInt64(L, {i})",
                 pred="VelmoraLua::LuaValueMatch::IsInt64(nullptr, L, {i})",
                 push="vlua_int64_push(L, {v})", klass="managed::Corlib().int64"),
    "ulong": dict(var="uint64_t", check="VelmoraLua::LuaNative::CheckUInt64(L, {i})",
                  pred="VelmoraLua::LuaValueMatch::IsUInt64(nullptr, L, {i})",
                  push="vlua_uint64_push(L, {v})", klass="managed::Corlib().uint64"),
    "float": dict(var="float", check="float(VelmoraLua::LuaNative::CheckNumber(L, {i}))",
                  pred="VelmoraLua::LuaValueMatch::IsNumber(nullptr, L, {i})",
                  push="lua_pushnumber(L, double({v}))", klass="managed::Corlib().single"),
    "double": dict(var="double", check="VelmoraLua::LuaNative::CheckNumber(L, {i})",
                   pred="VelmoraLua::LuaValueMatch::IsNumber(nullptr, L, {i})",
                   push="lua_pushnumber(L, {v})", klass="managed::Corlib().doubleType"),
    "string": dict(var="managed::Ref<managed::String>", check="VelmoraLua::LuaStack::CheckString(L, {i})",
                   pred="VelmoraLua::LuaValueMatch::IsStringLike(nullptr, L, {i})",
                   push="VelmoraLua::LuaBind::PushString(L, {v})", pass_="{v}.Get()",
                   result="managed::Ref<managed::String>", klass="managed::Corlib().string"),
    "object": dict(var="managed::Ref<managed::Object>", check="VelmoraLua::LuaStack::ToVariant(L, {i})",
                   pred="VelmoraLua::LuaValueMatch::IsAnything(nullptr, L, {i})",
                   push="VelmoraLua::LuaStack::PushVariant(L, {v}.Get())", pass_="{v}.Get()",
                   result="managed::Ref<managed::Object>", klass="managed::Corlib().object"),
    "Type": dict(var="managed::Ref<managed::Object>", check="VelmoraLua::LuaStack::CheckType(L, {i})",
                 pred="VelmoraLua::LuaValueMatch::IsTypeObjectOrNil(nullptr, L, {i})",
                 push="VelmoraLua::LuaStack::PushType(L, {v}.Get())", pass_="{v}.Get()",
                 result="managed::Ref<managed::Object>", klass="managed::Corlib().type"),
    "Delegate": dict(var="managed::Ref<managed::Delegate>",
                     check="managed::Ref<managed::Delegate>(static_cast<managed::Delegate*>("
                           "VelmoraLua::LuaStack::CheckObject(L, {i}, managed::Corlib().delegate)))",
                     pred="VelmoraLua::LuaValueMatch::IsInstanceOrNil(managed::Corlib().delegate, L, {i})",
                     push="VelmoraLua::LuaBind::PushObject(L, {v})", result="managed::Ref<managed::Delegate>",
                     klass="managed::Corlib().delegate"),
    "LuaFunction": dict(var="managed::Ref<VelmoraLua::LuaFunction>",
                        check="VelmoraLua::LuaBind::CheckLuaFunction(L, {i})",
                        pred="VelmoraLua::LuaValueMatch::IsFunctionOrNil(nullptr, L, {i})",
                        push="VelmoraLua::LuaBind::PushLuaRef(L, {v}.Get())", pass_="{v}.Get()",
                        result="managed::Ref<VelmoraLua::LuaFunction>",
                        klass="VelmoraLua::LuaFunction::StaticClass()"),
    "LuaTable": dict(var="managed::Ref<VelmoraLua::LuaTable>", check="VelmoraLua::LuaBind::CheckLuaTable(L, {i})",
                     pred="VelmoraLua::LuaValueMatch::IsTableOrNil(nullptr, L, {i})",
                     push="VelmoraLua::LuaBind::PushLuaRef(L, {v}.Get())", pass_="{v}.Get()",
                     result="managed::Ref<VelmoraLua::LuaTable>", klass="VelmoraLua::LuaTable::StaticClass()"),
}

# "any": a value the member really takes whatever it is (a log message, a message argument, an
# object store's value), boxed as the bridge boxes it. A value read from Lua is never typed
# `object`: the member names the class it takes, or `any` (see check_inputs).
BUILTIN["any"] = dict(BUILTIN["object"])

# Engine value types: a table on the Lua side with its value-type tag.
VALUE_TYPES = {
    "Vector3": ("kLuaValueVector3", "Vector3", "engine/scripting/api/Vector3.h"),
    "Quaternion": ("kLuaValueQuaternion", "Quaternion", "engine/scripting/api/Quaternion.h"),
    "Vector2": ("kLuaValueVector2", "Vector2", "engine/scripting/api/Vector2.h"),
    "Color": ("kLuaValueColor", "Color", "engine/scripting/api/Color.h"),
    "Vector4": ("kLuaValueVector4", "Vector4", "engine/scripting/api/Vector4.h"),
    "Ray": ("kLuaValueRay", "Ray", "engine/scripting/api/Ray.h"),
    "Bounds": ("kLuaValueBounds", "Bounds", "engine/scripting/api/Bounds.h"),
}
for _name, (_tag, _fn, _hdr) in VALUE_TYPES.items():
    BUILTIN[_name] = dict(
        var="QuarnEngine::" + _name, check="VelmoraLua::LuaStack::Check%s(L, {i})" % _fn,
        pred="VelmoraLua::LuaValueMatch::IsValueTable(L, {i}, VelmoraLua::%s)" % _tag,
        push=("VelmoraLua::LuaStack::Push%s(L, {v})" if _name in ("Ray", "Bounds")
              else "VelmoraLua::LuaStackOps::Push%s(L, {v})") % _fn,
        header=_hdr, klass="managed::ClassOf<QuarnEngine::%s>()" % _name)

# Rect: no tagged value type on the Lua side; a plain table of its four fields (x, y, width,
# height), read back from any table that holds them as numbers.
BUILTIN["Rect"] = dict(var="QuarnEngine::Rect", check="VelmoraLua::LuaBind::CheckRect(L, {i})",
                       pred="VelmoraLua::LuaBind::IsRectTable(L, {i})", push="VelmoraLua::LuaBind::PushRect(L, {v})",
                       header="engine/scripting/api/Rect.h", klass="managed::ClassOf<QuarnEngine::Rect>()")
# Rect[]: a table of rectangle tables both ways (an array userdata of Rect is read as is).
BUILTIN["Rect[]"] = dict(var="managed::Ref<managed::Array>", check="VelmoraLua::LuaBind::CheckRectArray(L, {i})",
                         pred="VelmoraLua::LuaValueMatch::IsArrayLike(nullptr, L, {i})",
                         push="VelmoraLua::LuaBind::PushRectArray(L, {v}.Get())", pass_="{v}.Get()",
                         result="managed::Ref<managed::Array>", header="engine/scripting/api/Rect.h",
                         klass="managed::ClassOf<QuarnEngine::Rect>()->GetArrayClass(1)")
# byte[]: a Lua string both ways (byte strings hold any bytes).
BUILTIN["byte[]"] = dict(var="managed::Ref<managed::Array>", check="VelmoraLua::LuaStack::CheckBytes(L, {i})",
                         pred="VelmoraLua::LuaValueMatch::IsStringLike(nullptr, L, {i})",
                         push="VelmoraLua::LuaStack::PushByteString(L, {v}.Get())", pass_="{v}.Get()",
                         result="managed::Ref<managed::Array>", klass="managed::Corlib().byte->GetArrayClass(1)")

# string[]: from nil (null), a table of strings or an array userdata; pushed as the bridge
# pushes any array.
BUILTIN["string[]"] = dict(var="managed::Ref<managed::Array>", check="VelmoraLua::LuaStack::CheckStringArray(L, {i})",
                           pred="VelmoraLua::LuaValueMatch::IsArrayLike(nullptr, L, {i})",
                           push="VelmoraLua::LuaStack::PushVariant(L, {v}.Get())", pass_="{v}.Get()",
                           result="managed::Ref<managed::Array>", klass="managed::Corlib().string->GetArrayClass(1)")

# Arrays of numbers and of the tagged value types: from nil (null), a table of elements or an
# array userdata of that element type; pushed as the bridge pushes any array. "elem" is the
# element class (sized out-arrays are made of it).
ARRAY_ELEMENTS = {"int": ("int32_t", "CheckNumberArray", "managed::Corlib().int32", None),
                  "float": ("float", "CheckNumberArray", "managed::Corlib().single", None)}
for _name in ("Vector3", "Quaternion", "Vector2", "Color", "Vector4"):
    ARRAY_ELEMENTS[_name] = ("QuarnEngine::" + _name, "CheckTypedArray", "managed::ClassOf<QuarnEngine::%s>()" % _name,
                             VALUE_TYPES[_name][2])
for _name, (_cpp, _reader, _elem, _hdr) in ARRAY_ELEMENTS.items():
    BUILTIN[_name + "[]"] = dict(var="managed::Ref<managed::Array>",
                                 check="VelmoraLua::LuaTypedArrays<%s>::%s(L, {i})" % (_cpp, _reader),
                                 pred="VelmoraLua::LuaValueMatch::IsArrayLike(nullptr, L, {i})",
                                 push="VelmoraLua::LuaStack::PushVariant(L, {v}.Get())", pass_="{v}.Get()",
                                 result="managed::Ref<managed::Array>", header="lua/runtime/LuaTypedArrays.h",
                                 header2=_hdr, elem=_elem, klass="%s->GetArrayClass(1)" % _elem)

# params element types: the helper that reads the trailing arguments into an array.
# A run of no arguments gives null, as the runtime's argument-run readers do.
PARAMS = {"object": "VelmoraLua::LuaStack::ReadParamsArray", "string": "VelmoraLua::LuaStack::CheckParamsStrings",
          "bool": "VelmoraLua::LuaStack::CheckParamsBools", "char": "VelmoraLua::LuaStack::CheckParamsChars",
          "int": "VelmoraLua::LuaBind::CheckParamsInts", "float": "VelmoraLua::LuaBind::CheckParamsFloats"}

LUA_OPERATORS = {"__add", "__sub", "__mul", "__div", "__unm", "__eq", "__lt", "__le", "__tostring", "__concat"}


class BindError(Exception):
    pass


class Param:
    def __init__(self, mode, type_name, name, default):
        self.mode = mode  # "", "ref", "out", "params"
        self.type_name = type_name
        self.name = name
        self.default = default


class Member:
    def __init__(self, kind, name, where):
        self.kind = kind  # method, static, ctor, property, field, indexer, operator, event, constant
        self.name = name
        self.where = where
        self.params = []
        self.ret = "void"
        self.call = None
        self.get = None
        self.set = None
        self.add = None
        self.remove = None
        self.type_name = None
        self.is_static = False
        self.value = None
        self.readonly = False


class Entity:
    def __init__(self, kind, full_name, where):
        self.kind = kind  # class, static, enum, delegate
        self.full_name = full_name
        self.where = where
        self.base = None
        self.module = None
        self.assembly = None
        self.cpp = None
        self.klass = None
        self.headers = []
        self.lazy = False
        self.optional = False  # its class record may be absent: then Bind leaves it out
        self.value = False  # a value type: boxed on the Lua side, copied into C++
        self.extern = False  # bound by another binder: named here only to type values read
        self.members = []
        self.values = []  # enums: (lua name, C++ enumerator, int value)
        self.flags = False  # enums: any combination of the listed bits is a value
        self.params = []  # delegates
        self.ret = "void"
        self.list_name = None

    @property
    def short_name(self):
        return self.full_name.rsplit(".", 1)[-1]

    @property
    def namespace(self):
        return self.full_name.rsplit(".", 1)[0] if "." in self.full_name else ""

    @property
    def cname(self):
        return re.sub(r"[^A-Za-z0-9]", "_", self.full_name)

    def get_assembly(self):
        if self.assembly:
            return self.assembly
        if self.full_name.startswith("System"):
            return CORLIB_ASSEMBLY
        if self.full_name.startswith("Velmora"):
            return BRIDGE_ASSEMBLY
        return DEFAULT_ASSEMBLY

    def get_module(self):
        return self.module if self.module is not None else self.namespace


# ---------------------------------------------------------------------------------------------
# Parsing

def _where(path, line_no):
    return "%s:%d" % (path, line_no)


def parse_params(text, where):
    text = text.strip()
    if not text:
        return []
    params = []
    for part in split_top(text, ","):
        part = part.strip()
        default = None
        if "=" in part:
            part, default = [p.strip() for p in part.split("=", 1)]
        words = part.split()
        mode = ""
        if words and words[0] in ("ref", "out", "params"):
            mode = words.pop(0)
        if len(words) != 2:
            raise BindError("%s: bad parameter '%s'" % (where, part))
        type_name, name = words
        if mode == "params":
            if not type_name.endswith("[]"):
                raise BindError("%s: params parameter '%s' is not an array" % (where, name))
            type_name = type_name[:-2]
        params.append(Param(mode, type_name, name, default))
    for i, p in enumerate(params):
        if p.mode == "params" and i != len(params) - 1:
            raise BindError("%s: params parameter '%s' is not last" % (where, p.name))
    return params


def split_top(text, sep):
    """Splits on sep outside parentheses and angle brackets."""
    parts, depth, cur = [], 0, ""
    for ch in text:
        if ch in "(<":
            depth += 1
        elif ch in ")>":
            depth -= 1
        if ch == sep and depth == 0:
            parts.append(cur)
            cur = ""
        else:
            cur += ch
    parts.append(cur)
    return parts


def match_sig(text):
    """Name(params) [: Return] [=> call], with balanced parentheses in the parameters."""
    m = re.match(r"^(\w*)\s*\(", text)
    if not m:
        return None
    depth, i = 0, m.end() - 1
    for i in range(m.end() - 1, len(text)):
        if text[i] == "(":
            depth += 1
        elif text[i] == ")":
            depth -= 1
            if depth == 0:
                break
    if depth != 0:
        return None
    tail = re.match(r"^\s*(?::\s*(\S+))?\s*(?:=>\s*(.*))?$", text[i + 1:])
    if not tail:
        return None
    return m.group(1), text[m.end():i], tail.group(1), tail.group(2)


CALL_RE = re.compile(r'^(cpp|icall|raw)\s+(.*)$')


def parse_call(text, where):
    m = CALL_RE.match(text.strip())
    if not m:
        raise BindError("%s: a call is 'cpp <expression>', 'icall \"Name\" <signature>' or 'raw <function>'"
                        % where)
    kind, rest = m.group(1), m.group(2).strip()
    if kind == "icall":
        im = re.match(r'^"([^"]+)"\s+(.+)$', rest)
        if not im:
            raise BindError("%s: icall needs a quoted name and a C++ signature" % where)
        sm = re.match(r'^(.+?)\s*\((.*)\)$', im.group(2).strip())
        if not sm:
            raise BindError("%s: bad icall signature '%s'" % (where, im.group(2)))
        return ("icall", im.group(1), sm.group(1).strip(), sm.group(2).strip())
    return (kind, rest)


def parse_file(path, text, entities):
    list_name = os.path.splitext(os.path.basename(path))[0]
    current = None
    last_member = None
    for line_no, raw in enumerate(text.splitlines(), 1):
        where = _where(path, line_no)
        line = "" if raw.lstrip().startswith("#") else raw.rstrip()
        if not line.strip():
            continue
        indented = line[0] in " \t"
        words = line.split()
        head = words[0]
        if not indented:
            if current is not None and head != "end":
                raise BindError("%s: '%s' inside '%s' lacks indentation or a closing 'end'"
                                % (where, head, current.full_name))
            if head == "end":
                if current is None:
                    raise BindError("%s: 'end' without an open entry" % where)
                current = None
                last_member = None
                continue
            if head == "delegate":
                m = re.match(r'^delegate\s+([\w.]+)\s*\((.*)\)\s*:\s*(\S+)(?:\s+in\s+(\S+))?'
                             r'(?:\s+klass\s+(.+?))?\s*$', line)
                if not m:
                    raise BindError("%s: a delegate is 'delegate Name(params) : return [in Assembly.dll]'"
                                    % where)
                e = Entity("delegate", m.group(1), where)
                e.params = parse_params(m.group(2), where)
                e.ret = m.group(3)
                e.assembly = m.group(4)
                e.klass = m.group(5)
                e.list_name = list_name
                add_entity(entities, e)
                continue
            if head in ("class", "static", "enum"):
                m = re.match(r'^(class|static|enum)\s+([\w.]+)\s*(?::\s*([\w.]+))?\s*$', line)
                if not m:
                    raise BindError("%s: bad %s line" % (where, head))
                current = Entity(head, m.group(2), where)
                current.base = m.group(3)
                current.list_name = list_name
                add_entity(entities, current)
                continue
            raise BindError("%s: unknown entry '%s'" % (where, head))
        if current is None:
            raise BindError("%s: indented line outside an entry" % where)
        body = line.strip()
        if head in ("module", "assembly", "cpp", "header", "klass") and len(words) >= 2:
            value = body.split(None, 1)[1].strip()
            if head == "header":
                current.headers.append(value)
            else:
                setattr(current, head, "" if value == "-" else value)
            continue
        if head == "lazy" and len(words) == 1:
            current.lazy = True
            continue
        if head == "optional" and len(words) == 1:
            if current.kind != "class":
                raise BindError("%s: only classes are optional" % where)
            current.optional = True
            continue
        if head == "extern" and len(words) == 1:
            if current.kind != "class":
                raise BindError("%s: only classes are extern" % where)
            current.extern = True
            continue
        if head == "flags" and len(words) == 1:
            if current.kind != "enum":
                raise BindError("%s: only enums are flags" % where)
            current.flags = True
            continue
        if head == "value" and len(words) == 1:
            if current.kind != "class":
                raise BindError("%s: only classes are value types" % where)
            current.value = True
            continue
        if current.kind == "enum":
            m = re.match(r'^(\w+)\s*=\s*(\S+)\s*=\s*(-?\d+)$', body)
            if not m:
                raise BindError("%s: an enum value is 'Name = CppEnumerator = number'" % where)
            if any(v[0] == m.group(1) for v in current.values):
                raise BindError("%s: duplicate member '%s' in %s" % (where, m.group(1), current.full_name))
            current.values.append((m.group(1), m.group(2), int(m.group(3))))
            continue
        head = re.match(r"^\w*", body).group(0) or head
        if head in ("get", "set", "add", "remove") and re.match(r"^%s\s*=>" % head, body):
            m = re.match(r'^(get|set|add|remove)\s*=>\s*(.*)$', body)
            if not m or last_member is None:
                raise BindError("%s: '%s' belongs under a property, indexer, field or event" % (where, head))
            setattr(last_member, m.group(1), parse_call(m.group(2), where))
            continue
        last_member = parse_member(body, where, current)
        for other in current.members:
            if other.kind == last_member.kind and other.name == last_member.name and \
                    other.kind in ("property", "field", "event", "constant", "indexer"):
                raise BindError("%s: duplicate member '%s' in %s" % (where, other.name, current.full_name))
        current.members.append(last_member)
    if current is not None:
        raise BindError("%s: '%s' is not closed with 'end'" % (current.where, current.full_name))


def add_entity(entities, e):
    for other in entities:
        if other.full_name == e.full_name:
            raise BindError("%s: '%s' is listed twice (first at %s)" % (e.where, e.full_name, other.where))
    entities.append(e)


def parse_member(body, where, owner):
    words = body.split()
    is_static = owner.kind == "static"
    if words[0] == "static" and len(words) > 1 and words[1] in ("property", "event", "field"):
        is_static = True
        body = body.split(None, 1)[1]
        words = words[1:]
    kind = re.match(r"^\w+", body).group(0)
    rest = body[len(kind):].strip()
    if kind in ("method", "static", "operator"):
        m = match_sig(rest)
        if not m or not m[0] or not m[3]:
            raise BindError("%s: a %s is '%s Name(params) : return => call'" % (where, kind, kind))
        mem = Member("method" if kind != "operator" else "operator", m[0], where)
        mem.params = parse_params(m[1], where)
        mem.ret = m[2] or "void"
        mem.call = parse_call(m[3], where)
        mem.is_static = is_static or kind == "static" or kind == "operator"
        if kind == "operator" and mem.name not in LUA_OPERATORS:
            raise BindError("%s: unknown operator '%s'" % (where, mem.name))
        return mem
    if kind == "ctor":
        m = match_sig(rest)
        if not m or m[0] or m[2] or not m[3]:
            raise BindError("%s: a ctor is 'ctor(params) => call'" % where)
        mem = Member("ctor", "New", where)
        mem.params = parse_params(m[1], where)
        mem.ret = owner.full_name
        mem.call = parse_call(m[3], where)
        mem.is_static = True
        return mem
    if kind in ("property", "event"):
        m = re.match(r'^(\w+)\s*:\s*(\S+)$', rest)
        if not m:
            raise BindError("%s: a %s is '%s name : Type'" % (where, kind, kind))
        mem = Member(kind, m.group(1), where)
        mem.type_name = m.group(2)
        mem.is_static = is_static
        return mem
    if kind == "field":
        m = re.match(r'^(\w+)\s*:\s*(\S+)\s*=>\s*(\w+)(\s+readonly)?$', rest)
        if not m:
            raise BindError("%s: a field is 'field name : Type => cppMember [readonly]'" % where)
        mem = Member("field", m.group(1), where)
        mem.type_name = m.group(2)
        mem.value = m.group(3)
        mem.readonly = bool(m.group(4))
        mem.is_static = is_static
        return mem
    if kind == "indexer":
        m = re.match(r'^\((.*)\)\s*:\s*(\S+)$', rest)
        if not m:
            raise BindError("%s: an indexer is 'indexer(Type key) : Type'" % where)
        mem = Member("indexer", "this", where)
        mem.params = parse_params(m.group(1), where)
        mem.type_name = m.group(2)
        if len(mem.params) != 1:
            raise BindError("%s: an indexer takes one key" % where)
        return mem
    if kind == "constant":
        m = re.match(r'^(\w+)\s*=\s*(.+)$', rest)
        if not m:
            raise BindError("%s: a constant is 'constant Name = expression'" % where)
        mem = Member("constant", m.group(1), where)
        mem.value = m.group(2).strip()
        mem.is_static = True
        return mem
    raise BindError("%s: unknown member kind '%s'" % (where, kind))


# ---------------------------------------------------------------------------------------------
# Types

class Types:
    def __init__(self, entities):
        self.by_full = {e.full_name: e for e in entities}
        self.by_short = {}
        for e in entities:
            self.by_short.setdefault(e.short_name, []).append(e)

    def entity(self, name):
        if name in self.by_full:
            return self.by_full[name]
        found = self.by_short.get(name, [])
        if len(found) == 1:
            return found[0]
        return None

    def info(self, name, where):
        if name in BUILTIN:
            return dict(BUILTIN[name], name=name)
        sized = re.match(r"^(.+\[)(\d+)\]$", name)
        if sized:
            # A sized out-array: made with that length by the wrapper, filled by the call and
            # returned as an extra result.
            base = self.info(sized.group(1) + "]", where)
            if "elem" not in base:
                raise BindError("%s: '%s' is not an array type" % (where, name))
            return dict(base, name=name, length=int(sized.group(2)))
        if name.endswith("[]"):
            e = self.entity(name[:-2])
            if e is not None and e.kind == "class":
                # An array of a listed class: from nil or an array userdata of it (the same array,
                # for calls that fill it); a table of boxes (value classes: copied out element by
                # element) or of instances.
                k = "%s_Class()" % e.cname
                reader = "CheckValueArray" if e.value else "CheckObjectArray"
                return dict(name=name, entity=e, var="managed::Ref<managed::Array>",
                            check="VelmoraLua::LuaBind::%s(L, {i}, %s)" % (reader, k),
                            pred="VelmoraLua::LuaValueMatch::IsArrayLike(nullptr, L, {i})",
                            push="VelmoraLua::LuaStack::PushVariant(L, {v}.Get())", pass_="{v}.Get()",
                            result="managed::Ref<managed::Array>", elem=k, klass="%s->GetArrayClass(1)" % k)
        e = self.entity(name)
        if e is None and len(self.by_short.get(name, [])) > 1:
            raise BindError("%s: ambiguous type '%s' (name it in full: %s)" % (
                where, name, ", ".join(x.full_name for x in self.by_short[name])))
        if e is None or e.kind == "static":
            raise BindError("%s: unknown type '%s'" % (where, name))
        k = "%s_Class()" % e.cname
        if e.kind == "class" and e.value:
            # A boxed value userdata of exactly this class; copied out, boxed anew when pushed.
            return dict(name=name, entity=e, var=e.cpp,
                        check="VelmoraLua::LuaBind::CheckValue<%s>(L, {i}, %s)" % (e.cpp, k),
                        pred="VelmoraLua::LuaBind::IsValue(L, {i}, %s)" % k,
                        push="VelmoraLua::LuaBind::PushValue(L, %s, {v})" % k, klass=k)
        if e.kind == "class":
            check = "VelmoraLua::LuaBind::CheckAs<%s>(L, {i}, %s)" % (e.cpp, k)
            # A class whose record this program may lack (named only, or optional): with no
            # record, nil passes and any object is the typed error naming the class.
            if e.extern or e.optional:
                check = "VelmoraLua::LuaBind::CheckAsNamed<%s>(L, {i}, %s, %s)" % (e.cpp, k, cpp_string(e.short_name))
            return dict(name=name, entity=e, var="%s*" % e.cpp,
                        check=check,
                        pred="VelmoraLua::LuaBind::IsInstanceOrNil(L, {i}, %s)" % k,
                        push="VelmoraLua::LuaBind::PushObject(L, {v})",
                        result="managed::Ref<managed::Object>", klass=k)
        if e.kind == "enum":
            return dict(name=name, entity=e, var=e.cpp,
                        check="static_cast<%s>(VelmoraLua::LuaBind::CheckEnumValue(L, {i}, %s))" % (e.cpp, k),
                        pred="VelmoraLua::LuaBind::IsEnumValue(L, {i}, %s)" % k,
                        push="VelmoraLua::LuaBind::PushEnumValue(L, %s, int32_t({v}))" % k, klass=k,
                        # An internal call answers an enum as its 32-bit number.
                        convert="static_cast<%s>({v})" % e.cpp)
        return dict(name=name, entity=e, var="managed::Ref<managed::Delegate>",
                    check="VelmoraLua::LuaBind::CheckDelegate(L, {i}, %s)" % k,
                    pred="VelmoraLua::LuaBind::IsDelegate(L, {i}, %s)" % k,
                    push="VelmoraLua::LuaBind::PushObject(L, {v})", result="managed::Ref<managed::Delegate>",
                    klass=k)


def fill(template, **kw):
    out = template
    for k, v in kw.items():
        out = out.replace("{%s}" % k, v)
    return out


def cpp_string(text):
    return '"' + text.replace("\\", "\\\\").replace('"', '\\"') + '"'


# ---------------------------------------------------------------------------------------------
# Code generation

class Emitter:
    def __init__(self, types, warnings):
        self.types = types
        self.warnings = warnings
        self.headers = set()
        self.icall_count = 0

    def header_of(self, info):
        e = info.get("entity")
        if e is not None:
            for h in e.headers:
                self.headers.add(h)
        if info.get("header"):
            self.headers.add(info["header"])
        if info.get("header2"):
            self.headers.add(info["header2"])

    def pass_value(self, info, var):
        return fill(info.get("pass_", "{v}"), v=var)

    def call_expr(self, call, member, self_var, args, value=None, key=None):
        """The C++ expression of a call (args: the passed forms)."""
        if call[0] == "cpp":
            expr = call[1]
            expr = expr.replace("{self}", self_var or "")
            if value is not None:
                expr = expr.replace("{value}", value)
            if key is not None:
                expr = expr.replace("{key}", key)
            for i, a in enumerate(args):
                expr = expr.replace("{%d}" % i, a)
            if re.search(r"\{(\d+|self|value|key)\}", expr):
                raise BindError("%s: the call names a value the member does not have: %s" % (member.where, call[1]))
            return expr, ""
        if call[0] == "icall":
            self.icall_count += 1
            var = "icall%d" % self.icall_count
            decl = "static managed::InternalCall<%s (*)(%s)> %s(%s);" % (call[2], call[3], var, cpp_string(call[1]))
            full = ([self_var] if self_var else []) + list(args)
            if key is not None:
                full.append(key)
            if value is not None:
                full.append(value)
            return "%s(%s)" % (var, ", ".join(full)), decl
        raise BindError("%s: 'raw' is for whole members and accessors only" % member.where)

    # -- one overload: reads its arguments, calls, pushes; returns lines --
    def overload_lines(self, owner, member, param_count, base):
        lines = []
        self_var = None
        if not member.is_static:
            lines.append(self_line(owner, "CheckSelf"))
            self_var = "self"
        passed = []
        pos = base
        outs = []
        for i, p in enumerate(member.params[:param_count]):
            info = self.types.info(p.type_name, member.where)
            self.header_of(info)
            var = "a%d" % i
            if p.mode == "params":
                if p.type_name not in PARAMS:
                    raise BindError("%s: params of '%s' are not supported" % (member.where, p.type_name))
                lines.append("managed::Ref<managed::Array> %s = %s(L, %d, lua_gettop(L) - %d);"
                             % (var, PARAMS[p.type_name], pos, pos - 1))
                passed.append("%s.Get()" % var)
                continue
            if p.mode == "out" and "length" in info:
                lines.append("managed::Ref<managed::Array> %s = managed::Array::New(%s, %d);"
                             % (var, info["elem"], info["length"]))
                outs.append((info, var))
                passed.append(self.pass_value(info, var))
                pos += 1  # its slot holds a placeholder, as every out parameter's does
                continue
            if "length" in info:
                raise BindError("%s: a sized array is an out parameter" % member.where)
            if p.mode == "out" and p.type_name in ("int", "uint", "long", "ulong"):
                # The placeholder is not read, but a number given for it is one the parameter
                # holds, as every integer argument is (nil stands for none).
                lines.append("%s %s{};" % (info["var"], var))
                lines.append("if (!lua_isnil(L, %d))" % pos)
                lines.append("    %s = %s;" % (var, fill(info["check"], i=str(pos))))
            elif p.mode == "out":
                lines.append("%s %s{};" % (info["var"], var))
            else:
                lines.append("%s %s = %s;" % (info["var"], var, fill(info["check"], i=str(pos))))
            if p.mode in ("out", "ref"):
                outs.append((info, var))
                passed.append(var)
            else:
                passed.append(self.pass_value(info, var))
            pos += 1
        for p in member.params[param_count:]:
            if p.mode == "params":
                passed.append("nullptr")
                continue
            passed.append(p.default)
        expr, decl = self.call_expr(member.call, member, self_var, passed)
        if decl:
            lines.insert(0, decl)
        count = 0
        if member.ret == "void":
            lines.append("%s;" % expr)
        else:
            info = self.types.info(member.ret, member.where)
            self.header_of(info)
            if "result" in info:
                lines.append("%s r{%s};" % (info["result"], expr))
            else:
                lines.append("%s r = %s;" % (info["var"], fill(info["convert"], v=expr) if "convert" in info and expr.startswith("icall") else expr))
            lines.append(fill(info["push"], v="r") + ";")
            count += 1
        for info, var in outs:
            lines.append(fill(info["push"], v=var) + ";")
            count += 1
        lines.append("return %d;" % count)
        return lines

    def predicates(self, member, param_count, base):
        preds = []
        pos = base
        for p in member.params[:param_count]:
            if p.mode == "params":
                break
            info = self.types.info(p.type_name, member.where)
            if p.mode == "out":
                preds.append(None)
            else:
                preds.append(fill(info["pred"], i=str(pos)))
            pos += 1
        return preds

    def method_body(self, owner, name, overloads):
        """One wrapper body over all overloads of a name (in list order)."""
        full = "%s.%s" % (owner.full_name, name if name != "New" else "New")
        expansions = []  # (member, param count, lua count, is params)
        for m in overloads:
            base = 1 if m.is_static else 2
            required = len([p for p in m.params if p.default is None and p.mode != "params"])
            fixed = len([p for p in m.params if p.mode != "params"])
            has_params = any(p.mode == "params" for p in m.params)
            # A params member takes its fixed count and more through the params form only.
            for n in range(required, fixed + (0 if has_params else 1)):
                lua_count = n + (base - 1)
                expansions.append((m, n, lua_count, False))
            if has_params:
                expansions.append((m, fixed + 1, fixed + (base - 1), True))
        lines = []
        if len(expansions) == 1 and not expansions[0][3]:
            m, n, lua_count, _ = expansions[0]
            lines.append("VelmoraLua::LuaStack::CheckArgumentCount(L, %d);" % lua_count)
            lines += self.overload_lines(owner, m, n, 1 if m.is_static else 2)
            return lines
        lines.append("int32_t count = lua_gettop(L);")
        seen = {}
        for m, n, lua_count, is_params in expansions:
            base = 1 if m.is_static else 2
            sharing = [x for x in expansions if x is not (m, n, lua_count, is_params) and
                       (x[2] == lua_count or (x[3] and lua_count >= x[2]) or (is_params and x[2] >= lua_count))]
            others = [x for x in sharing if not (x[0] is m and x[1] == n)]
            cond = ["count >= %d" % lua_count if is_params else "count == %d" % lua_count]
            preds = self.predicates(m, n if not is_params else n - 1, base)
            if others:
                cond += [p for p in preds if p]
                key = (lua_count, is_params, tuple(preds))
                if key in seen:
                    self.warnings.append("%s: overloads of '%s' with %d arguments cannot be told apart (%s)"
                                         % (m.where, full, lua_count, seen[key].where))
                seen[key] = m
            lines.append("if (%s)" % " && ".join(cond))
            lines.append("{")
            lines += ["    " + x for x in self.overload_lines(owner, m, n, base)]
            lines.append("}")
        lines.append("VelmoraLua::LuaBind::NoOverload(L, %s);" % cpp_string(full))
        return lines

    def accessor(self, owner, member, which):
        """Body lines of a getter or setter of a property, field or indexer."""
        info = self.types.info(member.type_name, member.where)
        self.header_of(info)
        lines = []
        self_var = None
        if not member.is_static:
            lines.append(self_line(owner, "AccessorSelf"))
            self_var = "self"
        key = None
        # Setters get (object or table, value); static getters of static classes get nothing.
        vpos = 2
        if member.kind == "indexer":
            kinfo = self.types.info(member.params[0].type_name, member.where)
            self.header_of(kinfo)
            lines.append("%s key = %s;" % (kinfo["var"], fill(kinfo["check"], i="2")))
            key = self.pass_value(kinfo, "key")
            vpos = 3
        if which == "get":
            if member.kind == "field":
                expr, decl = ("%s->%s" % (self_var, member.value) if self_var else "%s::%s" % (owner.cpp, member.value)), ""
            elif member.get[0] == "icall" and member.get[2] == "void":
                # An internal call that writes its result through a pointer.
                expr, decl = self.call_expr(member.get, member, self_var, [], key=key)
                expr = expr[:-1] + (", &r)" if expr[-2] != "(" else "&r)")
                lines.insert(0, decl)
                lines.append("%s r{};" % info["var"])
                lines.append("%s;" % expr)
                lines.append(fill(info["push"], v="r") + ";")
                lines.append("return 1;")
                return lines
            else:
                expr, decl = self.call_expr(member.get, member, self_var, [], key=key)
            if decl:
                lines.insert(0, decl)
            if "result" in info:
                lines.append("%s r{%s};" % (info["result"], expr))
            else:
                lines.append("%s r = %s;" % (info["var"], fill(info["convert"], v=expr) if "convert" in info and expr.startswith("icall") else expr))
            lines.append(fill(info["push"], v="r") + ";")
            lines.append("return 1;")
            return lines
        lines.append("%s value = %s;" % (info["var"], fill(info["check"], i=str(vpos))))
        if member.kind == "field":
            target = "%s->%s" % (self_var, member.value) if self_var else "%s::%s" % (owner.cpp, member.value)
            lines.append("%s = %s;" % (target, "value"))
        else:
            passed = self.pass_value(info, "value")
            if member.set[0] == "icall" and member.set[3].rstrip().endswith("*") and "result" not in info:
                passed = "&value"  # an internal call that reads the value through a pointer
            expr, decl = self.call_expr(member.set, member, self_var, [], value=passed, key=key)
            if decl:
                lines.insert(0, decl)
            lines.append("%s;" % expr)
        lines.append("return 0;")
        return lines

    def event_setter(self, owner, member):
        info = self.types.info(member.type_name, member.where)
        self.header_of(info)
        lines = []
        self_var = None
        pos = 2
        if not member.is_static:
            lines.append(self_line(owner, "CheckSelf"))
            self_var = "self"
        full = "%s.%s" % (owner.full_name, member.name)
        lines.append("VelmoraLua::LuaEventOperand* operand = VelmoraLua::LuaBind::CheckEventOperand(L, %d, %s);"
                     % (pos, cpp_string(full)))
        lines.append("managed::Ref<managed::Delegate> handler(operand->GetHandler());")
        add, decl_a = self.call_expr(member.add, member, self_var, ["handler"])
        remove, decl_r = self.call_expr(member.remove, member, self_var, ["handler"])
        for d in (decl_a, decl_r):
            if d:
                lines.insert(0, d)
        lines.append("if (operand->GetOperation() == VelmoraLua::LuaEventOperand::kAdd)")
        lines.append("    %s;" % add)
        lines.append("else")
        lines.append("    %s;" % remove)
        lines.append("return 0;")
        return lines


def self_line(owner, reader):
    """The self read of an instance member; a value type's self is the value inside its box
    (field writes change that box)."""
    read = "VelmoraLua::LuaBind::%s(L, %s_Class())" % (reader, owner.cname)
    if owner.value:
        read = "managed::ValueAddress(%s)" % read
    return "auto* self = static_cast<%s*>(%s);" % (owner.cpp, read)


def function_block(name, body_lines):
    out = ["int %s(lua_State* L)" % name, "{"]
    out += ["    " + line if line else "" for line in body_lines]
    out.append("}")
    return out


def generate_entity(em, e, out, registrations, counter):
    """Appends the wrappers of one class or static class; records its registration lines."""
    prefix = e.cname
    reg = []
    if e.kind == "enum":
        k = "%s_Class()" % prefix
        out.append("managed::Class* %s_Class()" % prefix)
        out.append("{")
        # The listed values go with the class: a number read as this enum must be one of them.
        numbers = sorted(set(v[2] for v in e.values))
        out.append("    static managed::Class* k = VelmoraLua::LuaBind::EnumClass(%s, %s, %s, {%s}, %s);"
                   % (cpp_string(e.get_assembly()), cpp_string(e.namespace), cpp_string(e.short_name),
                      ", ".join(str(n) for n in numbers), "true" if e.flags else "false"))
        out.append("    return k;")
        out.append("}")
        for lua_name, enumerator, number in e.values:
            out.append("static_assert(int32_t(%s) == %d, %s);" % (enumerator, number,
                                                                  cpp_string("%s.%s changed" % (e.full_name, lua_name))))
            fn = "%s_get_%s" % (prefix, lua_name)
            out += function_block(fn + "_Body", ["VelmoraLua::LuaBind::PushEnumValue(L, %s, %d);" % (k, number),
                                                 "return 1;"])
            reg.append('state->AddProperty(%s, &VelmoraLua::LuaMethodEntry<&%s_Body>, nullptr);'
                       % (cpp_string(lua_name), fn))
            counter[0] += 1
        out += function_block(prefix + "_IntToEnum_Body", [
            "VelmoraLua::LuaStack::CheckArgumentCount(L, 1);",
            "VelmoraLua::LuaBind::PushEnumValue(L, %s, VelmoraLua::LuaStackOps::CheckInteger<int32_t>(L, 1));" % k,
            "return 1;"])
        reg.append('state->AddFunction("IntToEnum", &VelmoraLua::LuaMethodEntry<&%s_IntToEnum_Body>);' % prefix)
        counter[0] += 1
        registrations.append((e, ["state->BeginEnum(%s);" % k] + reg + ["state->EndEnum();"]))
        out.append("")
        return
    if e.kind == "class":
        if not e.cpp:
            raise BindError("%s: class '%s' names no C++ type ('cpp')" % (e.where, e.full_name))
        # Asked once: every check of self and of arguments reads it.
        out.append("managed::Class* %s_Class()" % prefix)
        out.append("{")
        out.append("    static managed::Class* k = nullptr;")
        out.append("    if (k == nullptr)")
        out.append("        k = %s;" % (e.klass or "%s::StaticClass()" % e.cpp))
        out.append("    return k;")
        out.append("}")
        if e.extern:
            if e.members:
                raise BindError("%s: extern class '%s' lists members: its own list binds them" % (e.where, e.full_name))
            out.append("")
            return
    # methods, grouped by name in list order
    groups = []
    for m in e.members:
        if m.kind in ("method", "ctor", "operator"):
            for g in groups:
                if g[0] == m.name and g[1][0].kind == m.kind:
                    g[1].append(m)
                    break
            else:
                groups.append((m.name, [m]))
    for name, overloads in groups:
        fn = "%s_%s" % (prefix, name.strip("_") if name.startswith("__") else name)
        if overloads[0].kind == "operator":
            fn = "%s_op%s" % (prefix, name)
        raw = [m for m in overloads if m.call[0] == "raw"]
        if raw:
            if len(overloads) != 1:
                raise BindError("%s: a raw member has no overloads" % raw[0].where)
            reg.append('state->AddFunction(%s, &VelmoraLua::LuaMethodEntry<&%s>);'
                       % (cpp_string(name), raw[0].call[1]))
            counter[0] += 1
            continue
        out += function_block(fn + "_Body", em.method_body(e, name, overloads))
        reg.append('state->AddFunction(%s, &VelmoraLua::LuaMethodEntry<&%s_Body>);' % (cpp_string(name), fn))
        counter[0] += 1
    for m in e.members:
        if m.kind in ("property", "field", "indexer"):
            base = "%s_%s" % (prefix, m.name if m.kind != "indexer" else "this")
            fallback = "%s_Missing" % base
            if not m.is_static:
                out.append("const char* %s()" % fallback)
                out.append("{")
                out.append("    return %s;" % cpp_string("attempt to index %s on a nil value" % m.name))
                out.append("}")
            getter = setter = "nullptr"
            # Instance accessors report a missing object with the member's fallback text; static
            # ones have no object, so the managed message stands.
            if m.is_static:
                entry = "&VelmoraLua::LuaMethodEntry<&%s_%s_Body>"
            else:
                entry = "&VelmoraLua::LuaAccessorEntry<&%s_%s_Body, &" + fallback + ">"
            # A raw accessor is the whole body, hand-written: it reads self, key and value itself
            # and stands in the same entry (so a missing object gives the same fallback text).
            if m.is_static:
                raw_entry = "&VelmoraLua::LuaMethodEntry<&%s>"
            else:
                raw_entry = "&VelmoraLua::LuaAccessorEntry<&%s, &" + fallback + ">"
            if m.kind == "field" or m.get is not None:
                if m.get is not None and m.get[0] == "raw":
                    getter = raw_entry % m.get[1]
                else:
                    out += function_block(base + "_get_Body", em.accessor(e, m, "get"))
                    getter = entry % (base, "get")
                counter[0] += 1
            if (m.kind == "field" and not m.readonly) or m.set is not None:
                if m.set is not None and m.set[0] == "raw":
                    setter = raw_entry % m.set[1]
                else:
                    out += function_block(base + "_set_Body", em.accessor(e, m, "set"))
                    setter = entry % (base, "set")
                counter[0] += 1
            if m.kind == "indexer":
                if getter != "nullptr":
                    reg.append('state->AddFunction(".geti", %s);' % getter)
                if setter != "nullptr":
                    reg.append('state->AddFunction(".seti", %s);' % setter)
            else:
                reg.append("state->AddProperty(%s, %s, %s);" % (cpp_string(m.name), getter, setter))
        elif m.kind == "event":
            base = "%s_%s" % (prefix, m.name)
            info = em.types.info(m.type_name, m.where)
            if info.get("entity") is None or info["entity"].kind != "delegate":
                raise BindError("%s: event '%s' is not of a delegate type" % (m.where, m.name))
            if m.add is None or m.remove is None:
                raise BindError("%s: event '%s' needs 'add' and 'remove'" % (m.where, m.name))
            # The operand carries the event's name: an operator's error names what the script wrote.
            out += function_block(base + "_get_Body", [
                "VelmoraLua::LuaBind::PushEventOperand(L, %s, %s);"
                % (info["klass"], cpp_string("%s.%s" % (e.full_name, m.name))), "return 1;"])
            out += function_block(base + "_set_Body", em.event_setter(e, m))
            reg.append("state->AddProperty(%s, &VelmoraLua::LuaMethodEntry<&%s_get_Body>, "
                       "&VelmoraLua::LuaMethodEntry<&%s_set_Body>);" % (cpp_string(m.name), base, base))
            counter[0] += 2
        elif m.kind == "constant":
            reg.append("state->RegConstant(%s, double(%s));" % (cpp_string(m.name), m.value))
    if e.kind == "class":
        base_expr = "type->parent"
        if e.base:
            b = em.types.entity(e.base)
            if b is not None and b.kind == "class":
                base_expr = "%s_Class()" % b.cname
            elif e.base in BUILTIN:
                base_expr = BUILTIN[e.base]["klass"]
            else:
                raise BindError("%s: unknown base class '%s'" % (e.where, e.base))
        if e.optional and e.lazy:
            raise BindError("%s: a lazy class is keyed by its record, so it cannot be optional" % e.where)
        head = ["managed::Class* type = %s_Class();" % prefix,
                "if (type == nullptr)",
                "    return;" if e.optional else "    managed::ThrowNullReference();",
                "state->OpenClass(type, %s, %s);" % (base_expr, cpp_string(e.short_name))]
        registrations.append((e, head + reg + ["state->CloseClass();"]))
    else:
        registrations.append((e, ["state->BeginStaticLibs(%s);" % cpp_string(e.short_name)] + reg +
                              ["state->EndStaticLibs();"]))
    out.append("")


def generate_delegate(em, d, out):
    prefix = d.cname
    klass_params = []
    sig = []
    pushes = []
    arg_names = []
    for i, p in enumerate(d.params):
        info = em.types.info(p.type_name, d.where)
        em.header_of(info)
        if p.mode:
            raise BindError("%s: delegate parameters are plain values" % d.where)
        klass_params.append(info["klass"])
        cpp_type = info["var"]
        sig.append("%s a%d" % (cpp_type, i))
        arg_names.append(cpp_type)
        pushes.append(push_arg(info, "a%d" % i, d.where))
    ret_info = None if d.ret == "void" else em.types.info(d.ret, d.where)
    ret_type = "void" if ret_info is None else ret_info["var"]
    ret_klass = "nullptr" if ret_info is None else ret_info["klass"]
    out.append("managed::Class* %s_Class()" % prefix)
    out.append("{")
    if d.klass:
        out.append("    static managed::Class* k = %s;" % d.klass)
    else:
        out.append("    static managed::Class* k = VelmoraLua::LuaBind::DelegateClass(%s, %s, %s, %s, {%s});"
                   % (cpp_string(d.get_assembly()), cpp_string(d.namespace), cpp_string(d.short_name), ret_klass,
                      ", ".join(klass_params)))
    out.append("    return k;")
    out.append("}")
    cls = "%s_Adapter" % prefix
    out.append("class %s final : public VelmoraLua::LuaDelegateTarget" % cls)
    out.append("{")
    out.append("public:")
    out.append("    using VelmoraLua::LuaDelegateTarget::LuaDelegateTarget;")
    out.append("    %s Invoke(%s)" % (ret_type, ", ".join(sig)))
    out.append("    {")
    out.append("        VelmoraLua::LuaFunction* f = BeginInvoke();")
    for line in pushes:
        out.append("        " + line)
    out.append("        f->Call();")
    if ret_info is None:
        out.append("        f->EndCall();")
    else:
        out.append("        %s r = %s;" % (ret_type, read_result(ret_info, d.where)))
        out.append("        f->EndCall();")
        out.append("        return r;")
    out.append("    }")
    out.append("};")
    out.append("managed::Ref<managed::Object> %s_Invoker(const managed::Method&, void* target, void** args)" % prefix)
    out.append("{")
    out.append("    (void)args;")
    out.append("    auto* adapter = managed::detail::TargetAs<%s>(target);" % cls)
    call_args = ", ".join("managed::detail::ArgFrom<%s>(args[%d])" % (t, i) for i, t in enumerate(arg_names))
    if ret_info is None:
        out.append("    adapter->Invoke(%s);" % call_args)
        out.append("    return nullptr;")
    else:
        out.append("    return managed::detail::ToResult(adapter->Invoke(%s));" % call_args)
    out.append("}")
    out.append("managed::Ref<VelmoraLua::LuaDelegateTarget> %s_Create(VelmoraLua::LuaFunction* function, "
               "VelmoraLua::LuaTable* self)" % prefix)
    out.append("{")
    out.append("    return managed::Ref<VelmoraLua::LuaDelegateTarget>(managed::New<%s>(function, self).Get());" % cls)
    out.append("}")
    out.append("void %s_Register()" % prefix)
    out.append("{")
    out.append("    static managed::Method* invoke = [] {")
    out.append("        auto* m = new managed::Method();")
    out.append('        m->name = "Invoke";')
    out.append("        m->owner = VelmoraLua::LuaDelegateTarget::RegisterClass();")
    out.append("        m->returnType = %s;" % ("managed::Corlib().voidType" if ret_info is None else ret_klass))
    for k in klass_params:
        out.append("        m->parameters.push_back(%s);" % k)
    out.append("        m->invoker = &%s_Invoker;" % prefix)
    out.append("        return m;")
    out.append("    }();")
    out.append("    VelmoraLua::DelegateFactory::Register(%s_Class(), &%s_Create, invoke);" % (prefix, prefix))
    out.append("}")
    out.append("")


def push_arg(info, var, where):
    name = info["name"] if "entity" not in info else None
    table = {"bool": "f->PushBool(%s);", "int": "f->PushInt(%s);", "uint": "f->PushUInt(%s);",
             "long": "f->PushInt64(%s);", "ulong": "f->PushUInt64(%s);", "float": "f->PushNumber(double(%s));",
             "double": "f->PushNumber(%s);", "string": "f->PushString(%s.Get());",
             "object": "f->PushVariant(%s.Get());", "Vector3": "f->PushVector3(%s);",
             "Vector2": "f->PushVector2(%s);", "Vector4": "f->PushVector4(%s);",
             "Quaternion": "f->PushQuaternion(%s);", "Color": "f->PushColor(%s);", "Ray": "f->PushRay(%s);",
             "Bounds": "f->PushBounds(%s);", "LuaFunction": "f->PushRef(%s.Get());",
             "LuaTable": "f->PushRef(%s.Get());", "Type": "f->PushType(%s.Get());",
             "byte[]": "f->PushByteBuffer(%s.Get());", "float[]": "f->PushVariant(%s.Get());"}
    if name in table:
        return table[name] % var
    e = info.get("entity")
    if e is not None and e.kind == "enum":
        return "f->PushInt(int32_t(%s));" % var
    if e is not None and e.kind == "class" and e.value:
        return "f->PushVariant(VelmoraLua::LuaBind::BoxValue(%s, %s).Get());" % (info["klass"], var)
    if e is not None and e.kind == "class":
        return "f->PushVariant(%s);" % var
    if e is not None and e.kind == "delegate":
        return "f->PushVariant(%s.Get());" % var
    raise BindError("%s: no delegate push for '%s'" % (where, info["name"]))


def read_result(info, where):
    table = {"bool": "f->ReadBool()", "int": "int32_t(f->ReadNumber())", "float": "float(f->ReadNumber())",
             "double": "f->ReadNumber()", "string": "f->ReadString()", "long": "f->ReadInt64()",
             "ulong": "f->ReadUInt64()", "Vector3": "f->ReadVector3()", "Vector2": "f->ReadVector2()",
             "Vector4": "f->ReadVector4()", "Quaternion": "f->ReadQuaternion()", "Color": "f->ReadColor()",
             "object": "f->ReadVariant()", "LuaFunction": "f->ReadLuaFunction()", "LuaTable": "f->ReadLuaTable()"}
    if info["name"] in table and "entity" not in info:
        return table[info["name"]]
    raise BindError("%s: no delegate result read for '%s'" % (where, info["name"]))


# ---------------------------------------------------------------------------------------------
# Driver

def load(api_dir):
    entities = []
    files = sorted(f for f in os.listdir(api_dir) if f.endswith(".api"))
    for f in files:
        path = os.path.join(api_dir, f)
        with open(path, encoding="utf-8") as fh:
            parse_file(os.path.relpath(path), fh.read(), entities)
    return entities, [os.path.splitext(f)[0] for f in files]


def module_tree_lines(registrations):
    """Bind's body: modules opened once each, in sorted path order, classes in list order."""
    by_module = {}
    order = []
    for e, lines in registrations:
        mod = e.get_module()
        if mod not in by_module:
            by_module[mod] = []
            order.append(mod)
        by_module[mod].append((e, lines))
    out = ['state->OpenModule(static_cast<const char*>(nullptr));']
    open_path = []
    for mod in sorted(order):
        parts = mod.split(".") if mod else []
        common = 0
        while common < len(open_path) and common < len(parts) and open_path[common] == parts[common]:
            common += 1
        for _ in range(len(open_path) - common):
            out.append("state->CloseModule();")
        for p in parts[common:]:
            out.append("state->OpenModule(%s);" % cpp_string(p))
        open_path = parts
        for e, _lines in by_module[mod]:
            out.append("%s_Register(state);" % e.cname)
    for _ in open_path:
        out.append("state->CloseModule();")
    out.append("state->CloseModule();")
    return out


def check_inputs(entities):
    """Refuses `object` where a value is read from Lua (a parameter, a settable property, field or
    indexer): the engine reads such a value as an object of some class, so the list names that
    class (checked on the way in, the error naming the member), or `any` where the member really
    takes any value. Results, delegate arguments and `params object[]` runs stay `object`."""
    refused = []
    for e in entities:
        for m in e.members:
            inputs = [p for p in m.params if p.mode != "out" and p.mode != "params"]
            if m.kind in ("property", "field", "indexer") and (m.set is not None or (m.kind == "field" and not m.readonly)):
                inputs.append(Param("", m.type_name, "value", None))
            for p in inputs:
                if p.type_name == "object":
                    refused.append("%s: %s.%s reads '%s' as 'object': name the class it takes, or 'any' for a "
                                   "member that takes any value" % (m.where, e.full_name, m.name, p.name))
    if refused:
        raise BindError("\n".join(refused))


def generate(api_dir, out_dir, binder, include_prefix):
    entities, lists = load(api_dir)
    check_inputs(entities)
    for e in entities:
        if e.extern:
            # Typing only: values are checked against the record found by name and passed as
            # managed objects unless the list names a C++ type.
            e.cpp = e.cpp or "managed::Object"
            e.klass = e.klass or 'managed::GetOrCreateImage(%s)->FindClass(%s, %s)' % (
                cpp_string(e.get_assembly()), cpp_string(e.namespace), cpp_string(e.short_name))
    types = Types(entities)
    warnings = []
    functions = binder_functions(entities)
    files = {}
    all_regs = []
    lazy = []
    delegates = []
    for list_name in lists:
        chunk_index = 0
        em = Emitter(types, warnings)
        body = []
        counter = [0]
        chunk_entities = []

        def flush(final=False):
            nonlocal chunk_index, body, em, chunk_entities
            if not body:
                return
            name = "%s_%s%s.cpp" % (binder, list_name, "" if chunk_index == 0 else "_%d" % chunk_index)
            files[name] = render_list_file(binder, include_prefix, em.headers, body, chunk_entities,
                                           forward_declarations(body, functions))
            chunk_index += 1
            body = []
            em = Emitter(types, warnings)
            chunk_entities = []
            counter[0] = 0

        for e in [x for x in entities if x.list_name == list_name]:
            if e.kind == "delegate":
                generate_delegate(em, e, body)
                delegates.append(e)
                chunk_entities.append(e)
            else:
                regs = []
                generate_entity(em, e, body, regs, counter)
                for h in e.headers:
                    em.headers.add(h)
                for ent, lines in regs:
                    body.append("void %s_Register(VelmoraLua::LuaState* state)" % ent.cname)
                    body.append("{")
                    body += ["    " + x for x in lines]
                    body.append("}")
                    body.append("")
                    if ent.lazy:
                        if ent.kind != "class":
                            raise BindError("%s: only classes register lazily" % ent.where)
                        body += lazy_opener(ent)
                        lazy.append(ent)
                    else:
                        all_regs.append((ent, lines))
                chunk_entities.append(e)
            if counter[0] >= WRAPPERS_PER_FILE:
                flush()
        flush()
    files["%s.cpp" % binder] = render_binder(binder, include_prefix, entities, all_regs, lazy, delegates)
    files["%s.h" % binder] = render_binder_header(binder)
    os.makedirs(out_dir, exist_ok=True)
    for name in sorted(files):
        with open(os.path.join(out_dir, name), "w", encoding="utf-8", newline="\n") as fh:
            fh.write(files[name])
    return warnings, sorted(files)


def lua_path(e):
    return e.get_module() + "." + e.short_name if e.get_module() else e.short_name


def lazy_opener(e):
    return ["int %s_Open_Body(lua_State* L)" % e.cname,
            "{",
            "    VelmoraLua::LuaState* state = VelmoraLua::LuaState::FromNative(L);",
            "    if (state == nullptr)",
            "        managed::ThrowNullReference();",
            "    state->OpenModulePath(%s);" % (cpp_string(e.get_module()) if e.get_module() else "nullptr"),
            "    %s_Register(state);" % e.cname,
            "    return VelmoraLua::LuaState::CloseModulePath(L, state->GetTypeReference(%s_Class()));" % e.cname,
            "}",
            ""]


GENERATED_NOTE = "// Generated by tools/bindgen/bindgen.py from the API lists; do not edit.\n"


def binder_functions(entities):
    """The functions one generated file may call in another (a class record, a registration, a
    lazy opener): {name: declaration}, in list order."""
    out = {}
    for e in entities:
        if e.kind != "static":
            out["%s_Class" % e.cname] = "managed::Class* %s_Class();" % e.cname
        if e.kind == "delegate":
            out["%s_Register" % e.cname] = "void %s_Register();" % e.cname
        elif e.extern:
            pass
        else:
            out["%s_Register" % e.cname] = "void %s_Register(VelmoraLua::LuaState* state);" % e.cname
        if e.lazy:
            out["%s_Open_Body" % e.cname] = "int %s_Open_Body(lua_State* L);" % e.cname
    return out


IDENTIFIER = re.compile(r"\b[A-Za-z_]\w*\b")


def forward_declarations(body, functions):
    """Declarations of the binder functions the body names before its own definition of them
    (or without defining them: another file's), so that each file compiles on its own."""
    defined_at = {}
    used_at = {}
    for i, line in enumerate(body):
        for name in IDENTIFIER.findall(line):
            if name not in functions:
                continue
            if line == functions[name][:-1]:
                defined_at.setdefault(name, i)
            else:
                used_at.setdefault(name, i)
    return [decl for name, decl in functions.items()
            if name in used_at and (name not in defined_at or used_at[name] < defined_at[name])]


def render_list_file(binder, include_prefix, headers, body, entities, declarations=()):
    out = [GENERATED_NOTE.rstrip()]
    out.append('#include "%s/%s.h"' % (include_prefix, binder))
    out.append('#include "lua/bind/LuaBindSupport.h"')
    if any(e.kind == "delegate" for e in entities):
        out.append('#include "lua/bind/DelegateFactory.h"')
        out.append('#include "lua/runtime/LuaDelegateTarget.h"')
        out.append('#include "platform/managed/ClassBuilder.h"')
    if any("LuaEventOperand" in line for line in body):
        out.append('#include "lua/runtime/LuaEventOperand.h"')
    for h in sorted(headers):
        out.append('#include "%s"' % h)
    out.append("")
    out.append("namespace %s_generated" % binder)
    out.append("{")
    if declarations:
        out.append("// Defined in the other generated files or further down.")
        out += declarations
        out.append("")
    out += body
    out.append("} // namespace %s_generated" % binder)
    return "\n".join(out) + "\n"


def render_binder_header(binder):
    return (GENERATED_NOTE +
            "#pragma once\n"
            "struct lua_State;\n\n"
            "namespace managed\n{\nclass Class;\n}\n\n"
            "namespace VelmoraLua\n{\nclass LuaState;\n}\n\n"
            "struct %s\n"
            "{\n"
            "    // Registers every listed class, enum and static class (lazy classes as preload\n"
            "    // openers keyed by their type).\n"
            "    static void Bind(VelmoraLua::LuaState* state);\n"
            "    // Registers the adapters of every listed delegate type with the delegate factory.\n"
            "    static void InitDelegates();\n"
            "};\n" % binder)


def render_binder(binder, include_prefix, entities, regs, lazy, delegates):
    out = [GENERATED_NOTE.rstrip()]
    out.append('#include "%s/%s.h"' % (include_prefix, binder))
    out.append('#include "lua/runtime/LuaState.h"')
    out.append('#include "lua/runtime/LuaWrapper.h"')
    out.append("")
    out.append("namespace %s_generated" % binder)
    out.append("{")
    for e in entities:
        if e.kind in ("class", "enum", "delegate") or e.kind == "static":
            if e.kind != "static":
                out.append("managed::Class* %s_Class();" % e.cname)
            if e.kind != "delegate" and not e.lazy and not e.extern:
                out.append("void %s_Register(VelmoraLua::LuaState* state);" % e.cname)
            if e.lazy:
                out.append("int %s_Open_Body(lua_State* L);" % e.cname)
            if e.kind == "delegate":
                out.append("void %s_Register();" % e.cname)
    out.append("} // namespace %s_generated" % binder)
    out.append("")
    out.append("void %s::Bind(VelmoraLua::LuaState* state)" % binder)
    out.append("{")
    out.append("    using namespace %s_generated;" % binder)
    for line in module_tree_lines(regs):
        out.append("    " + line)
    if lazy:
        out.append("    state->OpenPreloadList();")
        for e in lazy:
            out.append("    state->AddPreloadOpener(%s, &VelmoraLua::LuaMethodEntry<&%s_Open_Body>, %s_Class());"
                       % (cpp_string(lua_path(e)), e.cname, e.cname))
        out.append("    state->ClosePreloadList();")
    out.append("}")
    out.append("")
    out.append("void %s::InitDelegates()" % binder)
    out.append("{")
    if delegates:
        out.append("    using namespace %s_generated;" % binder)
    for d in delegates:
        out.append("    %s_Register();" % d.cname)
    out.append("}")
    return "\n".join(out) + "\n"


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--api", required=True, help="folder of the *.api lists")
    ap.add_argument("--out", required=True, help="folder of the generated sources")
    ap.add_argument("--binder", default="LuaBinder", help="name of the binder struct")
    ap.add_argument("--include-prefix", default="lua/bind/generated",
                    help="include path of the output folder as the sources see it")
    args = ap.parse_args(argv)
    try:
        warnings, written = generate(args.api, args.out, args.binder, args.include_prefix)
    except BindError as e:
        print("bindgen: error: %s" % e, file=sys.stderr)
        return 1
    for w in warnings:
        print("bindgen: warning: %s" % w, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
