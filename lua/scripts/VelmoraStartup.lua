-- The bridge's start-up script: the engine value types as script tables, GetLuaValueType,
-- the Bounds, Ray, RaycastHit and Touch functions the bridge calls, and the frame beats.
-- The bridge reads New and Get of each value-type table and Update, LateUpdate and
-- FixedUpdate right after this script has run.
local setmetatable, getmetatable, rawget, type, sqrt = setmetatable, getmetatable, rawget, type, math.sqrt

-- Value-type codes, as GetLuaValueType answers them.
local VT_VECTOR3, VT_QUATERNION, VT_VECTOR2, VT_COLOR, VT_VECTOR4 = 1, 2, 3, 4, 5
local VT_RAY, VT_BOUNDS, VT_TOUCH, VT_LAYERMASK, VT_RAYCASTHIT = 6, 7, 8, 9, 10
local VT_INT64, VT_UINT64 = 11, 12

local function valuetype(name, code, fields)
    local t = {}
    t.__index = t
    t.__valuetype = code
    t.__typename = name
    t.__tostring = function(v)
        local parts = {}
        for i = 1, #fields do parts[i] = tostring(v[fields[i]]) end
        return name .. "(" .. table.concat(parts, ", ") .. ")"
    end
    _G[name] = t
    return t
end

Vector3 = valuetype("Vector3", VT_VECTOR3, {"x", "y", "z"})
function Vector3.New(x, y, z) return setmetatable({x = x or 0, y = y or 0, z = z or 0}, Vector3) end
function Vector3.Get(v) return v.x, v.y, v.z end
function Vector3.__eq(a, b) return a.x == b.x and a.y == b.y and a.z == b.z end
function Vector3.__add(a, b) return Vector3.New(a.x + b.x, a.y + b.y, a.z + b.z) end
function Vector3.__sub(a, b) return Vector3.New(a.x - b.x, a.y - b.y, a.z - b.z) end
function Vector3.__mul(a, d)
    if type(a) == "number" then a, d = d, a end
    return Vector3.New(a.x * d, a.y * d, a.z * d)
end
function Vector3.__unm(a) return Vector3.New(-a.x, -a.y, -a.z) end
function Vector3:Magnitude() return sqrt(self.x * self.x + self.y * self.y + self.z * self.z) end

Vector2 = valuetype("Vector2", VT_VECTOR2, {"x", "y"})
function Vector2.New(x, y) return setmetatable({x = x or 0, y = y or 0}, Vector2) end
function Vector2.Get(v) return v.x, v.y end
function Vector2.__eq(a, b) return a.x == b.x and a.y == b.y end

Vector4 = valuetype("Vector4", VT_VECTOR4, {"x", "y", "z", "w"})
function Vector4.New(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 0}, Vector4) end
function Vector4.Get(v) return v.x, v.y, v.z, v.w end
function Vector4.__eq(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end

Quaternion = valuetype("Quaternion", VT_QUATERNION, {"x", "y", "z", "w"})
function Quaternion.New(x, y, z, w) return setmetatable({x = x or 0, y = y or 0, z = z or 0, w = w or 1}, Quaternion) end
function Quaternion.Get(q) return q.x, q.y, q.z, q.w end
function Quaternion.__eq(a, b) return a.x == b.x and a.y == b.y and a.z == b.z and a.w == b.w end

Color = valuetype("Color", VT_COLOR, {"r", "g", "b", "a"})
function Color.New(r, g, b, a) return setmetatable({r = r or 0, g = g or 0, b = b or 0, a = a or 1}, Color) end
function Color.Get(c) return c.r, c.g, c.b, c.a end
function Color.__eq(a, b) return a.r == b.r and a.g == b.g and a.b == b.b and a.a == b.a end

LayerMask = valuetype("LayerMask", VT_LAYERMASK, {"value"})
function LayerMask.New(value) return setmetatable({value = value or 0}, LayerMask) end
function LayerMask.Get(m) return m.value end

Ray = valuetype("Ray", VT_RAY, {"origin", "direction"})
-- The bridge calls the constructor with the direction first, then the origin.
function Ray.New(direction, origin)
    local d = direction
    local len = sqrt(d.x * d.x + d.y * d.y + d.z * d.z)
    if len > 1e-5 then d = Vector3.New(d.x / len, d.y / len, d.z / len) end
    return setmetatable({origin = origin, direction = d}, Ray)
end
function Ray.Get(r)
    local o, d = r.origin, r.direction
    return o.x, o.y, o.z, d.x, d.y, d.z
end
function Ray:GetPoint(distance) return self.origin + self.direction * distance end

-- Bounds: a centre and half the size.
Bounds = valuetype("Bounds", VT_BOUNDS, {"center", "extents"})
function Bounds.New(center, size)
    return setmetatable({center = center, extents = Vector3.New(size.x * 0.5, size.y * 0.5, size.z * 0.5)}, Bounds)
end
-- The centre and the size, as two Vector3 values.
function Bounds.Get(b)
    local c, e = b.center, b.extents
    return Vector3.New(c.x, c.y, c.z), Vector3.New(e.x * 2, e.y * 2, e.z * 2)
end
function Bounds:GetMin() return self.center - self.extents end
function Bounds:GetMax() return self.center + self.extents end

RaycastHit = valuetype("RaycastHit", VT_RAYCASTHIT, {"collider", "distance"})
function RaycastHit.New(collider, distance, normal, point, rigidbody, transform)
    return setmetatable({collider = collider, distance = distance, normal = normal, point = point,
                         rigidbody = rigidbody, transform = transform}, RaycastHit)
end

Touch = valuetype("Touch", VT_TOUCH, {"fingerId", "phase"})
function Touch.New(fingerId, position, rawPosition, deltaPosition, deltaTime, tapCount, phase)
    return setmetatable({fingerId = fingerId, position = position, rawPosition = rawPosition,
                         deltaPosition = deltaPosition, deltaTime = deltaTime, tapCount = tapCount,
                         phase = phase}, Touch)
end

local int64mt = getmetatable(vlua.int64(0))
local uint64mt = getmetatable(vlua.uint64(0))

function GetLuaValueType(v)
    local t = type(v)
    if t == "table" then
        local mt = getmetatable(v)
        return (mt ~= nil and rawget(mt, "__valuetype")) or 0
    elseif t == "userdata" then
        local mt = getmetatable(v)
        if mt == int64mt then return VT_INT64 end
        if mt == uint64mt then return VT_UINT64 end
    end
    return 0
end

-- Beats: handler lists called once per frame, in the order added. A handler removed
-- while the beat runs is skipped from then on.
local function beat(name)
    local b = {name = name, list = {}}
    function b:Add(fn, obj)
        self.list[#self.list + 1] = {fn = fn, obj = obj}
    end
    function b:Remove(fn, obj)
        for i = #self.list, 1, -1 do
            local h = self.list[i]
            if h.fn == fn and h.obj == obj then
                h.removed = true
                table.remove(self.list, i)
                return true
            end
        end
        return false
    end
    function b:Invoke(...)
        local snapshot = {}
        for i = 1, #self.list do snapshot[i] = self.list[i] end
        for i = 1, #snapshot do
            local h = snapshot[i]
            if not h.removed then
                if h.obj ~= nil then h.fn(h.obj, ...) else h.fn(...) end
            end
        end
    end
    function b:Count() return #self.list end
    return b
end

UpdateBeat = beat("Update")
LateUpdateBeat = beat("LateUpdate")
FixedUpdateBeat = beat("FixedUpdate")

Time = Time or {}
Time.deltaTime, Time.unscaledDeltaTime, Time.fixedDeltaTime, Time.frameCount = 0, 0, 0, 0

function Update(deltaTime, unscaledDeltaTime)
    Time.deltaTime, Time.unscaledDeltaTime = deltaTime, unscaledDeltaTime
    Time.frameCount = Time.frameCount + 1
    UpdateBeat:Invoke()
end

function LateUpdate()
    LateUpdateBeat:Invoke()
end

function FixedUpdate(fixedDeltaTime)
    Time.fixedDeltaTime = fixedDeltaTime
    FixedUpdateBeat:Invoke()
end
