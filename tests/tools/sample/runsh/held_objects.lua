-- Engine objects held in each way a game holds them when the client ends (ExitTableTests.cpp's
-- held-objects rows): the end destroys them through the real shutdown, and Lua's finalisers,
-- run as the state closes, read one still held (it stands until the assets go, after Lua) and
-- one destroyed before the end (the destroyed-object error, raised inside the finaliser).
-- The sample's scripts have no Destroy call: the one destroyed is a pool's copy, its pool cleared.
-- Every line this script logs starts with "Held:"; the test reads them.
local E = QuarnEngine
local Scheduler = VelmoraRuntime.Scheduler
local shader = E.Shader.Find("Sample/Unlit Texture")

local function Texture(size)
    local t = E.Texture2D(size, size)
    t:Apply()
    return t
end

-- A global.
HeldTexture = Texture(8)
-- An upvalue of a kept closure: a game object with components.
do
    local go = E.GameObject.CreatePrimitive(3)
    go.name = "Held Object"
    KeptClosure = function() return go end
end
-- A table field.
HeldTable = {inner = {material = E.Material(shader)}}
HeldTable.inner.material:SetTexture("_MainTex", Texture(4))
-- A suspended coroutine's stack.
HeldCoroutine = coroutine.create(function()
    local t = Texture(8)
    coroutine.yield()
    return t.width
end)
assert(coroutine.resume(HeldCoroutine))
-- A pending delayed call (an hour away: still pending at the end).
do
    local t = Texture(8)
    Scheduler.Delay(function() log("Held: the delayed call ran", t.width) end, 3600)
end
-- The registry, through a kept callback.
do
    local m = E.Material(shader)
    debug.getregistry().HeldCallback = function() return m.name end
end
-- Destroyed before the end: a pooled copy of a cube, let go and its pool cleared.
do
    local pool = VelmoraRuntime.PoolManager.Instance
    local prefab = E.GameObject.CreatePrimitive(3)
    prefab.name = "Doomed Prefab"
    DoomedObject = pool:Spawn(prefab)
    pool:Release(DoomedObject)
    pool:Clear()
end
-- Callbacks C++ keeps: a frame listener (which says what it holds once, a frame on, and takes
-- the test's quit request: the application's own quit, as a player's quit ends it) and a pointer
-- listener on a game object.
do
    local t = Texture(8)
    local quitFile = os.getenv("HOME") .. "/quit"
    local said = false
    Scheduler.AddFrameListener(function()
        if not said then
            said = true
            log("Held: holding", HeldTexture.width, tostring(KeptClosure() ~= nil), coroutine.status(HeldCoroutine),
                tostring(vlua.isnull(DoomedObject)))
        end
        local f = io.open(quitFile, "rb")
        if f ~= nil then
            f:close()
            os.remove(quitFile)
            log("Held: quitting", t.width)
            VelmoraNative.NativeDevice.Quit()
        end
    end)
    local go = E.GameObject.CreatePrimitive(3)
    go.name = "Held Listener"
    VelmoraRuntime.EventListener.ListenPointerClick(go, function() return t.width end)
end
-- A loaded asset: the sample's font from its bundle, held by the global its callback sets.
VelmoraRuntime.AssetManager.LoadObjectWithCallback("samplefonts", "SampleSans", vlua.typeof(E.Font), function(font)
    HeldFont = font
    log("Held: font loaded", tostring(font ~= nil and font.name))
end)

-- The finalisers. Each logs what it read; the raising one logs before it reads.
local function Read(what, f)
    local ok, value = pcall(f)
    log("Held: finaliser read " .. what .. " " .. (ok and ("ok " .. tostring(value)) or ("failed " .. tostring(value))))
end
HeldProxy = newproxy(true)
getmetatable(HeldProxy).__gc = function()
    Read("the held texture", function() return HeldTexture.width end)
    Read("the coroutine", function() return coroutine.status(HeldCoroutine) end)
    Read("the font", function() return HeldFont ~= nil and HeldFont.name end)
    Read("the destroyed game object", function() return DoomedObject.name end)
end
DoomedProxy = newproxy(true)
getmetatable(DoomedProxy).__gc = function()
    log("Held: finaliser reading the destroyed game object unprotected")
    return DoomedObject.name
end
log("Held: made")
