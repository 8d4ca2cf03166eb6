-- The sample as a showcase: its content shown as screens, one at a time, under a tab bar along
-- the top edge of the canvas. A screen is one table given to SampleScreens.Add:
--   name     the tab's label and the name "-sample-screen NAME" picks at start
--   items    canvas objects placed on the screen's page: {name, x, y [, w, h] [, scale]} (canvas
--            units from the page's top-left corner; w and h set the size, scale the local scale);
--            they are moved onto the page, which is active only while the screen is shown
--   objects  names of scene objects active only while the screen is shown
--            ({name, keep = true}: moved without placing; object = o: an object the script made)
--   world    true: the main camera draws the 3D scene on this screen (elsewhere it draws the sky
--            only; the scene's objects keep running behind the screen)
--   cameraMask  the main camera's culling mask on this screen instead
--   Show(), Hide(), Step(frame)  optional: on showing, on hiding, every frame while shown
-- Switching: a tap or click on a tab, keys 1 to 9, Left and Right. "-sample-capture" stores a
-- PNG of each screen ("screen_NAME.png" in the documents folder) 40 frames after it is shown,
-- with game time stepping 1/30 s a frame.
local SampleScreens = {}
local GameObject = QuarnEngine.GameObject
local UI = QuarnEngine.UI

local kTabBarHeight = 24
local kTabWidth = 62 -- at most: more screens share the bar's width
local kTabGap = 2
local kTabColour = Color.New(0.22, 0.24, 0.28, 1)
local kCurrentTabColour = Color.New(0.96, 0.72, 0.18, 1)
local kCaptureFrames = 40

local screens = {}
local current = nil
local frames = 0
local shownAt = 0
local capture = false
local captured = {}
local mainCamera = nil
local worldMask = nil

-- Canvas objects holding prefabs that must not draw (moved under an inactive holder).
SampleScreens.prefabHolders = {"Paged List Prefabs"}

function SampleScreens.Add(screen)
    screens[#screens + 1] = screen
end

function SampleScreens.Names()
    local names = {}
    for i, screen in ipairs(screens) do
        names[i] = screen.name
    end
    return names
end

function SampleScreens.Current()
    return current ~= nil and screens[current].name or nil
end

-- The value after "-NAME" on the client's command line: nil when the option is absent, false
-- when it has no value.
local function Argument(name)
    local Environment = System ~= nil and System.Environment or nil
    if Environment == nil then
        return nil
    end
    local args = Environment.GetCommandLineArgs()
    for i = 0, args.Length - 1 do
        if args[i] == "-" .. name then
            local value = i + 1 < args.Length and args[i + 1] or nil
            if value == nil or value == "" or value:sub(1, 1) == "-" then
                return false
            end
            return value
        end
    end
    return nil
end

SampleScreens.Argument = Argument

local function RectOf(object)
    return object:GetComponent(vlua.typeof(QuarnEngine.RectTransform))
end

-- A holder with a rect transform: the control factory's text object with its text emptied.
local function MakeHolder(name, parent)
    local holder = UI.DefaultControlFactory.BuildText()
    holder.name = name
    holder.transform:SetParent(parent, false)
    holder:GetComponent(vlua.typeof(UI.Text)).text = ""
    return holder
end

local function Stretch(rect, top)
    rect.anchorMin = Vector2.New(0, 0)
    rect.anchorMax = Vector2.New(1, 1)
    rect.pivot = Vector2.New(0.5, 0.5)
    rect.offsetMin = Vector2.New(0, 0)
    rect.offsetMax = Vector2.New(0, -top)
end

-- Top-left placement on a page, in canvas units.
function SampleScreens.Place(object, x, y, w, h, scale)
    local rect = RectOf(object)
    rect.anchorMin = Vector2.New(0, 1)
    rect.anchorMax = Vector2.New(0, 1)
    rect.pivot = Vector2.New(0, 1)
    if w ~= nil and h ~= nil then
        rect.sizeDelta = Vector2.New(w, h)
    end
    rect.anchoredPosition = Vector2.New(x, -y)
    if scale ~= nil then
        object.transform.localScale = Vector3.New(scale, scale, 1)
    end
end

local function Highlight()
    for i, screen in ipairs(screens) do
        if screen.tabImage ~= nil then
            screen.tabImage.color = i == current and kCurrentTabColour or kTabColour
        end
        if screen.tabLabel ~= nil then
            screen.tabLabel.color = i == current and Color.New(0.1, 0.1, 0.1, 1) or Color.New(0.92, 0.92, 0.92, 1)
        end
    end
end

local function SetShown(screen, shown)
    if screen.page ~= nil then
        screen.page:SetActive(shown)
    end
    if shown and screen.missing ~= nil and #screen.missing > 0 then
        local still = {}
        for _, name in ipairs(screen.missing) do
            local object = GameObject.Find(name)
            if object ~= nil then
                screen.found[#screen.found + 1] = object
            else
                still[#still + 1] = name
                if not screen.warned then
                    logWarning("SampleScreens: " .. screen.name .. " has no object " .. name)
                end
            end
        end
        screen.warned = screen.warned or #still > 0
        screen.missing = still
    end
    for _, object in ipairs(screen.found) do
        object:SetActive(shown)
    end
    local hook = shown and screen.Show or screen.Hide
    if hook ~= nil then
        local ok, err = pcall(hook)
        if not ok then
            logWarning("SampleScreens: " .. screen.name .. (shown and " show: " or " hide: ") .. tostring(err))
        end
    end
end

function SampleScreens.Switch(index, how)
    if index < 1 or index > #screens or index == current then
        return
    end
    if current ~= nil then
        SetShown(screens[current], false)
    end
    current = index
    local screen = screens[index]
    if mainCamera ~= nil and worldMask ~= nil then
        mainCamera.cullingMask = screen.cameraMask or (screen.world and worldMask or 0)
    end
    SetShown(screen, true)
    shownAt = frames
    Highlight()
    log("SampleScreens: showing " .. screen.name .. " (" .. how .. ")")
end

local function IndexOf(name)
    for i, screen in ipairs(screens) do
        if screen.name:lower() == name:lower() then
            return i
        end
    end
    return nil
end

local function BuildTabBar(root, width)
    local bar = UI.DefaultControlFactory.BuildButton()
    bar.name = "Screen Tab Bar"
    bar.transform:SetParent(root.transform, false)
    local rect = RectOf(bar)
    rect.anchorMin = Vector2.New(0, 1)
    rect.anchorMax = Vector2.New(1, 1)
    rect.pivot = Vector2.New(0.5, 1)
    rect.offsetMin = Vector2.New(0, -kTabBarHeight)
    rect.offsetMax = Vector2.New(0, 0)
    -- The bar's own button does nothing; its image is the bar's backing.
    bar:GetComponent(vlua.typeof(UI.Button)).interactable = false
    bar:GetComponent(vlua.typeof(UI.Image)).color = Color.New(0.08, 0.09, 0.11, 0.92)
    bar.transform:GetChild(0).gameObject:GetComponent(vlua.typeof(UI.Text)).text = ""
    local tabWidth = math.min(kTabWidth, math.floor((width - 4) / #screens) - kTabGap)
    for i, screen in ipairs(screens) do
        local tab = UI.DefaultControlFactory.BuildButton()
        tab.name = "Screen Tab " .. screen.name
        tab.transform:SetParent(bar.transform, false)
        SampleScreens.Place(tab, 3 + (i - 1) * (tabWidth + kTabGap), 3, tabWidth, kTabBarHeight - 6)
        screen.tabImage = tab:GetComponent(vlua.typeof(UI.Image))
        screen.tabLabel = tab.transform:GetChild(0).gameObject:GetComponent(vlua.typeof(UI.Text))
        local label = i <= 9 and (i .. " " .. screen.name) or screen.name
        screen.tabLabel.text = label
        -- One line in the tab (a wrapped label reaches the tab's top edge): on narrow tabs the
        -- size whose line fits, taking a character as about 0.6 of the size.
        local size = tabWidth >= 60 and 10 or 8
        screen.tabLabel.fontSize = math.max(5, math.min(size, math.floor((tabWidth - 4) / (0.6 * #label))))
        tab:GetComponent(vlua.typeof(UI.Button)):AddClickListener(function()
            SampleScreens.Switch(i, "tab")
        end)
        screen.tab = tab
        screen.tabCentre = Vector3.New(tabWidth / 2, -(kTabBarHeight - 6) / 2, 0)
    end
end

-- Where a pointer test taps (screen pixels from the bottom-left): each tab's centre.
local function LogTabCentres()
    local xs = {}
    local y = 0
    for i, screen in ipairs(screens) do
        local p = screen.tab.transform:TransformPoint(screen.tabCentre)
        xs[i] = string.format("%.0f", p.x)
        y = p.y
    end
    log(string.format("SampleScreens: tab centres y %.0f x %s", y, table.concat(xs, " ")))
end

-- Builds the pages and the tab bar on the canvas, moves each screen's items onto its page,
-- then shows the screen the command line asks for (the first one by default).
function SampleScreens.Start(canvasObject, camera)
    if UI == nil or UI.DefaultControlFactory == nil or canvasObject == nil or #screens == 0 then
        logWarning("SampleScreens: no canvas or no screens")
        return false
    end
    mainCamera = camera
    worldMask = camera ~= nil and camera.cullingMask or nil
    -- Everything sits inside the device's safe area.
    local root = MakeHolder("Screens", canvasObject.transform)
    Stretch(RectOf(root), 0)
    if Velmora ~= nil and Velmora.Game ~= nil and Velmora.Game.SafeAreaAdapter ~= nil then
        Velmora.Game.SafeAreaAdapter.GetOrAdd(root)
    end
    for _, screen in ipairs(screens) do
        screen.found = {}
        -- Find sees active objects only: one a timeline hides at this moment is looked for again
        -- when the screen is shown.
        screen.missing = {}
        for _, name in ipairs(screen.objects or {}) do
            local object = GameObject.Find(name)
            if object ~= nil then
                screen.found[#screen.found + 1] = object
            else
                screen.missing[#screen.missing + 1] = name
            end
        end
        if screen.items ~= nil then
            screen.page = MakeHolder("Screen " .. screen.name, root.transform)
            Stretch(RectOf(screen.page), kTabBarHeight)
            for _, item in ipairs(screen.items) do
                -- Canvas children by name (an inactive one too), else any active object.
                local child = item.object == nil and canvasObject.transform:Find(item[1]) or nil
                local object = item.object or (child ~= nil and child.gameObject) or GameObject.Find(item[1])
                if object ~= nil then
                    object.name = item[1]
                    object.transform:SetParent(screen.page.transform, false)
                    if not item.keep then
                        SampleScreens.Place(object, item[2], item[3], item[4], item[5], item.scale)
                    end
                else
                    logWarning("SampleScreens: " .. screen.name .. " has no item " .. tostring(item[1]))
                end
            end
        end
    end
    -- The canvas's width in its units (its scaler has set the scale by now).
    local canvas = canvasObject:GetComponent(vlua.typeof(QuarnEngine.Canvas))
    local scale = canvas ~= nil and canvas.scaleFactor or 1
    -- Row prefabs stay out of sight under an inactive holder (their clones are active).
    local prefabs = MakeHolder("Screen Prefabs", root.transform)
    for _, name in ipairs(SampleScreens.prefabHolders or {}) do
        local holder = canvasObject.transform:Find(name)
        if holder ~= nil then
            holder:SetParent(prefabs.transform, false)
        end
    end
    prefabs:SetActive(false)
    BuildTabBar(root, QuarnEngine.Screen.width / ((scale ~= nil and scale > 0) and scale or 1))
    for _, screen in ipairs(screens) do
        SetShown(screen, false)
    end
    capture = Argument("sample-capture") ~= nil
    if capture and QuarnEngine.Time ~= nil then
        -- Captured pictures follow the frame count, not the machine's speed: game time steps by a
        -- fixed 1/30 s a frame, so what moves (the swaying tree, the walkers) is where it is
        -- meant to be 40 frames after its screen was shown.
        pcall(function() QuarnEngine.Time.captureFramerate = 30 end)
    end
    local wanted = Argument("sample-screen")
    local index = 1
    if wanted == false then
        log("SampleScreens: -sample-screen needs a name; screens are " .. table.concat(SampleScreens.Names(), ", ") ..
            "; showing " .. screens[1].name)
    elseif wanted ~= nil then
        index = IndexOf(wanted)
        if index == nil then
            log("SampleScreens: unknown screen \"" .. wanted .. "\"; screens are " ..
                table.concat(SampleScreens.Names(), ", ") .. "; showing " .. screens[1].name)
            index = 1
        end
    end
    SampleScreens.Switch(index, wanted and index ~= 1 and "argument" or "start")
    LogTabCentres()
    return true
end

-- A function answering true while the keys belong elsewhere (a text field being typed into).
SampleScreens.keysTaken = nil

local function CheckKeys()
    local Input = QuarnEngine.Input
    if Input == nil or Input.GetKeyDown == nil or (SampleScreens.keysTaken ~= nil and SampleScreens.keysTaken()) then
        return
    end
    for i = 1, math.min(9, #screens) do
        if Input.GetKeyDown(tostring(i)) then
            SampleScreens.Switch(i, "key")
            return
        end
    end
    if Input.GetKeyDown("right") then
        SampleScreens.Switch(current % #screens + 1, "key")
    elseif Input.GetKeyDown("left") then
        SampleScreens.Switch((current - 2) % #screens + 1, "key")
    end
end

-- A screen's object a timeline hid when the screens were set up (Find sees active objects
-- only) is looked for every frame until found, then shown or hidden with its screen.
local function FindMissing()
    for i, screen in ipairs(screens) do
        if screen.missing ~= nil and #screen.missing > 0 then
            local still = {}
            for _, name in ipairs(screen.missing) do
                local object = GameObject.Find(name)
                if object ~= nil then
                    screen.found[#screen.found + 1] = object
                    object:SetActive(i == current)
                else
                    still[#still + 1] = name
                end
            end
            screen.missing = still
        end
    end
end

-- The scene object of that name some screen shows, found active at some point; nil if none.
function SampleScreens.Found(name)
    for _, screen in ipairs(screens) do
        for _, object in ipairs(screen.found or {}) do
            if object.name == name then
                return object
            end
        end
    end
    return nil
end

function SampleScreens.Update()
    frames = frames + 1
    if current == nil then
        return
    end
    FindMissing()
    CheckKeys()
    local screen = screens[current]
    if screen.Step ~= nil then
        screen.Step(frames)
    end
    local ScriptUtility = Velmora ~= nil and Velmora.Game ~= nil and Velmora.Game.ScriptUtility or nil
    if capture and not captured[screen.name] and frames - shownAt == kCaptureFrames and ScriptUtility ~= nil then
        captured[screen.name] = true
        local name = screen.name
        ScriptUtility.TakeScreenshot("screen_" .. name .. ".png", function(stored)
            log("SampleScreens: captured " .. name .. " " .. tostring(stored))
        end, 1)
    end
end

return SampleScreens
