#pragma once
// What the game's start-up scripts normally define for the bridge: the value types as
// tables with New and Get, the value classifier GetLuaValueType and the frame functions
// (which append to the global list `beats`).
inline const char* kValueTypeScripts = R"(
local function vtype(name, fields)
  local T = {}
  T.__index = T
  T.New = function(...)
    local v = setmetatable({}, T)
    local args = {...}
    for i, f in ipairs(fields) do v[f] = args[i] or 0 end
    return v
  end
  T.Get = function(v)
    local out = {}
    for i, f in ipairs(fields) do out[i] = v[f] end
    return unpack(out, 1, #fields)
  end
  T.name = name
  _G[name] = T
end
vtype('Vector3', {'x', 'y', 'z'})
vtype('Vector2', {'x', 'y'})
vtype('Vector4', {'x', 'y', 'z', 'w'})
vtype('Quaternion', {'x', 'y', 'z', 'w'})
vtype('Color', {'r', 'g', 'b', 'a'})
vtype('LayerMask', {'value'})
local codes = {Vector3 = 1, Quaternion = 2, Vector2 = 3, Color = 4, Vector4 = 5, LayerMask = 9}
function GetLuaValueType(v)
  local mt = type(v) == 'table' and getmetatable(v)
  return mt and codes[mt.name] or 0
end
beats = {}
function Update(dt, udt) beats[#beats + 1] = 'U' .. dt .. ',' .. udt end
function LateUpdate(...) beats[#beats + 1] = 'L' .. select('#', ...) end
function FixedUpdate(fdt) beats[#beats + 1] = 'F' .. fdt end
)";
