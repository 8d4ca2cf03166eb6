-- The sample game's main script: run by the bootstrap once the Lua state has started. It
-- defines the six globals the bootstrap keeps and logs through the three global logging
-- functions (log, logWarning, logError).
local socket = require("socket")
local mime = require("mime")
local cjson = require("cjson")
local cjson_safe = require("cjson.safe")
local pb = require("pb")

local frames = 0
local testScriptFrame = nil -- "-sample-run-script-frame N", read once

log("Main: sample started", cjson.encode({socket = socket._VERSION, mime = mime._VERSION}))
if cjson_safe.decode("{not json") == nil then
    log("Main: cjson.safe returns nil for bad input")
end
if type(pb) ~= "table" then
    logWarning("Main: pb is not a module table")
end

-- The scene's main camera and the project's quality levels.
local Camera = QuarnEngine.Camera
local mainCamera = Camera.main
if mainCamera ~= nil then
    log("Main: main camera field of view", mainCamera.fieldOfView)
else
    logWarning("Main: the scene has no main camera")
end
local qualityNames = QuarnEngine.QualitySettings.names
local levels = {}
for i = 0, qualityNames.Length - 1 do
    levels[#levels + 1] = qualityNames[i]
end
log("Main: quality levels", table.concat(levels, ", "))
-- The sample's level lets the shiny sphere's realtime reflection probe refresh.
log("Main: realtime reflection probes", tostring(QuarnEngine.QualitySettings.realtimeReflectionProbes))
-- One level down and back: the index clamps at the first level and the player preference follows.
local QualitySettings = QuarnEngine.QualitySettings
local startLevel = QualitySettings.GetQualityLevel()
QualitySettings.DecreaseLevel(false)
local loweredLevel = QualitySettings.GetQualityLevel()
QualitySettings.SetQualityLevel(startLevel, false)
log("Main: quality level", startLevel, "down to", loweredLevel, "and back to", QualitySettings.GetQualityLevel())

-- The scene's sound: the "Sample Speaker" loops its tone (played on awake); the chime clip,
-- held by the "Sample Chime" object, is played through the speaker as a one-shot now and
-- every 240 frames.
local AudioSource = QuarnEngine.AudioSource
local speaker = nil
local chimeClip = nil
local GameObject = QuarnEngine.GameObject
local speakerObject = GameObject ~= nil and GameObject.Find("Sample Speaker") or nil
local chimeObject = GameObject ~= nil and GameObject.Find("Sample Chime") or nil
if AudioSource ~= nil and speakerObject ~= nil and chimeObject ~= nil then
    speaker = speakerObject:GetComponent(vlua.typeof(AudioSource))
    local holder = chimeObject:GetComponent(vlua.typeof(AudioSource))
    if holder ~= nil then
        chimeClip = holder.clip
    end
end
if speaker ~= nil and chimeClip ~= nil then
    log("Main: sample speaker playing", speaker.isPlaying)
    speaker:PlayOneShot(chimeClip, 1.0)
    log("Main: chime played")
else
    log("Main: the scene has no sample speaker")
end

-- The sample's audio item "SampleBells" (two bell tones picked in sequence) in its own bundle:
-- played through the framework's audio service by bundle and asset name at frame 20 and
-- every 400 frames after; the service's cache loads it from the bundle, and the pooled source
-- named after the item is watched until it is heard.
local AudioService = VelmoraRuntime ~= nil and VelmoraRuntime.AudioService or nil
local audioItemHeard = false
local function WatchAudioItem()
    local holder = GameObject.Find("SampleBells")
    local source = holder ~= nil and holder:GetComponent(vlua.typeof(AudioSource)) or nil
    if source ~= nil and source.isPlaying then
        audioItemHeard = true
        log("Main: audio item SampleBells playing", source.isPlaying, "clip", source.clip.name)
    end
end

-- The sample mixer: the speaker plays into its "Music" group, the chime's holder into "SFX".
-- From frame 30, every 300 frames the mixer moves between its snapshots "Normal" and "Quiet"
-- (Music 12 dB down) over a second, and the exposed "MusicVolume" is logged.
local sampleMixer = nil
local mixerQuiet = false
if speaker ~= nil and speaker.outputAudioMixerGroup ~= nil then
    sampleMixer = speaker.outputAudioMixerGroup.audioMixer
end
if sampleMixer ~= nil then
    local found, volume = sampleMixer:GetFloat("MusicVolume", 0)
    log("Main: sample mixer", sampleMixer.name, "MusicVolume", found, volume)
else
    log("Main: the speaker plays into no mixer")
end

local function StepMixer()
    mixerQuiet = not mixerQuiet
    local snapshot = sampleMixer:FindSnapshot(mixerQuiet and "Quiet" or "Normal")
    if snapshot ~= nil then
        snapshot:TransitionTo(1.0)
        local found, volume = sampleMixer:GetFloat("MusicVolume", 0)
        log("Main: mixer to snapshot", snapshot.name, "MusicVolume now", volume)
    end
end

-- A playable graph plays the chime once more, half a second from now, through the speaker:
-- a clip playable into an audio output whose target is the speaker's source.
local Playables = QuarnEngine.Playables
local Audio = QuarnEngine.Audio
if Playables ~= nil and Playables.PlayableGraph ~= nil and Audio ~= nil and speaker ~= nil and chimeClip ~= nil then
    local graph = Playables.PlayableGraph.Create()
    if graph:IsValid() then
        local chimePlayable = Audio.AudioClipPlayable.Create(graph, chimeClip, false)
        chimePlayable.startDelay = 0.5
        local output = Audio.AudioPlayableOutput.Create(graph, "Sample Chime Output", speaker)
        output:SetSourcePlayable(chimePlayable)
        graph:Play()
        log("Main: playable graph playing", graph:IsValid(), output:GetTarget() ~= nil)
    end
end

-- A clip made by script: a short 880 Hz blip whose samples the script writes with SetData.
local AudioClip = QuarnEngine.AudioClip
if AudioClip ~= nil and AudioClip.Create ~= nil then
    local frames = 2205
    local blip = AudioClip.Create("Script Blip", frames, 1, 22050, false)
    if blip ~= nil then
        local values = {}
        for i = 1, frames do
            values[i] = 0.25 * math.sin(2 * math.pi * 880 * (i - 1) / 22050)
        end
        log("Main: script clip", blip.samples, "samples written", blip:SetData(values, 0))
    end
end

-- The scene's 3D text label: its TextMesh takes a new text (the mesh is generated again).
local TextMesh = QuarnEngine.TextMesh
local labelObject = GameObject ~= nil and GameObject.Find("Sample Label") or nil
if TextMesh ~= nil and labelObject ~= nil then
    local label = labelObject:GetComponent(vlua.typeof(TextMesh))
    if label ~= nil then
        label.text = "Velmora <color=#FFD040>sample</color>"
        log("Main: label text", label.text, "anchor", label.anchor)
    end
else
    log("Main: the scene has no text label")
end

-- The scene's render settings and lights.
local RenderSettings = QuarnEngine.RenderSettings
log("Main: fog from", RenderSettings.fogStartDistance, "to", RenderSettings.fogEndDistance,
    "halo strength", RenderSettings.haloStrength)
-- The flat ambient colour is the sky colour under another name: writing it back keeps the look.
local sky = RenderSettings.ambientSkyColor
RenderSettings.ambientLight = sky
local ambient = RenderSettings.ambientLight
log("Main: ambient light is the sky colour",
    tostring(ambient.r == sky.r and ambient.g == sky.g and ambient.b == sky.b and ambient.a == sky.a))
local Light = QuarnEngine.Light
local suns = Light.GetLights(QuarnEngine.LightType.Directional, 0)
local lamps = Light.GetLights(QuarnEngine.LightType.Point, 0)
if suns.Length == 1 and lamps.Length == 1 then
    log("Main: lights", suns[0].gameObject.name, lamps[0].gameObject.name, "range", lamps[0].range)
else
    logWarning("Main: expected one directional and one point light")
end

-- The screen, the touches and the graphics device as scripts see them at start-up.
log("Main: screen width", QuarnEngine.Screen.width)
log("Main: touch count", QuarnEngine.Input.touchCount)
log("Main: graphics device", QuarnEngine.SystemInfo.graphicsDeviceName)

-- A small mesh made by the script: a quad of two triangles with uvs and colours, its bounds
-- and the normals the mesh computes.
local Mesh = QuarnEngine.Mesh
if Mesh ~= nil then
    local quad = Mesh()
    quad.vertices = {Vector3.New(0, 0, 0), Vector3.New(2, 0, 0), Vector3.New(2, 1, 0), Vector3.New(0, 1, 0)}
    quad.uv = {Vector2.New(0, 0), Vector2.New(1, 0), Vector2.New(1, 1), Vector2.New(0, 1)}
    quad.colors32 = {QuarnEngine.Color32(255, 255, 255, 255), QuarnEngine.Color32(255, 0, 0, 255),
                     QuarnEngine.Color32(0, 255, 0, 255), QuarnEngine.Color32(0, 0, 255, 255)}
    quad.triangles = {0, 2, 1, 0, 3, 2}
    quad:RecalculateNormals()
    local bounds = quad.bounds
    local normal = quad.normals[0]
    log("Main: mesh", quad.vertexCount, "vertices", quad.triangles.Length / 3, "triangles, bounds centre",
        bounds.center.x, bounds.center.y, bounds.center.z, "extents", bounds.extents.x, bounds.extents.y,
        bounds.extents.z, "normal z", normal.z)
else
    logWarning("Main: no Mesh class")
end

-- The falling cube ("Cube", a rigid body over the static "Ground"): each frame a ray goes down
-- from its centre; once the body rests the distance to the ground under it is logged once.
-- Found before the script makes its own primitive cube, which bears the same name.
local Physics = QuarnEngine.Physics
local fallingCube = (GameObject ~= nil and Physics ~= nil) and GameObject.Find("Cube") or nil
local fallingBody = fallingCube ~= nil and fallingCube:GetComponent(vlua.typeof(QuarnEngine.Rigidbody)) or nil
local fallingCubeRested = false
local fallingCubeStill = 0
local function WatchFallingCube()
    local ok, hit = Physics.Raycast(fallingCube.transform.position, Vector3.New(0, -1, 0), nil, 10)
    -- At rest: asleep, or still for ten frames in a row (a bounce stops for a moment too).
    local v = fallingBody.velocity
    fallingCubeStill = (v.x * v.x + v.y * v.y + v.z * v.z < 1e-4) and fallingCubeStill + 1 or 0
    if ok and (fallingBody:IsSleeping() or fallingCubeStill >= 10) then
        fallingCubeRested = true
        log("Main: cube rests", string.format("%.2f", hit.distance), "above", hit.collider.name)
    end
end

-- A cube made by the script (GameObject.CreatePrimitive: mesh filter with the built-in cube,
-- box collider, mesh renderer) wearing a 4 x 4 checker texture the script colours, point
-- sampled, on an unlit material of its own; left of the display cube, turning every frame.
local primitiveCube = nil
local Texture2D = QuarnEngine.Texture2D
local unlitTexture = QuarnEngine.Shader ~= nil and QuarnEngine.Shader.Find("Sample/Unlit Texture") or nil
if GameObject ~= nil and Texture2D ~= nil and GameObject.CreatePrimitive ~= nil then
    primitiveCube = GameObject.CreatePrimitive(3)
end
if primitiveCube ~= nil then
    primitiveCube.transform.position = Vector3.New(-2.2, 1.1, -5.5)
    local checker = Texture2D(4, 4)
    local light, dark = QuarnEngine.Color32(240, 200, 40, 255), QuarnEngine.Color32(40, 90, 220, 255)
    local pixels = {}
    for y = 0, 3 do
        for x = 0, 3 do
            pixels[#pixels + 1] = ((x + y) % 2 == 0) and light or dark
        end
    end
    checker:SetPixels32(pixels)
    checker.filterMode = 0
    checker:Apply()
    local renderer = primitiveCube:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer))
    if renderer ~= nil and unlitTexture ~= nil then
        local material = QuarnEngine.Material(unlitTexture)
        material:SetTexture("_MainTex", checker)
        renderer.material = material
    end
    -- The renderer's sorting order kept in 16 bits, its lightmap slot (none: -1) and static
    -- batch membership, with the batching and property block classes' Lua lists.
    if renderer ~= nil then
        renderer.sortingOrder = 3
        log("Main: cube renderer sorting", renderer.sortingOrder, "lightmap", renderer.lightmapIndex, "batched",
            renderer.isPartOfStaticBatch, "lists", QuarnEngine.StaticBatchingUtility ~= nil,
            QuarnEngine.MaterialPropertyBlock ~= nil)
    end
    log("Main: primitive", primitiveCube.name, "checker", checker.width, "x", checker.height, "format",
        checker.format, "first pixel", checker:GetPixels32(0)[0].r)
    -- One texel read back as a Color (the dark one), the texel size, and the helper classes'
    -- Lua lists.
    log("Main: checker pixel", math.floor(checker:GetPixel(1, 0).b * 255 + 0.5), "texel size", checker.texelSize.x,
        "helpers", QuarnEngine.RenderBufferHelper ~= nil, QuarnEngine.StaticBatchingHelper ~= nil,
        QuarnEngine.CombineInstanceHelper ~= nil)
else
    logWarning("Main: no primitive cube")
end

-- Static props: two small cubes sharing the primitive's material, the second a child of the
-- first, combined into one mesh at start-up (each renderer then draws its range of it).
if primitiveCube ~= nil and GameObject.CreatePrimitive ~= nil and QuarnEngine.StaticBatchingUtility ~= nil then
    local sharedMaterial = primitiveCube:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer)).sharedMaterial
    local props = {}
    for i = 1, 2 do
        local prop = GameObject.CreatePrimitive(3)
        prop.name = "Static Prop " .. i
        local propRenderer = prop:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer))
        propRenderer.sharedMaterial = sharedMaterial
        props[i] = prop
    end
    props[1].transform.position = Vector3.New(-2.5, 0.2, -5.5)
    props[1].transform.localScale = Vector3.New(0.3, 0.3, 0.3)
    props[2].transform:SetParent(props[1].transform, false)
    props[2].transform.localPosition = Vector3.New(2, 0, 0)
    props[2].transform.localScale = Vector3.New(1, 1, 1)
    QuarnEngine.StaticBatchingUtility.Combine(props[1])
    local batched = function(prop)
        return tostring(prop:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer)).isPartOfStaticBatch)
    end
    log("Main: static props combined", batched(props[1]), batched(props[2]))
end

-- The scene's particle effect ("Sample Sparks", looping, played on awake): paused, played
-- again, stopped and restarted as the frames pass.
local ParticleSystem = QuarnEngine.ParticleSystem
local sparks = nil
local sparksObject = GameObject ~= nil and GameObject.Find("Sample Sparks") or nil
if ParticleSystem ~= nil and sparksObject ~= nil then
    sparks = sparksObject:GetComponent(vlua.typeof(ParticleSystem))
end
if sparks ~= nil then
    log("Main: sparks playing", sparks.isPlaying, "emitting", sparks.isEmitting, "duration", sparks.duration,
        "max particles", sparks.maxParticles)
else
    log("Main: the scene has no particle system")
end

local function StepSparks()
    local step = frames % 360
    if step == 120 then
        sparks:Pause(true)
        log("Main: sparks paused", sparks.isPaused, "at", sparks.time)
    elseif step == 180 then
        sparks:Play(true)
        log("Main: sparks playing again", sparks.isPlaying)
    elseif step == 270 then
        sparks:Stop(true, QuarnEngine.ParticleSystemStopBehavior.StopEmitting)
        log("Main: sparks stopped emitting", not sparks.isEmitting, "alive", sparks:IsAlive(true), "particles",
            sparks.particleCount)
    elseif step == 0 then
        sparks:Play(true)
    end
end

-- The overlay canvas's coloured panels: one mesh of three quads with vertex colours in the
-- canvas's space (its origin is the screen's centre), drawn by the canvas's own renderer with
-- the default UI material. PlaceCanvasPanels() places them again for the window of the moment.
local CanvasRenderer = QuarnEngine.CanvasRenderer
local canvasObject = GameObject ~= nil and GameObject.Find("Canvas") or nil
local PlaceCanvasPanels = function() end
if CanvasRenderer ~= nil and Mesh ~= nil and canvasObject ~= nil then
    local renderer = canvasObject:GetComponent(vlua.typeof(CanvasRenderer))
    local canvas = canvasObject:GetComponent(vlua.typeof(QuarnEngine.Canvas))
    local colours = {QuarnEngine.Color32(230, 60, 60, 255), QuarnEngine.Color32(60, 200, 90, 255),
                     QuarnEngine.Color32(70, 110, 230, 255)}
    local placed = {width = nil, fit = nil}
    PlaceCanvasPanels = function()
        -- The canvas's scaler has set its scale by the time the script runs: canvas units are
        -- screen pixels divided by it.
        local scale = canvas ~= nil and canvas.scaleFactor or 1
        if scale == nil or scale <= 0 then
            scale = 1
        end
        local width, height = QuarnEngine.Screen.width / scale, QuarnEngine.Screen.height / scale
        -- A window narrower than the default's shape shows the default window's page scaled by
        -- the main camera's fit about the window's middle (SampleScreens.fitScale): the panels
        -- keep their place in it.
        local screens = package.loaded["SampleScreens"]
        local fit = type(screens) == "table" and screens.fitScale or 1
        -- In a portrait window the UI page takes a layout of its own (SamplePageFit.Portrait):
        -- the quads go to its spot for them, at its scale.
        local pageFit = package.loaded["SamplePageFit"]
        local spotX, spotY, spotScale = nil, nil, nil
        if type(pageFit) == "table" then
            spotX, spotY, spotScale = pageFit.PortraitSpot("UI", "Canvas Panels")
        end
        local spot = spotX ~= nil and string.format("%.2f %.2f %.4f", spotX, spotY, spotScale) or ""
        if placed.width ~= nil and math.abs(placed.width - width) < 0.5 and math.abs(placed.fit - fit) < 1e-4 and
            placed.spot == spot then
            return
        end
        placed.width, placed.fit, placed.spot = width, fit, spot
        -- Three small quads at the bottom-right corner (the UI screen's; culled on the others).
        local unit = spotScale or fit
        local left, bottom = (width / fit / 2 - 8 - 86) * fit, (-height / 2 + 10) * fit
        if spotX ~= nil then
            -- The spot is the quads' top-left corner from the canvas's top-left.
            left, bottom = spotX - width / 2, height / 2 - spotY - 20 * unit
        end
        local vertices, uvs, colors, triangles = {}, {}, {}, {}
        for i = 1, #colours do
            local x = left + (i - 1) * 30 * unit
            local base = #vertices
            vertices[base + 1] = Vector3.New(x, bottom, 0)
            vertices[base + 2] = Vector3.New(x + 26 * unit, bottom, 0)
            vertices[base + 3] = Vector3.New(x + 26 * unit, bottom + 20 * unit, 0)
            vertices[base + 4] = Vector3.New(x, bottom + 20 * unit, 0)
            for k = 1, 4 do
                colors[base + k] = colours[i]
            end
            uvs[base + 1], uvs[base + 2] = Vector2.New(0, 0), Vector2.New(1, 0)
            uvs[base + 3], uvs[base + 4] = Vector2.New(1, 1), Vector2.New(0, 1)
            local t = #triangles
            triangles[t + 1], triangles[t + 2], triangles[t + 3] = base, base + 1, base + 2
            triangles[t + 4], triangles[t + 5], triangles[t + 6] = base + 2, base + 3, base
        end
        local panels = Mesh()
        panels.vertices = vertices
        panels.uv = uvs
        panels.colors32 = colors
        panels.triangles = triangles
        if renderer ~= nil then
            renderer:SetMesh(panels)
            renderer.materialCount = 1
            renderer:SetMaterial(QuarnEngine.Canvas.GetDefaultCanvasMaterial(), 0)
        end
        return renderer ~= nil
    end
    if PlaceCanvasPanels() then
        log("Main: canvas panels", #colours)
    end
else
    logWarning("Main: no canvas to draw panels on")
end

-- The UI panel at the canvas's top-right: the bar's image is filled horizontally; the script
-- animates its fill fraction, and scrolls the rect-masked area's content up and down.
local UI = QuarnEngine.UI
local barObject = GameObject ~= nil and GameObject.Find("UI Fill Bar") or nil
local fillBar = nil
if UI ~= nil and UI.Image ~= nil and barObject ~= nil then
    fillBar = barObject:GetComponent(vlua.typeof(UI.Image))
end
log("Main: fill bar found", fillBar ~= nil)
local scrollObject = GameObject ~= nil and GameObject.Find("UI Scroll Content") or nil
local scrollContent = scrollObject ~= nil and scrollObject.transform or nil
local scrollStart = scrollContent ~= nil and scrollContent.localPosition or nil

-- The controls below the panel: the button counts its clicks, the toggle shows its state in its
-- colour, the slider sets the bar's fill; the scroll area scrolls by drag and wheel (then the
-- script leaves its content alone).
-- The Lua-driven sample screen (SampleScreen.lua): its title, its button and the panel each click
-- toggles, all through the screen's variable, name and event tables.
local SampleScreen = require("SampleScreen")
-- The showcase's screens and tab bar (SampleScreens.lua; the screens are listed at the end).
local SampleScreens = require("SampleScreens")
-- The walker cube on the ground, moved by the game's ground mover.
local SampleWorld = require("SampleWorld")
-- A player without the 3D physics calls has no ground to walk on: the walker stays.
if not pcall(SampleWorld.Start) then
    logWarning("Main: the walker cannot reach the ground")
end
-- The cutscene played by a click on its switch.
local SampleCutscene = require("SampleCutscene")
local cutsceneOk, cutsceneError = pcall(SampleCutscene.Start)
if not cutsceneOk then
    logWarning("Main: the cutscene did not start", cutsceneError)
end
-- The world look: fog, sky, distance culling and the quality asset (SampleLook.lua).
local SampleLook = require("SampleLook")
local lookOk, lookError = pcall(SampleLook.Start)
if not lookOk then
    logWarning("Main: the world look did not start", lookError)
end
-- The framework's grid list, page view, translated title and accordion (SampleLists.lua).
local SampleLists = require("SampleLists")
local listsOk, listsStarted = pcall(SampleLists.Start)
if not listsOk then
    logWarning("SampleLists: " .. tostring(listsStarted))
end
-- The timed effect: an effect control over particles and an Animator's timeline event.
local SampleTimedEffect = require("SampleTimedEffect")
local timedOk, timedError = pcall(SampleTimedEffect.Start)
if not timedOk then
    logWarning("SampleTimedEffect: " .. tostring(timedError))
end
-- The navigation walkers and their obstacle (SampleNavigation.lua).
local SampleNavigation = require("SampleNavigation")
pcall(SampleNavigation.Start)
-- The ball rolling down the terrain's slope (SampleTerrainBall.lua).
local SampleTerrainBall = require("SampleTerrainBall")
pcall(SampleTerrainBall.Start)
-- The diagnostics bench: its component and the development console (SampleDiagnostics.lua).
local SampleDiagnostics = require("SampleDiagnostics")
local diagnosticsOk, diagnosticsError = pcall(SampleDiagnostics.Start)
if not diagnosticsOk then
    logWarning("SampleDiagnostics: " .. tostring(diagnosticsError))
end
-- Game Center over the kit stand-in: sign-in, friends, reports and the leaderboard (SampleGameCenter.lua).
do
    local gameCenterOk, gameCenterError = pcall(require("SampleGameCenter").Start)
    if not gameCenterOk then
        logWarning("SampleGameCenter: " .. tostring(gameCenterError))
    end
end
local screenObject = GameObject ~= nil and GameObject.Find("Sample Screen") or nil
local sampleScreen = nil
if screenObject ~= nil and VelmoraRuntime ~= nil and VelmoraRuntime.UIVariableTable ~= nil then
    sampleScreen = SampleScreen.Start(screenObject)
    log("Main: sample screen started", tostring(sampleScreen ~= nil))
else
    logWarning("Main: the sample screen is missing")
end

local function FindControl(name, class)
    local holder = GameObject ~= nil and GameObject.Find(name) or nil
    if UI == nil or class == nil or holder == nil then
        return nil
    end
    return holder:GetComponent(vlua.typeof(class))
end
local button = FindControl("UI Button", UI ~= nil and UI.Button or nil)
local toggle = FindControl("UI Toggle", UI ~= nil and UI.Toggle or nil)
local slider = FindControl("UI Slider", UI ~= nil and UI.Slider or nil)
local scrollView = FindControl("UI Scroll Area", UI ~= nil and UI.ScrollRect or nil)
local buttonClicks = 0
local sliderValue = nil
if button ~= nil then
    button:AddClickListener(function()
        buttonClicks = buttonClicks + 1
        log("Main: button clicked", buttonClicks)
    end)
end
if toggle ~= nil then
    local toggleImage = toggle.targetGraphic
    toggle:AddValueListener(function(isOn)
        if toggleImage ~= nil then
            toggleImage.color = isOn and Color.New(0.3, 0.8, 0.4, 1) or Color.New(0.47, 0.47, 0.47, 1)
        end
        log("Main: toggle", isOn)
    end)
end
if slider ~= nil then
    slider:AddValueListener(function(value)
        sliderValue = value
    end)
end
-- The handle and the content as the controls' references (set here: the scene's own objects).
if slider ~= nil and slider.handleRect == nil then
    local handle = GameObject.Find("UI Slider Handle")
    if handle ~= nil then
        slider.handleRect = handle.transform
    end
end
if scrollView ~= nil then
    if scrollView.content == nil and scrollContent ~= nil then
        scrollView.content = scrollContent
    end
    scrollContent = nil
end
log("Main: controls found", button ~= nil, toggle ~= nil, slider ~= nil, scrollView ~= nil)

local function StepPanel()
    if fillBar ~= nil then
        fillBar.fillFraction = sliderValue or (0.5 + 0.5 * math.sin(frames * 0.05))
    end
    if scrollContent ~= nil then
        -- Up to 100 pixels up and back again over 480 frames.
        local t = (frames % 480) / 480
        local offset = 100 * (t < 0.5 and t * 2 or (1 - t) * 2)
        scrollContent.localPosition = Vector3.New(scrollStart.x, scrollStart.y + offset, scrollStart.z)
    end
end

-- Shaders and materials from the script: a material of its own on "Standard" with a colour
-- set and read back, a global keyword switched on and off again, and a variant collection of
-- that shader's base pass warmed up (the sample's written collection is warmed at start-up).
local Shader = QuarnEngine.Shader
local Material = QuarnEngine.Material
local ShaderVariantCollection = QuarnEngine.ShaderVariantCollection
local standard = Shader ~= nil and Shader.Find("Standard") or nil
if standard ~= nil and Material ~= nil and ShaderVariantCollection ~= nil then
    local tinted = Material(standard)
    tinted:SetColor("_Color", Color.New(0.25, 0.5, 0.75, 1))
    local colour = tinted:GetColor("_Color")
    Shader.EnableKeyword("SAMPLE_SCRIPT_KEYWORD")
    local enabled = Shader.IsKeywordEnabled("SAMPLE_SCRIPT_KEYWORD")
    Shader.DisableKeyword("SAMPLE_SCRIPT_KEYWORD")
    local warmup = ShaderVariantCollection()
    -- Pass type 4: the lit shader's forward base pass.
    warmup:Add(standard, 4, {})
    warmup:WarmUp()
    log("Main: material colour", colour.r, colour.g, colour.b, "keyword", enabled, "collection",
        warmup.variantCount, "warmed up", warmup.isWarmedUp)
else
    log("Main: no shader classes")
end

-- The pictures above the display cube: the PNG and the JPEG of the streaming assets folder
-- decoded into their quads' textures (a file that does not decode gives the error picture).
local ImageConversion = QuarnEngine.ImageConversion
local MeshRenderer = QuarnEngine.MeshRenderer
-- A title and an input field built by the UI's control factory at the canvas's top-left; the
-- field's length is logged whenever it changes (typed through the device keyboard), its value
-- once the edit ends (Return).
local inputField = nil
local lastFieldValue = nil
local function BuildEntryControls()
    local Factory = UI ~= nil and UI.DefaultControlFactory or nil
    if Factory == nil or UI.Text == nil or UI.InputField == nil or canvasObject == nil then
        return
    end
    local RectTransform = QuarnEngine.RectTransform
    local function Place(object, x, y)
        object.transform:SetParent(canvasObject.transform, false)
        local rect = object:GetComponent(vlua.typeof(RectTransform))
        rect.anchorMin = Vector2.New(0, 1)
        rect.anchorMax = Vector2.New(0, 1)
        rect.pivot = Vector2.New(0, 1)
        rect.anchoredPosition = Vector2.New(x, y)
    end
    local title = Factory.BuildText()
    Place(title, 10, -10)
    local titleText = title:GetComponent(vlua.typeof(UI.Text))
    titleText.text = "Velmora sample"
    titleText.fontSize = 20
    local field = Factory.BuildInputField()
    Place(field, 10, -40)
    inputField = field:GetComponent(vlua.typeof(UI.InputField))
    local label = inputField.textComponent
    if label ~= nil and titleText.font ~= nil then
        label.font = titleText.font
    end
    lastFieldValue = inputField.text
    log("Main: input field built", inputField ~= nil)
end
local built, buildError = pcall(BuildEntryControls)
if not built then
    logWarning("Main: entry controls not built", tostring(buildError))
end
-- The field's length at a change (its whole text at every keystroke would grow the log with the
-- square of the text), and its value once when the edit ends.
local fieldFocused = false
local function WatchInputField()
    local value = inputField.text
    if value ~= lastFieldValue then
        lastFieldValue = value
        local _, characters = value:gsub("[^\128-\191]", "")
        log("Main: input field length", characters)
    end
    -- The edit ends on Return (or a tap elsewhere): the field lets its focus go.
    local focused = inputField.isFocused
    if fieldFocused and not focused then
        log("Main: input field value", value)
    end
    fieldFocused = focused
end

local function LoadPicture(objectName, fileName)
    local holder = GameObject ~= nil and GameObject.Find(objectName) or nil
    local renderer = holder ~= nil and MeshRenderer ~= nil and holder:GetComponent(vlua.typeof(MeshRenderer)) or nil
    local material = renderer ~= nil and renderer.sharedMaterial or nil
    local texture = material ~= nil and material:GetTexture("_MainTex") or nil
    if texture == nil or ImageConversion == nil then
        return nil
    end
    local file = io.open(QuarnEngine.Application.streamingAssetsPath .. "/" .. fileName, "rb")
    if file == nil then
        logWarning("Main: no picture file", fileName)
        return false
    end
    local bytes = file:read("*a")
    file:close()
    return ImageConversion.LoadImage(texture, bytes, false)
end
log("Main: pictures loaded", LoadPicture("Sample Picture", "sample_picture.png"),
    LoadPicture("Sample Photo", "sample_photo.jpg"))
-- The video screen between the pictures plays the bars clip by itself (its player has no script surface).
log("Main: video screen", GameObject ~= nil and GameObject.Find("Video Screen") ~= nil)
-- The video panel's render texture read back as the clip plays (SampleVideo.lua).
local SampleVideo = require("SampleVideo")
pcall(SampleVideo.Start)
-- The movie screen and the full-screen movie through the platform player (SampleMovie.lua).
local SampleMovie = require("SampleMovie")

-- Key P asks for a screenshot: a PNG under the documents folder, written after the frame.
local Input = QuarnEngine.Input
local screenshots = 0
local function CheckScreenshotKey()
    if Input ~= nil and QuarnEngine.ScreenCapture ~= nil and Input.GetKeyDown("p") then
        screenshots = screenshots + 1
        local name = "sample_screenshot_" .. screenshots .. ".png"
        QuarnEngine.ScreenCapture.CaptureScreenshot(name, 0)
        log("Main: screenshot requested", name)
    end
end

-- At start-up the sample takes one screenshot of itself through the game's script utilities:
-- requested at frame 30, stored under the persistent data folder by the engine's writer thread,
-- and the callback logs it once the file is there.
local ScriptUtility = Velmora ~= nil and Velmora.Game ~= nil and Velmora.Game.ScriptUtility or nil
local function CheckStartupScreenshot()
    if ScriptUtility == nil or frames ~= 30 then
        return
    end
    ScriptUtility.TakeScreenshot("sample_startup.png", function(stored, name)
        log("Main: start-up screenshot stored", stored, name)
    end, 1)
    log("Main: start-up screenshot requested")
end

-- Key R switches the main camera's rendering path: forward, deferred shading (the G-buffer, the
-- lights as quads and volumes, the sky's reflections), legacy deferred lighting, and back; the
-- camera reports the path it really takes (forward where the device offers no other).
local renderingPaths = {1, 3, 2}
local renderingPathIndex = 1
local function CheckRenderingPathKey()
    if Input ~= nil and Input.GetKeyDown ~= nil and mainCamera ~= nil and Input.GetKeyDown("r") then
        renderingPathIndex = renderingPathIndex % #renderingPaths + 1
        mainCamera.renderingPath = renderingPaths[renderingPathIndex]
        log("Main: rendering path", mainCamera.renderingPath, "actual", mainCamera.actualRenderingPath)
    end
end

-- The LOD pillar travels along the view, from near the camera to far away and back: near it
-- draws its sphere, farther its cube, and beyond its last level nothing.
local pillarObject = GameObject ~= nil and GameObject.Find("LOD Pillar") or nil
local pillar = pillarObject ~= nil and pillarObject.transform or nil
local function MovePillar()
    local t = (frames % 600) / 600
    local distance = 3 + 19 * (t < 0.5 and t * 2 or (1 - t) * 2)
    pillar.position = Vector3.New(0.25 * distance, 1 - 0.08 * distance, -10 + distance)
end

-- The script's quad drawn every frame without a component (a draw for the current frame only),
-- with its own tinted material.
local Graphics = QuarnEngine.Graphics
local quadMaterial = nil
if standard ~= nil and Material ~= nil then
    quadMaterial = Material(standard)
    quadMaterial:SetColor("_Color", Color.New(0.9, 0.5, 0.2, 1))
end
local scriptQuad = nil
if Mesh ~= nil then
    scriptQuad = Mesh()
    scriptQuad.vertices = {Vector3.New(0, 0, 0), Vector3.New(1.2, 0, 0), Vector3.New(1.2, 0.6, 0), Vector3.New(0, 0.6, 0)}
    scriptQuad.triangles = {0, 2, 1, 0, 3, 2}
    scriptQuad:RecalculateNormals()
end
local function DrawScriptQuad()
    Graphics.DrawMesh(scriptQuad, Vector3.New(-3.2, -0.3, -4), Quaternion.New(0, 0, 0, 1), quadMaterial, 0)
end
log("Main: LOD pillar", pillar ~= nil, "script quad", scriptQuad ~= nil and quadMaterial ~= nil)
local LODGroup = QuarnEngine.LODGroup
local pillarGroup = pillarObject ~= nil and LODGroup ~= nil and pillarObject:GetComponent(vlua.typeof(LODGroup)) or nil
if pillarGroup ~= nil then
    log("Main: LOD group levels", pillarGroup.lodCount, "size", string.format("%.1f", pillarGroup.size), "fade mode", pillarGroup.fadeMode)
    -- Each level's switch height and renderers, as the group holds them.
    local heights = {}
    for i = 0, pillarGroup.lodCount - 1 do
        local renderers = pillarGroup:GetLODRenderers(i)
        heights[#heights + 1] = string.format("%.2f:%d", pillarGroup:GetLODScreenRelativeTransitionHeight(i), renderers.Length)
    end
    log("Main: LOD heights", table.concat(heights, " "))
end

-- The falling 2D box ("Body2D"): each frame a ray goes down from just below it until it rests on
-- the ground; the collider it rests on is named once.
local Physics2D = QuarnEngine.Physics2D
local body2D = (GameObject ~= nil and Physics2D ~= nil) and GameObject.Find("Body2D") or nil
local body2DLanded = false

-- Where the box lands, "Sample Landing Burst" bursts 30 particles upward (emit parameters give
-- the place and lifetime, the cone shape the spread); they fall back and bounce on the 2D ground
-- (the system's world collision against the 2D physics). The script reads the main module's
-- start lifetime through its view, and counts the particles still bouncing 20 frames later.
local landingObject = GameObject ~= nil and GameObject.Find("Sample Landing Burst") or nil
local landing = (landingObject ~= nil and ParticleSystem ~= nil)
    and landingObject:GetComponent(vlua.typeof(ParticleSystem)) or nil
local landingFrame = nil
local function BurstWhereLanded(x, y)
    if landing == nil or QuarnEngine.Particles == nil then
        return
    end
    local main = landing.main
    local params = QuarnEngine.Particles.EmitParams.New()
    params.position = Vector3.New(x, y, 0)
    params.applyShapeToPosition = true
    params.startLifetime = main.startLifetime.constant
    landing:Emit(params, 30)
    landingFrame = frames
    log("Main: landing burst of", landing.particleCount, "lifetime", main.startLifetime.constant, "collision",
        landing.collision.enabled, "mode", landing.collision.mode, "bounce", landing.collision.bounce.constant)
end

local function WatchBody2D()
    local p = body2D.transform.position
    local hit = Physics2D.Raycast(Vector2.New(p.x, p.y - 0.52), Vector2.New(0, -1), 1)
    if hit.collider ~= nil and hit.distance < 0.1 then
        body2DLanded = true
        log("Main: Body2D landed on", hit.collider.name)
        BurstWhereLanded(p.x, p.y - 0.2)
    end
end

-- The skinned bar's tip bone swings a quarter turn each way about z, so the bar bends.
local skinnedTipObject = GameObject ~= nil and GameObject.Find("Skinned Bar Tip") or nil
local skinnedTip = skinnedTipObject ~= nil and skinnedTipObject.transform or nil
local function BendSkinnedBar()
    local half = 0.5 * (math.pi / 2) * math.sin(frames * 0.03)
    skinnedTip.localRotation = Quaternion.New(0, 0, math.sin(half), math.cos(half))
end
log("Main: skinned bar", skinnedTip ~= nil)


-- The strip renderers: the script draws "Sample Line" as a zig-zag through SetPositions and
-- moves "Sample Trail" round a circle, which leaves its trail behind it.
local LineRenderer = QuarnEngine.LineRenderer
local lineObject = GameObject ~= nil and GameObject.Find("Sample Line") or nil
local sampleLine = (lineObject ~= nil and LineRenderer ~= nil) and lineObject:GetComponent(vlua.typeof(LineRenderer)) or nil
if sampleLine ~= nil then
    local points = {}
    for i = 0, 4 do
        points[#points + 1] = Vector3.New(0.4 + 0.35 * i, (i % 2 == 0) and 0.55 or 0.85, -6.0)
    end
    sampleLine.positionCount = #points
    sampleLine:SetPositions(points)
    log("Main: sample line", sampleLine.positionCount, "points, width x100", math.floor(sampleLine.startWidth * 100 + 0.5),
        "last x x10", math.floor(sampleLine:GetPosition(4).x * 10 + 0.5))
end
local trailObject = GameObject ~= nil and GameObject.Find("Sample Trail") or nil
local trailTransform = trailObject ~= nil and trailObject.transform or nil
local function MoveTrail()
    local a = frames * 0.05
    trailTransform.position = Vector3.New(1.6 + 0.45 * math.cos(a), -0.9 + 0.3 * math.sin(a), -6.0)
end
log("Main: sample trail", trailTransform ~= nil)

-- "SampleLegacy" plays the legacy clip "SampleBob" by itself: its child "Bob" rises and falls.
-- The timeline below hides it over [2, 3) of each cycle and Find sees active objects only, so a
-- start slow enough to reach that (a sanitized build) looks again each frame until it is found.
local bobTransform, legacyObject, legacyAnimation = nil, nil, nil
local bobLow, bobHigh, bobReported = nil, nil, false
local function WatchBob()
    local y = bobTransform.localPosition.y
    bobLow = (bobLow == nil or y < bobLow) and y or bobLow
    bobHigh = (bobHigh == nil or y > bobHigh) and y or bobHigh
    if not bobReported and bobHigh - bobLow > 0.1 then
        bobReported = true
        log("Main: legacy bob moved", true)
    end
end
local legacyLookups = 0
local function FindLegacy()
    legacyLookups = legacyLookups + 1
    legacyObject = GameObject ~= nil and GameObject.Find("SampleLegacy") or nil
    if legacyObject == nil and SampleScreens ~= nil and SampleScreens.Found ~= nil then
        -- Hidden by its screen (not the one shown) after the screens found it.
        legacyObject = SampleScreens.Found("SampleLegacy")
    end
    if legacyObject == nil and legacyLookups < 600 then
        return false
    end
    local bob = legacyObject ~= nil and legacyObject.transform:Find("Bob") or nil
    bobTransform = bob
    if legacyObject ~= nil and QuarnEngine.Animation ~= nil then
        legacyAnimation = legacyObject:GetComponent(vlua.typeof(QuarnEngine.Animation))
    end
    log("Main: legacy animation holder", bobTransform ~= nil)
    log("Main: legacy animation component", legacyAnimation ~= nil)
    return true
end
local legacyLooked = FindLegacy()
-- Every 4 s (240 frames, the first after 1 s) its Animation component rewinds "SampleBob" and
-- cross-fades into it again.
local legacyFades = 0
local function RestartBob()
    legacyAnimation:Rewind("SampleBob")
    legacyAnimation:CrossFade("SampleBob", 0.3)
    legacyFades = legacyFades + 1
    if legacyFades == 1 then
        local state = legacyAnimation:GetState("SampleBob")
        log("Main: legacy cross-fade", legacyAnimation:GetStateCount(), state ~= nil and state.name or "none",
            legacyAnimation:IsPlaying("SampleBob"))
    end
end

-- "SampleDirector" loops the timeline "SampleTimeline" (3 s): its activation track shows
-- "SampleLegacy" over [0, 2) of each cycle, its animation track spins "SampleAnimated" over
-- [2, 3). Each change of the legacy object's active state is logged with the director's time.
local directorObject = GameObject ~= nil and GameObject.Find("SampleDirector") or nil
local sampleDirector = nil
local Playables = QuarnEngine.Playables
if directorObject ~= nil and Playables ~= nil and Playables.PlayableDirector ~= nil then
    sampleDirector = directorObject:GetComponent(vlua.typeof(Playables.PlayableDirector))
end
log("Main: sample director", sampleDirector ~= nil)
local legacyShown = nil
-- The first few changes only: the timeline loops every 3 s for as long as the screen shows.
local legacyChangesLogged = 0
local function WatchTimeline()
    local shown = legacyObject.activeSelf
    if shown ~= legacyShown then
        legacyShown = shown
        if legacyChangesLogged < 8 then
            legacyChangesLogged = legacyChangesLogged + 1
            log(string.format("Main: timeline shows legacy %s at %.4f", tostring(shown), sampleDirector.time))
        end
    end
end

-- The lens flare over the view (a little brighter than stored) and the halo beside it.
local LensFlare = QuarnEngine.LensFlare
local flareObject = GameObject ~= nil and GameObject.Find("Sample Flare Source") or nil
local lensFlare = nil
if LensFlare ~= nil and flareObject ~= nil then
    lensFlare = flareObject:GetComponent(vlua.typeof(LensFlare))
end
if lensFlare ~= nil then
    lensFlare.brightness = 1.2
    log("Main: lens flare brightness", string.format("%.1f", lensFlare.brightness), "flare", lensFlare.flare ~= nil)
else
    log("Main: the scene has no lens flare")
end
local haloObject = GameObject ~= nil and GameObject.Find("Sample Halo") or nil
log("Main: halo", haloObject ~= nil and QuarnEngine.Halo ~= nil and
    haloObject:GetComponent(vlua.typeof(QuarnEngine.Halo)) ~= nil)

-- The cube that the Animator of "SampleAnimated" bobs and spins through "SampleController":
-- its pose is logged every 10 frames for the first 60 frames after it was found.
local spinnerObject = GameObject ~= nil and GameObject.Find("Spinner") or nil
local spinner = spinnerObject ~= nil and spinnerObject.transform or nil
local spinnerLogs = 0
local nextSpinnerLog = 0.0
log("Main: animated spinner", spinner ~= nil)
-- Its Animator: "Speed" picks the spin tree's mix, "Toggle" (every 150 frames) starts a spin,
-- which goes back to "Idle" at its exit time.
local animatedObject = GameObject ~= nil and GameObject.Find("SampleAnimated") or nil
local sampleAnimator = nil
if animatedObject ~= nil and QuarnEngine.Animator ~= nil then
    sampleAnimator = animatedObject:GetComponent(vlua.typeof(QuarnEngine.Animator))
end
log("Main: sample animator", sampleAnimator ~= nil)
if sampleAnimator ~= nil then
    sampleAnimator:SetFloat("Speed", 1.0)
end
-- "Speed" follows the elapsed time (a slow swing between 0 and 2), "Toggle" is set every 3 s, and
-- each toggle logs the current state's name hash beside the hash of "Spin".
local nextToggle = 0.0
local spinHash = QuarnEngine.Animator ~= nil and QuarnEngine.Animator.StringToHash("Spin") or 0
local function DriveSampleAnimator()
    local now = QuarnEngine.Time ~= nil and QuarnEngine.Time.time or frames / 60
    sampleAnimator:SetFloat("Speed", 1.0 + math.sin(now * 0.5))
    if now >= nextToggle then
        nextToggle = now + 3.0
        sampleAnimator:SetTrigger("Toggle")
        local ok, info = pcall(function() return sampleAnimator:GetCurrentAnimatorStateInfo(0) end)
        -- The first few toggles only (one every 3 s).
        if ok and info ~= nil and nextToggle < 12.0 then
            log(string.format("Main: animator state %d spin %d", info.shortNameHash, spinHash))
        end
    end
end

-- Key "m": a playable graph mixes the controller's "SampleIdle" and "SampleSpin" half and half
-- into an animation output on the same Animator (the output then drives it instead of its
-- controller until the graph is destroyed).
local mixerGraph = nil
local function ClipOfController(animator, name)
    local controller = animator.runtimeAnimatorController
    local clips = controller ~= nil and controller.animationClips or nil
    if clips == nil then
        return nil
    end
    for i = 0, clips.Length - 1 do
        if clips[i] ~= nil and clips[i].name == name then
            return clips[i]
        end
    end
    return nil
end
local function PlayMixerGraph()
    local Anim = QuarnEngine.Animations
    local idle = ClipOfController(sampleAnimator, "SampleIdle")
    local spin = ClipOfController(sampleAnimator, "SampleSpin")
    if Anim == nil or Playables == nil or idle == nil or spin == nil then
        log("Main: animation mixer graph needs", idle ~= nil, spin ~= nil)
        return
    end
    if mixerGraph ~= nil then
        mixerGraph:Destroy()
    end
    mixerGraph = Playables.PlayableGraph.Create()
    local mixer = Anim.AnimationMixerPlayable.Create(mixerGraph, 2)
    mixer:ConnectInput(0, Anim.AnimationClipPlayable.Create(mixerGraph, idle), 0.5)
    mixer:ConnectInput(1, Anim.AnimationClipPlayable.Create(mixerGraph, spin), 0.5)
    local output = Anim.AnimationPlayableOutput.Create(mixerGraph, "Sample Mixer Output", sampleAnimator)
    output:SetSourcePlayable(mixer)
    mixerGraph:Play()
    log("Main: animation mixer graph playing", mixerGraph:IsValid(), output:GetTarget() ~= nil)
end

local function LogSpinner()
    local p = spinner.localPosition
    local q = spinner.localRotation
    log(string.format("Main: spinner %.4f %.4f %.4f %.4f %.4f", p.y, q.x, q.y, q.z, q.w))
    spinnerLogs = spinnerLogs + 1
end

-- The paged list at the canvas's bottom-left: the game's cell scroller with a list source whose
-- three functions are these (200 rows, 24 high, coloured by row), paged by four toggles of 50
-- rows; drag it, tap a page square, or let it turn a page every 180 frames.
local pagedList = nil
local pagedView = nil
local pagedSource = nil
local Game = Velmora ~= nil and Velmora.Game or nil
local pagedObject = GameObject ~= nil and GameObject.Find("Paged List") or nil
if Game ~= nil and Game.CellScroller ~= nil and pagedObject ~= nil then
    pagedList = pagedObject:GetComponent(vlua.typeof(Game.CellScroller))
    pagedView = pagedObject:GetComponent(vlua.typeof(Game.ScrollerPageView))
    pagedSource = pagedObject:GetComponent(vlua.typeof(Game.ListCellSource))
end
local pagedFills = 0
if pagedSource ~= nil and pagedList ~= nil then
    pagedSource.countFunction = function() return 200 end
    pagedSource.sizeFunction = function(row) return 24 end
    pagedSource.fillFunction = function(cell, row, index)
        pagedFills = pagedFills + 1
        local image = UI ~= nil and cell.gameObject:GetComponent(vlua.typeof(UI.Image)) or nil
        if image ~= nil then
            local shade = (row % 10) / 10
            image.color = Color.New(0.3 + 0.6 * shade, 0.5, 0.9 - 0.6 * shade, 1)
        end
    end
    pagedList:Reload(0)
end
log("Main: paged list", pagedList ~= nil, pagedList ~= nil and pagedList.CellCount or 0)
-- The joystick at the bottom-right: its presses and end offsets are logged.
local joystick = nil
local joystickObject = GameObject ~= nil and GameObject.Find("Joystick") or nil
if Game ~= nil and Game.UIJoystick ~= nil and joystickObject ~= nil then
    joystick = joystickObject:GetComponent(vlua.typeof(Game.UIJoystick))
end
if joystick ~= nil then
    joystick:AddPressedListener(function(pressed, finger) log("Main: joystick pressed", pressed, finger) end)
    joystick:AddEndListener(function(value) log(string.format("Main: joystick released at %.0f %.0f", value.x, value.y)) end)
end
log("Main: joystick", joystick ~= nil)
-- The slide panel at the top-right: its toggle opens the panel on the right edge.
local slidePanel = nil
local slideToggleObject = GameObject ~= nil and GameObject.Find("Slide Panel Toggle") or nil
if Game ~= nil and Game.ToggleSlidePanel ~= nil and slideToggleObject ~= nil then
    slidePanel = slideToggleObject:GetComponent(vlua.typeof(Game.ToggleSlidePanel))
end
log("Main: slide panel", slidePanel ~= nil, slidePanel ~= nil and slidePanel.duration or 0,
    slidePanel ~= nil and slidePanel:IsAnyOpen() or false)

-- The minimap at the top centre: a 64 x 64 map of the script's own (a green field crossed by a
-- blue river) shown through a 32-pixel window that wanders over it; a red marker icon is stamped
-- on the view's copy at the window's centre every few seconds.
local minimap = nil
local minimapObject = GameObject ~= nil and GameObject.Find("Minimap") or nil
if Game ~= nil and Game.MinimapView ~= nil and minimapObject ~= nil and Texture2D ~= nil then
    minimap = minimapObject:GetComponent(vlua.typeof(Game.MinimapView))
end
local minimapIcon = nil
if minimap ~= nil then
    local map = Texture2D(64, 64)
    local field, river = QuarnEngine.Color32(70, 140, 60, 255), QuarnEngine.Color32(50, 90, 200, 255)
    local pixels = {}
    for y = 0, 63 do
        for x = 0, 63 do
            pixels[#pixels + 1] = (math.abs(x - y) < 4) and river or field
        end
    end
    map:SetPixels32(pixels)
    map:Apply()
    minimap.mapTexture = map
    minimapIcon = Texture2D(4, 4)
    local red = {}
    for i = 1, 16 do
        red[i] = QuarnEngine.Color32(230, 40, 40, 255)
    end
    minimapIcon:SetPixels32(red)
    minimapIcon:Apply()
end
log("Main: minimap", minimap ~= nil, minimap ~= nil and minimap.size.x or 0)

local function StepMinimap()
    if minimap == nil then
        return
    end
    local t = frames / 240
    minimap.offset = Vector2.New(0.5 + 0.25 * math.cos(t), 0.5 + 0.25 * math.sin(t))
    if frames % 240 == 120 then
        minimap:DrawIcon(minimapIcon, minimap.offset.x, minimap.offset.y)
        log(string.format("Main: minimap icon at %.2f %.2f", minimap.offset.x, minimap.offset.y))
    end
end

local function StepPagedList()
    if frames % 180 == 90 and pagedView ~= nil then
        local page = (pagedView.currentPage + 1) % 4
        pagedView:JumpToPage(page)
        log("Main: paged list page", page, "first row", pagedList.FirstVisibleData, "fills", pagedFills)
    end
end

-- The connected services' remote settings: logged once when the first configuration brought
-- some (the "greeting" setting by name).
local remoteSettingsLogged = false
local function WatchRemoteSettings()
    local RemoteSettings = QuarnEngine.RemoteSettings
    if remoteSettingsLogged or RemoteSettings == nil or RemoteSettings.GetCount() == 0 then
        return
    end
    remoteSettingsLogged = true
    log("Main: remote settings", RemoteSettings.GetCount(), "greeting", RemoteSettings.GetString("greeting", "none"))
end

-- Once per frame: counts frames and logs every 60th. The world's steps run on every screen (its
-- objects keep running behind the other screens); each screen's own steps run while it is shown
-- (the screen table at the end).
function OnGameUpdate()
    frames = frames + 1
    if SampleScreens.showcaseClosed then
        -- The DebugWalk scene in its place: with "-sample-capture", one picture of it a second in
        -- and another two seconds later (a walk between them shows in the second).
        local loadedAt = SampleScreens.walkLoadedAt
        if loadedAt ~= nil and (frames == loadedAt + 30 or frames == loadedAt + 90) and
            SampleScreens.Argument("sample-capture") ~= nil and ScriptUtility ~= nil then
            local name = frames == loadedAt + 30 and "debugwalk.png" or "debugwalk_later.png"
            ScriptUtility.TakeScreenshot(name, function(stored)
                log("Main: DebugWalk captured", name, stored)
            end)
        end
        if SampleScreens.StepWalk ~= nil then
            SampleScreens.StepWalk()
        end
        -- K again: back to the showcase (the walk's button does the same).
        if loadedAt ~= nil and Input ~= nil and Input.GetKeyDown("k") and SampleScreens.LeaveDebugWalk ~= nil then
            SampleScreens.LeaveDebugWalk("key")
        end
        return
    end
    if not legacyLooked then
        -- On every screen: the smoke run stays on the first one.
        legacyLooked = FindLegacy()
    end
    pcall(WatchRemoteSettings)
    pcall(SampleWorld.Step)
    pcall(SampleLook.Update)
    pcall(SampleTerrainBall.Update)
    pcall(SampleDiagnostics.Update)
    if primitiveCube ~= nil then
        primitiveCube.transform:Rotate(0.4, 0.9, 0)
    end
    if body2D ~= nil and not body2DLanded then
        WatchBody2D()
    end
    if landingFrame ~= nil and frames == landingFrame + 20 then
        log("Main: landing burst still bouncing", landing.particleCount)
    end
    if fallingBody ~= nil and not fallingCubeRested and not pcall(WatchFallingCube) then
        -- A player without the 3D physics calls: nothing to watch.
        fallingBody = nil
    end
    CheckScreenshotKey()
    CheckStartupScreenshot()
    pcall(SampleMovie.Step, frames, SampleScreens.Argument)
    CheckRenderingPathKey()
    if pillar ~= nil then
        MovePillar()
    end
    if skinnedTip ~= nil then
        BendSkinnedBar()
    end
    if trailTransform ~= nil then
        MoveTrail()
    end
    if Graphics ~= nil and scriptQuad ~= nil and quadMaterial ~= nil then
        DrawScriptQuad()
    end
    if frames % 60 == 0 then
        log("Main: frame", frames)
    end
    -- "-sample-run-script FILE" (tests): the file run once, at frame 90 (or at the frame
    -- "-sample-run-script-frame N" names), inside this frame's call (a script that never returns,
    -- or one that records, while the client is ended). One the time limit interrupts ends this
    -- whole call (its pcall below catches it for nothing): the engine reports where it was.
    testScriptFrame = testScriptFrame or tonumber(SampleScreens.Argument("sample-run-script-frame") or "") or 90
    local testScript = frames == testScriptFrame and SampleScreens.Argument("sample-run-script") or nil
    if testScript then
        local path = testScript
        log("Main: running the test script", path)
        -- Read as a file of the machine (the script loader reads the sample's own scripts only);
        -- its chunk is named by the file's last part, as the interrupt's line names it.
        local file = io.open(path, "rb")
        local text = file ~= nil and file:read("*a") or nil
        if file ~= nil then
            file:close()
        end
        local chunk, loadError = nil, "cannot read " .. path
        if text ~= nil then
            chunk, loadError = loadstring(text, "@" .. path:match("[^/]*$"))
        end
        if chunk == nil then
            log("Main: the test script does not load:", loadError)
        else
            local ok, runError = pcall(chunk)
            log("Main: the test script ended", ok and "" or tostring(runError))
        end
    end
    if sparks ~= nil then
        StepSparks()
        -- The "e" key emits 10 sparks at once (the system plays to let them live out).
        if Input ~= nil and Input.GetKeyDown("e") then
            sparks:Emit(10)
            log("Main: sparks emitted 10, now", sparks.particleCount)
        end
    end
    SampleScreens.Update()
    -- The pages fitted to a narrow window after the screens have laid the bar out.
    require("SamplePageFit").Update(SampleScreens.barHeight)
    pcall(SampleVideo.Update)
end

-- Before the whole game restarts.
function OnGameRestart()
    log("Main: restart after", frames, "frames")
    frames = 0
end

function OnGamePause(paused)
    log("Main: pause", paused)
    pcall(SampleMovie.Paused, paused)
end

function OnGameFocus(focused)
    log("Main: focus", focused)
end

-- The development console's commands are echoed.
function OnConsoleCommand(command)
    if command == nil or command == "" then
        logError("Main: empty console command")
        return nil
    end
    log("Main: console", command)
    return command
end

-- A memory release request: collect what Lua holds.
function OnMemoryRelease(request)
    local before = collectgarbage("count")
    collectgarbage("collect")
    log("Main: memory release", request, before, collectgarbage("count"))
end

function GetFrameCount()
    return frames
end

-- The framework renderer's props: keyword bit 3 gets its name, and after the first frames the
-- two keyword props draw one shared variant of their material (not the material itself) while
-- each prop carries its culling box from the scene.
local VelmoraRenderer = VelmoraRuntime ~= nil and VelmoraRuntime.VelmoraRenderer or nil
if VelmoraRenderer ~= nil and GameObject ~= nil then
    VelmoraRenderer.SetKeywordName(3, "SAMPLE_PROP_TINT")
    local props = {}
    for _, name in ipairs({"Sample Keyword Prop A", "Sample Keyword Prop B", "Sample Culled Prop"}) do
        local go = GameObject.Find(name)
        props[#props + 1] = go ~= nil and go:GetComponent(vlua.typeof(VelmoraRenderer)) or nil
    end
    if #props == 3 then
        -- Bound to a prop: a scene change within the half second (K's debug walk) destroys the
        -- props, and the look is dropped with them instead of reading what is gone.
        VelmoraRuntime.Scheduler.DelayFor(props[1], function()
            if vlua.isnull(props[2]) or vlua.isnull(props[3]) then
                return
            end
            -- The culled prop has no keyword: it draws the origin material itself.
            local a, b = props[1].Renderer.sharedMaterial, props[2].Renderer.sharedMaterial
            local origin = props[3].Renderer.sharedMaterial
            log("Main: framework renderers", #props, "shared variant", tostring(a == b and a ~= origin),
                "culling boxes", props[1].CullBounds ~= nil and props[3].CullBounds ~= nil)
        end, 0.5)
    else
        logWarning("Main: the framework renderer props are missing")
    end
end

-- ---- The showcase's screens (SampleScreens.lua): one entry each, in tab order. ----
-- (In a function of their own: the main chunk is near Lua's limit of locals.)
local function AddSampleScreens()
    -- A player without the UI or the scene's canvas has no pages to show: no screens then.
    if UI == nil or UI.DefaultControlFactory == nil or GameObject == nil or canvasObject == nil then
        return
    end

    -- A label built by the control factory (the built-in font) and placed on a page by the screens.
    local function MakeLabel(text, size)
        local holder = UI.DefaultControlFactory.BuildText()
        local label = holder:GetComponent(vlua.typeof(UI.Text))
        label.text = text
        label.fontSize = size or 12
        label.supportRichText = true
        return holder, label
    end

    -- A flat bar: the factory's button image without its label or clicks.
    local function MakeBar(colour)
        local holder = UI.DefaultControlFactory.BuildButton()
        holder:GetComponent(vlua.typeof(UI.Button)).interactable = false
        holder.transform:GetChild(0).gameObject:SetActive(false)
        local image = holder:GetComponent(vlua.typeof(UI.Image))
        image.color = colour
        return holder, image
    end

    -- A caption over a 3D scene: light text on a dark translucent band across the page, room for
    -- three lines at size 11 (some 13 units a line). Answers the screen's two items.
    -- `top`: along the page's top edge, else along its bottom edge (whatever the tab bar's rows).
    -- `height`: the band's height along the top edge (one line's 18 for a caption over a scene
    -- whose pictures stand near the top), by default three lines'.
    local kCaptionHeight = 44
    -- On a narrow window a caption wraps at a least scale (SamplePageFit.lua).
    local SamplePageFit = require("SamplePageFit")
    local function Captioned(holder, label, band)
        SamplePageFit.Caption(holder, label, band)
        return holder, label
    end
    local function CaptionItems(name, text, top, height)
        local back = MakeBar(Color.New(0.02, 0.02, 0.03, 1))
        local holder, label = MakeLabel(text, 11)
        SamplePageFit.Caption(holder, label, back)
        label.color = Color.New(0.97, 0.97, 0.97, 1)
        if top then
            local band = height or kCaptionHeight
            return {name .. " Back", 0, 0, 1000, band, object = back},
                {name, 12, 2, 440, band - 4, object = holder}
        end
        local edge = 0
        local backRect = back:GetComponent(vlua.typeof(QuarnEngine.RectTransform))
        -- Wider than any page: the band spans it at every window size.
        backRect.anchorMin, backRect.anchorMax = Vector2.New(0, edge), Vector2.New(0, edge)
        backRect.pivot = Vector2.New(0, edge)
        backRect.sizeDelta = Vector2.New(1000, kCaptionHeight)
        -- Along the bottom, clear of the diagnostics read-outs in the lower corners. Made off the
        -- canvas and kept where it stands when moved onto its page: the band's and the text's
        -- offsets are window pixels from the window's bottom-left corner.
        backRect.anchoredPosition = Vector2.New(0, top and 0 or 8)
        local labelRect = holder:GetComponent(vlua.typeof(QuarnEngine.RectTransform))
        labelRect.anchorMin, labelRect.anchorMax = Vector2.New(0, edge), Vector2.New(0, edge)
        labelRect.pivot = Vector2.New(0, edge)
        labelRect.sizeDelta = Vector2.New(440, kCaptionHeight - 4)
        labelRect.anchoredPosition = Vector2.New(12, top and -2 or 10)
        return {name .. " Back", keep = true, object = back}, {name, keep = true, object = holder}
    end

    -- A one-line caption on a page without a 3D scene: dark text at size 9 in a box `w` units
    -- wide at (x, y). Its laid-out width is logged: it stays under the box's, one line.
    local function LineCaption(name, text, x, y, w)
        local holder, label = Captioned(MakeLabel(text, 9))
        label.color = Color.New(0.15, 0.17, 0.22, 1)
        local width = SampleScreens.LaidOutWidth(label)
        if width ~= nil then
            log(string.format("Main: %s %.0f wide in %d units", name, width, w))
        end
        return {name, x, y, w, 14, object = holder}
    end

    -- The way back from the DebugWalk scene (K again, or this button on the scene's own canvas):
    -- the game restarted on its first scene, the showcase made afresh by a new script.
    function SampleScreens.LeaveDebugWalk(how)
        if SampleScreens.walkLoadedAt == nil or GameBootstrap == nil then
            return
        end
        log("Main: back to the showcase from the DebugWalk scene (" .. how .. ")")
        SampleScreens.walkLoadedAt = nil
        GameBootstrap.Restart()
    end
    -- The walk itself: beside the game's bootstrap the scene's debug character controller
    -- removes itself (it is for the level run on its own), so the script walks the scene's
    -- "Walk Character" with its ground mover under the keys w, a, s and d (along the follow
    -- camera's axes: it looks down +z), a unit ahead at a time, the follow camera behind it.
    local walk = nil
    local kWalkSpeed = 5
    local function StartWalk()
        local Game = Velmora ~= nil and Velmora.Game or nil
        -- The scene's inactive walker, under its active holder (Find sees active objects only).
        local holder = GameObject.Find("Walk Showcase")
        local child = holder ~= nil and holder.transform:Find("Walk Character") or nil
        local object = child ~= nil and child.gameObject or nil
        if object == nil then
            logWarning("Main: the DebugWalk scene has no walker")
            return
        end
        object:SetActive(true)
        local mover = Game ~= nil and object:GetComponent(vlua.typeof(Game.GroundMover)) or nil
        local cameraObject = GameObject.Find("Main Camera")
        local follow = cameraObject ~= nil and Game ~= nil and cameraObject:GetComponent(vlua.typeof(Game.GameCamera)) or nil
        if mover == nil or follow == nil then
            logWarning("Main: the DebugWalk walker has no ground mover or the camera no follow camera")
            return
        end
        mover:SetOffset(0, 0.5, 0)
        follow.Target = object.transform
        follow:SelectIndex(0)
        follow:SnapToTarget()
        -- The follow camera's own field (its placement's) is the default window's; the fit adds
        -- to it, never reset by the camera's timer.
        local camera = cameraObject:GetComponent(vlua.typeof(QuarnEngine.Camera))
        follow.AutoResetFov = false
        walk = {object = object, mover = mover, moving = false, follow = follow,
                ownField = camera ~= nil and camera.fieldOfView or nil}
        log("Main: DebugWalk walker ready at", tostring(object.transform.position))
    end
    -- The walk's camera framed as the showcase's main camera is: a window narrower than 16:9
    -- widens its field until the default window's view fits the width (the scene has no bar).
    local function FitWalkCamera()
        local Screen = QuarnEngine.Screen
        if walk.ownField == nil or Screen.width <= 0 or Screen.height <= 0 then
            return
        end
        local aspect = Screen.width / Screen.height
        if walk.aspect ~= nil and math.abs(aspect - walk.aspect) < 1e-4 then
            return
        end
        walk.aspect = aspect
        local fov = SampleScreens.FittedField(walk.ownField, aspect, 0, 0)
        walk.follow.AdditionFov = fov - walk.ownField
        log(string.format("Main: DebugWalk camera's field of view %.1f for a %d x %d window", fov, Screen.width,
            Screen.height))
    end
    function SampleScreens.StepWalk()
        if walk ~= nil then
            FitWalkCamera()
        end
        if walk == nil or Input == nil or Input.GetKey == nil then
            return
        end
        local dx = (Input.GetKey("d") and 1 or 0) - (Input.GetKey("a") and 1 or 0)
        local dz = (Input.GetKey("w") and 1 or 0) - (Input.GetKey("s") and 1 or 0)
        if dx == 0 and dz == 0 then
            if walk.moving then
                walk.moving = false
                log("Main: DebugWalk walker at", tostring(walk.object.transform.position))
            end
            return
        end
        walk.moving = true
        local p = walk.object.transform.position
        walk.mover:MoveTo(p.x + dx, 0, p.z + dz, kWalkSpeed)
    end

    local function AddWalkBackButton()
        local walkCanvas = GameObject.Find("Canvas")
        if walkCanvas == nil then
            logWarning("Main: the DebugWalk scene has no canvas for its way back")
            return
        end
        local back = UI.DefaultControlFactory.BuildButton()
        back.name = "Walk Back Button"
        back.transform:SetParent(walkCanvas.transform, false)
        -- Wide enough for its label on one line (the label's width is logged).
        local kBackWidth = 200
        SampleScreens.Place(back, 8, 8, kBackWidth, 30)
        local label = back.transform:GetChild(0).gameObject:GetComponent(vlua.typeof(UI.Text))
        if label ~= nil then
            label.text = "Back to the showcase (K)"
            label.fontSize = 13
            local width = SampleScreens.LaidOutWidth(label)
            if width ~= nil then
                log(string.format("Main: walk back label %.0f wide in %d", width, kBackWidth))
            end
        end
        back:GetComponent(vlua.typeof(UI.Button)):AddClickListener(function()
            SampleScreens.LeaveDebugWalk("button")
        end)
        -- Where a pointer test taps (screen pixels from the bottom-left): the button's centre.
        local centre = back.transform:TransformPoint(Vector3.New(kBackWidth / 2, -15, 0))
        log(string.format("Main: walk back button at %.0f %.0f", centre.x, centre.y))
    end

    -- The debug character controller's "DebugWalk" scene (a level of its own, without the
    -- bootstrap) opened in place of the showcase: its scene comes with the character's bundle.
    local walkOpened = false
    local function OpenDebugWalk(how)
        if walkOpened or VelmoraRuntime == nil or VelmoraRuntime.AssetManager == nil then
            return
        end
        walkOpened = true
        log("Main: opening the DebugWalk scene (" .. how .. ")")
        -- The showcase's objects go with its scene: its steps stop here.
        SampleScreens.showcaseClosed = true
        SampleLists.Stop()
        VelmoraRuntime.AssetManager.LoadSceneWithCallback("debugcharacter", "DebugWalk", 0, function()
            log("Main: DebugWalk scene loaded")
            SampleScreens.walkLoadedAt = frames
            StartWalk()
            AddWalkBackButton()
        end)
    end
    local walkButton = UI.DefaultControlFactory.BuildButton()
    local walkLabel = walkButton.transform:GetChild(0).gameObject:GetComponent(vlua.typeof(UI.Text))
    if walkLabel ~= nil then
        walkLabel.text = "Debug walk (K)"
        walkLabel.fontSize = 11
    end
    walkButton:GetComponent(vlua.typeof(UI.Button)):AddClickListener(function() OpenDebugWalk("button") end)

    -- World: the 3D scene with its game camera; over it the tab bar, a one-line caption on a
    -- band along the page's top (above the pictures; the ground, the shiny sphere and the
    -- terrain's corner stay clear below) and the button that opens the debug walk. The
    -- terrain's valley lies under the scene's ground and its hills rise behind it (its layer,
    -- 25, added).
    local worldBack, worldCaption = CaptionItems("World Caption", "World: the 3D scene, its actor, effects and bodies, in the terrain's valley.", true, 18)
    SampleScreens.Add({name = "World", world = true, objects = {"Sample Terrain", "Sample Ball"},
        items = {worldBack, worldCaption, {"Debug Walk Button", 8, 30, 96, 22, object = walkButton}},
        Show = function()
            mainCamera.cullingMask = require("bit").bor(mainCamera.cullingMask, require("bit").lshift(1, 25))
        end,
        Step = function()
            if Input ~= nil and Input.GetKeyDown ~= nil and Input.GetKeyDown("k") then
                OpenDebugWalk("key")
            end
        end,
    })

    -- UI controls: the masked panel with its filled bar and scroll area, the button, toggle and slider,
    -- the title, input field and a drop-down, the accordion, the slide panel, the joystick and the
    -- canvas's own coloured quads.
    local uiItems = {
        {"UI Panel", 8, 8}, {"UI Toggle", 8, 128}, {"UI Slider", 44, 128}, {"UI Button", 8, 164},
        {"Text", 196, 8, 220, 30}, {"InputField", 196, 42}, {"Sample Accordion", 196, 116},
        {"Slide Panel Toggle", 423, 8}, {"Slide Panel Indicator", 417, 36}, {"Joystick", 368, 44, scale = 0.6},
        -- The slide panel opens from the page's right edge: its own anchors kept.
        {"Slide Panel", keep = true},
        LineCaption("UI Caption", "UI: the canvas's controls, a text field, a drop-down and an accordion.", 8, 200, 350),
    }
    local dropdownOk, dropdownObject = pcall(function() return UI.DefaultControlFactory.BuildDropdown() end)
    if dropdownOk and dropdownObject ~= nil then
        local dropdown = dropdownObject:GetComponent(vlua.typeof(UI.Dropdown))
        if dropdown ~= nil then
            dropdown:ClearOptions()
            for _, option in ipairs({"Forest", "Desert", "Tundra"}) do
                dropdown:AddOption(option)
            end
            dropdown.value = 0
            log("Main: drop-down options", dropdown.optionCount)
        end
        uiItems[#uiItems + 1] = {"Dropdown", 196, 78, 160, 30, object = dropdownObject}
    end
    -- Upright (a phone's portrait window) the page in two columns down the window: the title and
    -- the slide panel's toggle, the masked panel beside the joystick and the canvas's quads, the
    -- toggle, slider and button, the text field and drop-down beside the accordion, the caption.
    SamplePageFit.Portrait("UI", {width = 320, height = 326,
        items = {
            ["Text"] = {8, 4, 220, 30}, ["Slide Panel Toggle"] = {288, 6}, ["Slide Panel Indicator"] = {294, 34},
            ["UI Panel"] = {8, 40}, ["Joystick"] = {216, 44, scale = 0.6},
            ["UI Toggle"] = {8, 160}, ["UI Slider"] = {44, 160}, ["UI Button"] = {196, 160},
            ["InputField"] = {8, 198}, ["Dropdown"] = {8, 234, 160, 30}, ["Sample Accordion"] = {176, 198},
            -- At 1.3 its size 9 reads as the controls' 12.
            ["UI Caption"] = {8, 288, 234, 28, scale = 1.3},
        },
        spots = {["Canvas Panels"] = {200, 128}}})
    SampleScreens.Add({
        name = "UI",
        items = uiItems,
        Show = function()
            local renderer = canvasObject:GetComponent(vlua.typeof(CanvasRenderer))
            if renderer ~= nil then
                renderer.cull = false
            end
        end,
        Hide = function()
            local renderer = canvasObject:GetComponent(vlua.typeof(CanvasRenderer))
            if renderer ~= nil then
                renderer.cull = true
            end
        end,
        Step = function()
            PlaceCanvasPanels()
            StepPanel()
            if inputField ~= nil then
                WatchInputField()
            end
        end,
    })

    -- Lists: its heading over the game's cell scroller with its page squares, the framework's
    -- grid list and page view, and the minimap; a caption under them.
    local listsHeading, listsHeadingLabel = MakeLabel("Lists and pages", 12)
    listsHeadingLabel.color = Color.New(0.12, 0.16, 0.3, 1)
    -- Upright: the paged list and its squares beside the grid list and the page view, the minimap
    -- and the caption under them; the heading and the caption larger, as the page's texts read
    -- at the layout's smaller scale.
    SamplePageFit.Portrait("Lists", {width = 408, height = 322,
        items = {
            ["Lists Heading"] = {8, 4, 160, 18, scale = 1.3},
            ["Paged List"] = {8, 30}, ["Paged List Page 0"] = {174, 30}, ["Paged List Page 1"] = {174, 58},
            ["Paged List Page 2"] = {174, 86}, ["Paged List Page 3"] = {174, 114},
            ["Sample Grid List"] = {204, 30}, ["Sample Page View"] = {204, 154}, ["Minimap"] = {8, 222},
            ["Lists Caption"] = {112, 226, 169, 40, scale = 1.7},
        }})
    SampleScreens.Add({
        name = "Lists",
        items = {
            {"Lists Heading", 8, 4, 160, 18, object = listsHeading},
            {"Paged List", 8, 24, 160, 184}, {"Paged List Page 0", 174, 24}, {"Paged List Page 1", 174, 52},
            {"Paged List Page 2", 174, 80}, {"Paged List Page 3", 174, 108}, {"Sample Grid List", 204, 8},
            {"Sample Page View", 204, 136}, {"Minimap", 352, 132},
            LineCaption("Lists Caption", "Lists: paged rows, a 200-cell grid, a page view and a minimap.", 8, 212, 340),
        },
        Show = function()
            SampleLists.Show()
            -- Hidden mid-jump, the paged list's tween was stopped with its scroller (which then
            -- still says it tweens) short of the page: the jump is made again from there.
            if pagedList ~= nil and pagedView ~= nil and pagedList.isTweening then
                pagedView:JumpToPage(pagedView.currentPage)
                log("Main: paged list jumps again to page", pagedView.currentPage)
            end
        end,
        Hide = SampleLists.Hide,
        Step = function()
            StepMinimap()
            StepPagedList()
        end,
    })
    -- Lists moves on two clocks of its own: the page view's turn every two seconds of game time
    -- and the paged list's jump to its next page every 180 frames (0.2 s of the real clock, so
    -- however many frames the machine draws in it; a capture within them showed another row where
    -- the page's first one stands).
    SampleScreens.moving["Lists"] = function()
        return SampleLists.Turning() or (pagedList ~= nil and pagedList.isTweening)
    end

    -- Text: the translated title switching between English and French (and their fonts), the
    -- Lua-driven screen's bound texts, rich text in the built-in font and the two sample fonts.
    local richText, richLabel = MakeLabel("Rich text: <b>bold</b>, <i>italic</i>, <color=#E04040>red</color> and <size=18>large</size>", 12)
    -- The Lua-driven screen's title and button label are written without a font: they take the
    -- built-in one that the factory's labels carry.
    for _, name in ipairs({"Screen Title", "Screen Button Label"}) do
        local object = GameObject.Find(name)
        local text = object ~= nil and object:GetComponent(vlua.typeof(UI.Text)) or nil
        if text ~= nil and text.font == nil and richLabel.font ~= nil then
            text.font = richLabel.font
            log("Main:", name, "takes the built-in font")
        end
    end
    local sansText, sansLabel = MakeLabel("SampleSans: the quick brown fox", 13)
    local serifText, serifLabel = MakeLabel("SampleSerif : portez ce vieux whisky", 13)
    if VelmoraRuntime ~= nil and VelmoraRuntime.AssetManager ~= nil and QuarnEngine.Font ~= nil then
        for _, pair in ipairs({{"SampleSans", sansLabel}, {"SampleSerif", serifLabel}}) do
            VelmoraRuntime.AssetManager.LoadObjectWithCallback("samplefonts", pair[1], vlua.typeof(QuarnEngine.Font),
                function(font)
                    -- The load may finish after a scene change took the label.
                    if font ~= nil and not vlua.isnull(pair[2]) then
                        pair[2].font = font
                    end
                end)
        end
    end
    -- Upright: one column, the title, the bound screen, then the rich text and the two fonts'
    -- lines across the width, the caption under them (at 1.3 its size 9 reads as 12).
    SamplePageFit.Portrait("Text", {width = 300, height = 298,
        items = {
            ["Sample Lists Title"] = {8, 8, 284, 22}, ["Sample Screen"] = {8, 40},
            ["Rich Text"] = {8, 144, 284, 44}, ["Sans Text"] = {8, 192, 284, 36}, ["Serif Text"] = {8, 232, 284, 36},
            ["Text Caption"] = {8, 268, 220, 28, scale = 1.3},
        }})
    SampleScreens.Add({
        name = "Text",
        items = {
            {"Sample Lists Title", 8, 8}, {"Sample Screen", 8, 44},
            {"Rich Text", 224, 44, 224, 44, object = richText}, {"Sans Text", 224, 96, 224, 36, object = sansText},
            {"Serif Text", 224, 140, 224, 36, object = serifText},
            LineCaption("Text Caption", "Text: a title in two languages, a bound screen, rich text and two fonts.", 8, 200, 350),
        },
        Show = function()
            -- The title's own white is for the world behind the old overlay; dark on this page.
            local title = GameObject.Find("Sample Lists Title")
            local text = title ~= nil and title:GetComponent(vlua.typeof(UI.Text)) or nil
            if text ~= nil then
                text.color = Color.New(0.12, 0.16, 0.3, 1)
            end
        end,
    })

    -- Animation: the Animator's spinner, the legacy bob, the timeline that shows and hides it, and
    -- the cutscene played by a click on its switch; drawn alone (their own layer) over the sky.
    local kAnimationLayer = 29
    local animationObjects = {"SampleAnimated", "SampleLegacy", "SampleDirector", "Sample Cutscene", "Cutscene Hero",
                              "Cutscene Guard", "Cutscene Switch"}
    local function SetLayerTree(transform, layer)
        transform.gameObject.layer = layer
        for i = 0, transform.childCount - 1 do
            SetLayerTree(transform:GetChild(i), layer)
        end
    end
    local switchLayer = 0
    -- One the timeline hides at this moment (Find sees active objects only) is looked for again
    -- each step of the screen.
    local unlayered = {}
    for _, name in ipairs(animationObjects) do
        local object = GameObject.Find(name)
        if object ~= nil and name == "Cutscene Switch" then
            -- The switch stays on the layer the tap picker looks at.
            switchLayer = object.layer
        elseif object ~= nil then
            SetLayerTree(object.transform, kAnimationLayer)
        else
            unlayered[#unlayered + 1] = name
        end
    end
    local function LayerLateObjects()
        local still = {}
        for _, name in ipairs(unlayered) do
            local object = GameObject.Find(name)
            if object ~= nil then
                SetLayerTree(object.transform, kAnimationLayer)
            else
                still[#still + 1] = name
            end
        end
        unlayered = still
    end
    local legacyPlace = nil
    local animationCaption = Captioned(MakeLabel("Left: the cutscene's switch (click it). Right: the Animator's spinner, the legacy bob shown and hidden by the timeline, the cutscene's two actors.", 11))
    SampleScreens.Add({
        name = "Animation",
        items = {{"Animation Caption", 8, 196, 440, 30, object = animationCaption}},
        objects = animationObjects,
        cameraMask = require("bit").bor(require("bit").lshift(1, kAnimationLayer), require("bit").lshift(1, switchLayer)),
        -- Close in front of the row of cubes, the legacy bob brought down between the switch and
        -- the spinner (it hangs high above them in the scene) so that all of them fill the view.
        view = {position = Vector3.New(0.12, 0.72, -8.8), target = Vector3.New(0.12, 0.72, -6.5)},
        Show = function()
            local legacy = GameObject.Find("SampleLegacy") or SampleScreens.Found("SampleLegacy")
            if legacy ~= nil then
                legacyPlace = legacyPlace or {transform = legacy.transform, position = legacy.transform.position}
                legacy.transform.position = Vector3.New(0.15, 0.5, -6.5)
            end
            -- The camera stands in this screen's place now: the switch shows elsewhere.
            SampleCutscene.LogSwitchPlace()
        end,
        Hide = function()
            if legacyPlace ~= nil then
                legacyPlace.transform.position = legacyPlace.position
            end
        end,
        Step = function()
            if #unlayered > 0 then
                LayerLateObjects()
            end
            SampleCutscene.Update()
            if sampleAnimator ~= nil then
                DriveSampleAnimator()
                if Input ~= nil and Input.GetKeyDown ~= nil and Input.GetKeyDown("m") then
                    PlayMixerGraph()
                end
            end
            -- About every sixth of a second of game time (every frame when frames are that long).
            local gameTime = QuarnEngine.Time ~= nil and QuarnEngine.Time.time or frames / 60
            if spinner ~= nil and spinnerLogs < 6 and gameTime >= nextSpinnerLog then
                nextSpinnerLog = gameTime + 0.16
                LogSpinner()
            end
            if bobTransform ~= nil then
                WatchBob()
            end
            if legacyAnimation ~= nil and frames % 240 == 60 then
                RestartBob()
            end
            if sampleDirector ~= nil and legacyObject ~= nil then
                WatchTimeline()
            end
        end,
    })

    -- Audio: the speaker's looping tone, the mixer's snapshots and the bells of the audio service,
    -- each with a level bar and a label that follow the sound.
    local kBarWidth = 240
    local audioRows = {}
    local audioItems = {}
    for i, title in ipairs({"Speaker", "Music group", "Bells"}) do
        local labelObject, label = MakeLabel(title, 13)
        local back = MakeBar(Color.New(0.18, 0.2, 0.24, 1))
        local fillObject, fill = MakeBar(i == 1 and Color.New(0.3, 0.8, 0.45, 1) or i == 2 and Color.New(0.35, 0.55, 0.95, 1)
            or Color.New(0.95, 0.6, 0.2, 1))
        local y = 16 + (i - 1) * 48
        audioItems[#audioItems + 1] = {"Audio Label " .. i, 16, y, 180, 24, object = labelObject}
        audioItems[#audioItems + 1] = {"Audio Level Back " .. i, 200, y + 4, kBarWidth, 16, object = back}
        audioItems[#audioItems + 1] = {"Audio Level " .. i, 200, y + 4, kBarWidth, 16, object = fillObject}
        audioRows[i] = {label = label, fill = fillObject:GetComponent(vlua.typeof(QuarnEngine.RectTransform))}
    end
    local function ShowLevel(row, text, level)
        row.label.text = text
        row.fill.sizeDelta = Vector2.New(math.max(2, kBarWidth * math.min(math.max(level, 0), 1)), 16)
    end
    local audioFrames = 0
    local bellsSource = nil
    SampleScreens.Add({
        name = "Audio",
        items = audioItems,
        objects = {"Sample Speaker"},
        Show = function()
            audioFrames = 0
            if speaker ~= nil and not speaker.isPlaying then
                speaker:Play()
            end
        end,
        Step = function()
            audioFrames = audioFrames + 1
            if sampleMixer ~= nil and audioFrames % 300 == 30 then
                StepMixer()
            end
            if AudioService ~= nil and audioFrames % 400 == 20 then
                AudioService.Play("sampleaudioitems", "SampleBells")
            end
            if AudioService ~= nil and not audioItemHeard and audioFrames > 20 then
                WatchAudioItem()
            end
            if speaker ~= nil and chimeClip ~= nil and audioFrames % 240 == 0 then
                speaker:PlayOneShot(chimeClip, 1.0)
            end
            if speaker ~= nil then
                ShowLevel(audioRows[1], "Speaker: " .. (speaker.isPlaying and "tone playing" or "silent"),
                    speaker.isPlaying and speaker.volume or 0)
            end
            if sampleMixer ~= nil then
                local _, volume = sampleMixer:GetFloat("MusicVolume", 0)
                ShowLevel(audioRows[2], string.format("Music: %.1f dB (%s)", volume, mixerQuiet and "Quiet" or "Normal"),
                    (volume + 24) / 24)
            end
            if bellsSource == nil then
                local holder = GameObject.Find("SampleBells")
                bellsSource = holder ~= nil and holder:GetComponent(vlua.typeof(AudioSource)) or nil
            end
            local ringing = bellsSource ~= nil and bellsSource.isPlaying
            ShowLevel(audioRows[3], "Bells: " .. (ringing and "ringing" or "waiting"), ringing and 1 or 0.05)
        end,
    })

    -- Effects: the scene under the rig camera's post effects (saturation, vignette, bloom) in a view
    -- of its own, the fog zone's fog and the main camera's rendering path (key R cycles it).
    local effectsLabelObject, effectsLabel = MakeLabel("", 10)
    -- The game quality the label shows, logged when it changes.
    local effectsQualityShown = nil
    effectsLabel.color = Color.New(0.95, 0.95, 0.95, 1)
    local effectsBack = MakeBar(Color.New(0.08, 0.09, 0.11, 0.8))
    SamplePageFit.Caption(effectsLabelObject, effectsLabel, effectsBack)
    local rigCamera = nil
    local rigObject = GameObject.Find("Sample Rig")
    if rigObject ~= nil then
        rigCamera = rigObject:GetComponent(vlua.typeof(Camera))
    end
    local rigRect = rigCamera ~= nil and rigCamera.rect or nil
    -- The rig's view in the lower right of the default window's picture, as the main camera's
    -- fit shows that picture (SampleScreens.fitScale about the window's middle): in a narrower
    -- window its own view keeps the default window's shape, so it frames what it frames there.
    local rigPlaced = nil
    local function PlaceRigView()
        local Screen = QuarnEngine.Screen
        if rigCamera == nil or Screen.width <= 0 or Screen.height <= 0 then
            return
        end
        local fit = SampleScreens.fitScale or 1
        local key = string.format("%.5f %d %d", fit, Screen.width, Screen.height)
        if key == rigPlaced then
            return
        end
        rigPlaced = key
        local sx, sy = 1, 1
        if fit < 1 - 1e-9 then
            sx, sy = fit * (16 / 9) / (Screen.width / Screen.height), fit
        end
        rigCamera.rect = {x = 0.5 + (0.58 - 0.5) * sx, y = 0.5 + (0.05 - 0.5) * sy, width = 0.4 * sx, height = 0.45 * sy}
    end
    -- The rig's post effects (saturation, vignette, bloom) are all on while its view is shown; a
    -- quality level's switch may turn some off, hence every frame. Hiding the screen gives them
    -- back the switches they had.
    local rigPost = rigObject ~= nil and Velmora.Game.PostEffect ~= nil
        and rigObject:GetComponent(vlua.typeof(Velmora.Game.PostEffect)) or nil
    local rigPostBefore = nil
    local lampBefore = nil
    local function KeepRigPostEffectsOn()
        if rigPost ~= nil and not (rigPost.EnableBloom and rigPost.EnableSaturation and rigPost.EnableVignette) then
            rigPost.EnableBloom = true
            rigPost.EnableSaturation = true
            rigPost.EnableVignette = true
        end
    end
    local kPathNames = {[0] = "Vertex lit", [1] = "Forward", [2] = "Deferred lighting", [3] = "Deferred shading"}
    SampleScreens.Add({
        name = "Effects",
        world = true,
        items = {{"Effects Back", 4, 4, 236, 82, object = effectsBack}, {"Effects Label", 10, 8, 228, 76, object = effectsLabelObject}},
        objects = {"Sample Rig"},
        Show = function()
            rigPlaced = nil
            PlaceRigView()
            if rigPost ~= nil then
                rigPostBefore = {rigPost.EnableBloom, rigPost.EnableSaturation, rigPost.EnableVignette}
                log("SampleScreens: rig post effects on")
            end
            KeepRigPostEffectsOn()
            -- The lamp over the display cube, white and bright, with its hard point-light
            -- shadows (its cube map): the objects around the cube shadow the plane below.
            if lamps ~= nil and lamps.Length == 1 then
                local lamp = lamps[0]
                local cube = GameObject.Find("Display Cube")
                if cube ~= nil then
                    lampBefore = {lamp.shadows, lamp.transform.position, lamp.range, lamp.intensity, lamp.color}
                    lamp.transform.position = cube.transform.position + Vector3.New(0.6, 2.2, -0.8)
                    lamp.range = 10
                    lamp.intensity = 6
                    lamp.color = Color.New(1, 1, 1, 1)
                    lamp.shadows = 1
                    log("SampleScreens: lamp shadows on")
                end
            end
        end,
        Hide = function()
            if rigCamera ~= nil and rigRect ~= nil then
                rigCamera.rect = rigRect
            end
            if rigPost ~= nil and rigPostBefore ~= nil then
                rigPost.EnableBloom, rigPost.EnableSaturation, rigPost.EnableVignette =
                    rigPostBefore[1], rigPostBefore[2], rigPostBefore[3]
            end
            if lampBefore ~= nil then
                local lamp = lamps[0]
                lamp.shadows, lamp.range, lamp.intensity, lamp.color = lampBefore[1], lampBefore[3], lampBefore[4], lampBefore[5]
                lamp.transform.position = lampBefore[2]
                lampBefore = nil
            end
        end,
        Step = function(frame)
            PlaceRigView()
            KeepRigPostEffectsOn()
            if frame % 15 == 0 and mainCamera ~= nil then
                local density = QuarnEngine.RenderSettings.fogDensity
                local asked, actual = mainCamera.renderingPath, mainCamera.actualRenderingPath
                local path = kPathNames[actual] or tostring(actual)
                if asked ~= actual and kPathNames[asked] ~= nil then
                    -- The camera falls back where the device cannot draw the path asked for (a
                    -- deferred path needs OpenGL ES 3's several render targets at once).
                    local SystemInfo = QuarnEngine.SystemInfo
                    local device = SystemInfo ~= nil and SystemInfo.graphicsDeviceVersion or "this device"
                    path = string.format("%s\n(%s is not offered on %s)", path, kPathNames[asked], device)
                end
                -- Two settings: the game's quality config (what SampleLook moves between Medium and
                -- Low, and what turns the rig's bloom) and the engine's quality level (left as the
                -- project sets it). Both named, so neither passes for the other.
                local Game = Velmora ~= nil and Velmora.Game or nil
                local config = Game ~= nil and Game.QualityConfig ~= nil and Game.QualityConfig.Current or nil
                local gameLevel = config ~= nil and Game.QualityConfig.Level or nil
                local item = gameLevel ~= nil and config:GetItem(gameLevel) or nil
                local gameQuality = item ~= nil and string.format("%s (level %d)", item.Name, gameLevel) or "none"
                local engineLevel = QualitySettings.GetQualityLevel()
                local engineQuality = string.format("%s (level %d)", qualityNames[engineLevel], engineLevel)
                effectsLabel.text = string.format("Rendering path: %s (key R)\nFog density %.2f\nGame quality config: %s\nEngine quality level: %s\nBottom right: the rig camera",
                    path, density, gameQuality, engineQuality)
                if gameQuality ~= effectsQualityShown then
                    effectsQualityShown = gameQuality
                    log("Main: Effects label shows game quality config " .. gameQuality .. ", engine quality level " .. engineQuality)
                end
            end
        end,
    })
    -- GUI: the immediate-mode GUI's panel (a box, a label, a button, a toggle and a picture drawn
    -- from its OnGUI with the default skin, and an area of automatically laid out controls with
    -- a text field), over the sky.
    -- Its panel keeps clear of the tab bar's rows: their height in window pixels is its object's
    -- local position's y (GUIShowcase.cpp).
    SampleScreens.Add({name = "GUI", objects = {"GUI Showcase"},
        Step = function()
            local showcase = GameObject.Find("GUI Showcase")
            if showcase ~= nil then
                showcase.transform.localPosition = Vector3.New(0, SamplePageFit.BarPixels(SampleScreens.barHeight), 0)
            end
        end})

    -- Physics: the cloth flag in its breeze and the cart resting on its four wheel colliders,
    -- drawn alone (their own layer) over the sky. Both start when the screen shows: the cart drops
    -- onto the ground and settles on its suspension.
    local kPhysicsLayer = 28
    local physicsCaption = Captioned(MakeLabel("Left: a cloth flag pinned along its top edge, in a breeze with gusts. Right: a cart on four wheel colliders, resting on its suspension.", 11))
    local flagRenderer = nil
    local cartTransform = nil
    local physicsFrames = 0
    local flagLeast, flagMost = nil, nil
    SampleScreens.Add({
        name = "Physics",
        items = {{"Physics Caption", 8, 196, 440, 30, object = physicsCaption}},
        objects = {"Sample Physics"},
        cameraMask = require("bit").lshift(1, kPhysicsLayer),
        -- Level with the flag and the cart, close enough that they fill the view above the caption.
        view = {position = Vector3.New(0.3, 1.05, -8.7), target = Vector3.New(0.3, 1.05, -5.0)},
        Show = function()
            physicsFrames = 0
            flagLeast, flagMost = nil, nil
            -- The flag is stored inactive (its cloth steps where the cloth module runs): on here.
            local holder = GameObject.Find("Sample Physics")
            local flagTransform = holder ~= nil and holder.transform:Find("Sample Flag") or nil
            local flag = flagTransform ~= nil and flagTransform.gameObject or nil
            if flag ~= nil then
                flag:SetActive(true)
            end
            flagRenderer = flag ~= nil and flag:GetComponent(vlua.typeof(QuarnEngine.SkinnedMeshRenderer)) or nil
            local cart = GameObject.Find("Sample Cart")
            cartTransform = cart ~= nil and cart.transform or nil
        end,
        Step = function()
            physicsFrames = physicsFrames + 1
            -- The flag's lowest edge: it hangs below its top and sways with the gusts.
            if flagRenderer ~= nil and physicsFrames > 30 then
                local bounds = flagRenderer.bounds
                local low = bounds.center.y - bounds.extents.y
                flagLeast = flagLeast == nil and low or math.min(flagLeast, low)
                flagMost = flagMost == nil and low or math.max(flagMost, low)
            end
            if physicsFrames % 60 == 0 then
                if cartTransform ~= nil then
                    log(string.format("SamplePhysics: cart at height %.2f", cartTransform.position.y))
                end
                if flagLeast ~= nil then
                    log(string.format("SamplePhysics: flag's lowest edge between %.2f and %.2f", flagLeast, flagMost))
                end
            end
        end,
    })
    local navigationCaption = Captioned(MakeLabel("Navigation: two walkers lap the baked surface, up the ramp to the platform and down its link, round the red obstacle and the purple crate.", 11))
    SampleScreens.Add(SampleNavigation.Screen({"Navigation Caption", 8, 196, 440, 30, object = navigationCaption}))
    -- Procedural: the procedural material's tiles (baked by the kit when the sample was written)
    -- and the same tiles generated at start (cached), on quads of the physics screen's layer,
    -- drawn alone over the sky.
    -- The generated quad is moved a third of its width away from the baked one (they touched and
    -- read as one checker), the camera centred in front of both, a caption under each.
    local bakedTiles, generatedTiles = GameObject.Find("Procedural Tiles"), GameObject.Find("Generated Tiles")
    local proceduralView = nil
    if bakedTiles ~= nil and generatedTiles ~= nil then
        local a, b = bakedTiles.transform.position, generatedTiles.transform.position
        local width = math.abs(b.x - a.x)
        local gap = width / 3 * (b.x >= a.x and 1 or -1)
        generatedTiles.transform.position = Vector3.New(b.x + gap, b.y, b.z)
        local middle = Vector3.New(0.5 * (a.x + b.x + gap), a.y, a.z)
        proceduralView = {position = Vector3.New(middle.x, middle.y, middle.z - 1.6 * width), target = middle}
    end
    local bakedCaption = MakeLabel("Baked when the sample was written", 11)
    local generatedCaption = MakeLabel("Generated at start (then cached)", 11)
    SampleScreens.Add({name = "Procedural", objects = {"Procedural Tiles", "Generated Tiles"}, cameraMask = require("bit").lshift(1, kPhysicsLayer),
        view = proceduralView,
        items = {{"Baked Tiles Caption", 64, 184, 150, 30, object = bakedCaption},
            {"Generated Tiles Caption", 248, 184, 150, 30, object = generatedCaption}}})
    -- Diagnostics: the diagnostics bench open on its pages, over the sky.
    SampleScreens.Add(SampleDiagnostics.Screen())

    -- Social: the Game Center player, friends, achievements and leaderboard (SampleGameCenter.lua).
    SampleScreens.Add(require("SampleGameCenter").Screen(MakeLabel, MakeBar))
    -- Stats: the frame statistics overlay's report in the corner, switched on by its command word.
    require("SampleStats").Add(SampleScreens, MakeLabel)

    -- Wind: the tree swaying in the scene's wind zones (its own layer, 26) over the sky.
    local kWindLayer = 26
    local windBack, windCaption = CaptionItems("Wind Caption", "Wind: a tree bending in a wind along +x and a breeze beside it; its trunk and branches sway, its leaves flutter.", false)
    local windFrames = 0
    SampleScreens.Add({
        name = "Wind",
        -- The caption on its band below the tree's foot (the mound stands at some 0.77 of the height).
        items = {windBack, windCaption},
        objects = {"SampleSpeedTree"},
        cameraMask = require("bit").lshift(1, kWindLayer),
        -- Level with the tree's lower crown, far enough that it stands whole between the tab bar
        -- and the caption's band, room on its right for the wind to bend it.
        view = {position = Vector3.New(1.4, 0.0, -8.8), target = Vector3.New(1.4, 0.0, -6.5)},
        Show = function()
            windFrames = 0
        end,
        Step = function()
            windFrames = windFrames + 1
            if windFrames == 30 then
                local tree = GameObject.Find("SampleSpeedTree")
                local renderer = tree ~= nil and tree:GetComponent(vlua.typeof(QuarnEngine.MeshRenderer)) or nil
                log(string.format("SampleWind: tree visible %s", tostring(renderer ~= nil and renderer.isVisible)))
            end
        end,
    })
    -- Video: the scene's two video players, the screen between the pictures (the clip written into
    -- its renderer's texture) and the panel left of them (the clip drawn into a render texture).
    local videoBack, videoCaption = CaptionItems("Video Caption", "Video: the screen between the pictures plays the bars clip on its own texture; the panel on the left shows it drawn into a 256 x 256 render texture.", false)
    -- The flare and the halo glare over the pictures and the screens: off here.
    SampleScreens.Add({name = "Video", world = true, glare = false, items = {videoBack, videoCaption}})
    -- Terrain: the splatted hills of "Sample Terrain" (their own layer, 25) over the sky; the
    -- script reads the terrain data's alphamap resolution and the limits through its bindings.
    local kTerrainLayer = 25
    local terrainBack, terrainCaption = CaptionItems("Terrain Caption", "Terrain: grass, rock and sand splats blended by an alphamap painted by height and slope, over hills of 257 x 257 heights drawn in patches, with grass and rock details; near trees are meshes, far ones billboards.", true)
    local terrainFrames = 0
    SampleScreens.Add({
        name = "Terrain",
        items = {terrainBack, terrainCaption},
        objects = {"Sample Terrain", "Sample Ball"},
        cameraMask = require("bit").lshift(1, kTerrainLayer),
        Show = function()
            terrainFrames = 0
        end,
        Step = function()
            terrainFrames = terrainFrames + 1
            if terrainFrames == 30 then
                local ok, text = pcall(function()
                    local terrain = GameObject.Find("Sample Terrain"):GetComponent(vlua.typeof(QuarnEngine.Terrain))
                    local data = terrain:GetTerrainDataInternal()
                    local limits = QuarnEngine.TerrainData
                    return string.format("alphamap resolution %d (%d to %d), heightmap resolution at most %d",
                        data:GetAlphamapResolutionInternal(), limits.Internal_GetMinimumAlphamapResolution(),
                        limits.Internal_GetMaximumAlphamapResolution(), limits.Internal_GetMaximumResolution())
                end)
                log("SampleTerrain: " .. (ok and text or ("no terrain data: " .. tostring(text))))
            end
            if terrainFrames == 60 then
                log("SampleTerrain: 60 frames over the terrain")
            end
        end,
    })
    SampleScreens.Add(SampleMovie.Screen(CaptionItems))
    -- GI: the red floor and the white panel of the scene's real-time GI system (their own layer,
    -- 24): the sun on the floor bounces onto the panel through the real-time lightmap.
    local giCaption = Captioned(MakeLabel("GI: real-time global illumination. The sun lights the red floor; its bounce, solved each frame into the real-time lightmap, tints the white panel above it.", 11))
    SampleScreens.Add({
        name = "GI",
        items = {{"GI Caption", 8, 196, 440, 30, object = giCaption}},
        objects = {"GI Floor", "GI Panel"},
        cameraMask = require("bit").lshift(1, 24),
        -- From above the floor's near edge, looking down at the panel's foot: the panel from the
        -- tab bar down, the floor in front of it down to the caption.
        view = {position = Vector3.New(0, 2.3, -9.7), target = Vector3.New(0, 0.62, -6.0)},
        -- The real-time lightmap's decode, as the GI module picks its texture (RGB9e5 where the
        -- device has it, read as it is; else RGBM of range 5, its multiplier stored linear, so
        -- no gamma exponent) and the GI debug view decodes it; the scene's light settings clear
        -- the value when they apply, so it is set each time the screen shows.
        Show = function()
            local rgb9e5 = QuarnEngine.SystemInfo.SupportsTextureFormat(22)
            Shader.SetGlobalVector("quarn_DynamicLightmap_HDR", Vector4.New(rgb9e5 and -1 or 5, 1, 0, 0))
            log("SampleGI: real-time lightmap decoded as", rgb9e5 and "RGB9e5" or "RGBM range 5")
        end,
    })
end
AddSampleScreens()
-- Digits typed into the input field stay there.
SampleScreens.keysTaken = function()
    return inputField ~= nil and inputField.isFocused
end
SampleScreens.Start(canvasObject, mainCamera)
require("SamplePageFit").Start(canvasObject)
