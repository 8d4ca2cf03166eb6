-- The sample as a showcase: its content shown as screens, one at a time, under a tab bar along
-- the top edge of the canvas. A screen is one table given to SampleScreens.Add:
--   name     the tab's label and the name "-sample-screen NAME" picks at start
--   items    canvas objects placed on the screen's page: {name, x, y [, w, h] [, scale]} (canvas
--            units from the page's top-left corner; w and h set the size, scale the local scale);
--            they are moved onto the page, which is active only while the screen is shown
--   objects  names of scene objects active only while the screen is shown
--            ({name, keep = true}: moved without placing, it stays where it stands in the window;
--            object = o: an object the script made)
--   world    true: the main camera draws the 3D scene on this screen (elsewhere it draws the sky
--            only; the scene's objects keep running behind the screen)
--   cameraMask  the main camera's culling mask on this screen instead
--   view     {position = Vector3, target = Vector3}: where the main camera stands and what it
--            looks at on this screen (elsewhere: where the scene placed it)
--   glare    false: the lens flare and the halo stay off on this 3D scene's screen too (its
--            subject sits in front of them)
--   Show(), Hide(), Step(frame)  optional: on showing, on hiding, every frame while shown
-- Switching: a tap or click on a tab, keys 1 to 9, Left and Right. "-sample-capture" stores a
-- PNG of each screen ("screen_NAME.png" in the documents folder) 40 frames after it is shown
-- and no earlier than 3.4 s of game time after the scene loaded, with game time stepping 1/30 s
-- a frame ("-capture-framerate 30" steps it so from the first frame: then the start screen's
-- picture is taken at the same game time whatever the machine's load), and at rest if the screen
-- says it is moving (SampleScreens.moving), and once the real-time GI has settled (its bounce,
-- solved on threads of its own at the machine's pace, has reached the solution: a capture before
-- it shows lit surfaces darker on a busy machine). The GI's state is logged each time it changes
-- ("SampleScreens: GI settled after N solver updates" / "SampleScreens: GI solving"), so a
-- driver that grabs the window can wait for the same. "-sample-gi-restart" (tests) starts the
-- GI's solve again from nothing at the moment each screen's capture would first be taken, so
-- the capture meets a GI that has not settled, as a busy machine's can. Nor is a capture taken
-- while the main camera shakes: the actor's hit shakes it every two seconds of game time (a
-- capture in one showed the Wind screen's tree moved over its mound and its sky). The hit shakes the camera only
-- on the screens that draw the actor; a shake still running after a switch away is waited for
-- too. Its changes are logged ("SampleScreens: camera shake began" / "... ended") for the
-- drivers that grab the window. "-sample-shake-before-capture" (tests) raises the actor's hit
-- at the moment each screen's capture would first be taken, and holds the capture until the
-- shake has begun (or, on a screen without the actor, as long as one would take to begin), so
-- the capture meets a shaking camera where one can shake.
-- "-sample-screens A,B,..." (tests): a tour of those screens in the order given, as a user
-- switching tabs would: the first shown at start, each next one once the shown one's texts' fit is
-- logged (SamplePageFit: as many frames after it shows as on a start on that screen alone) and,
-- with "-sample-capture", its picture taken, and the client asked to quit after the last one; one
-- start reads every screen's fit. "-sample-tour-stop-frames N" (tests): each stop is shown for N
-- frames at least, so that one start reads what each screen does over a stretch of its own.
-- "-sample-quit-once-captured" (tests): a run that is not a tour quits once the captures it
-- asked for are answered.
local SampleScreens = {}
local GameObject = QuarnEngine.GameObject
local UI = QuarnEngine.UI

local kTabBarHeight = 24 -- one row of tabs
local kTabGap = 2
local kTabColour = Color.New(0.22, 0.24, 0.28, 1)
local kCurrentTabColour = Color.New(0.96, 0.72, 0.18, 1)
local kCaptureFrames = 40
local kCaptureSinceLoad = 3.4
-- A screen with something moving on a clock of its own: its name -> a function answering true
-- while that is mid-move. Its capture waits for it at rest, at most this many frames longer.
SampleScreens.moving = {}
local kCaptureRestFrames = 90
-- Each change of a screen's answer is logged ("SampleScreens: NAME moving began" / "... ended")
-- for the drivers that grab the window: a mover calls SampleScreens.Moved(NAME) in the update
-- that starts or stops it, before that frame is drawn, and the shown screen's answer is read
-- again every frame after its Step (a move begun there is logged in the same frame).
local movingLogged = {}
function SampleScreens.Moved(name)
    local answer = SampleScreens.moving[name]
    local now = answer ~= nil and answer() and true or false
    if now ~= (movingLogged[name] == true) then
        movingLogged[name] = now
        log("SampleScreens: " .. name .. " moving " .. (now and "began" or "ended"))
    end
    return now
end
-- A GI that never settles (an input changing every frame) does not hold a capture back for ever:
-- it is taken this many frames after the screen showed, with a warning.
local kCaptureGIFrames = 900
-- A shake lasts a quarter of a second after a tenth's delay; a camera that keeps shaking longer
-- (hits one after another) holds a capture back at most this many frames, with a warning.
local kCaptureShakeFrames = 60
-- The hit's shake begins a tenth of a second after it (three frames of a capture's game time): on
-- a screen without the actor the seam's hit holds the capture this long, time for a shake to have
-- begun were the camera still shaken there, and no longer (the screen's subjects move on).
local kShakeBeginFrames = 10

local screens = {}
local current = nil
local frames = 0
local shownAt = 0
local capture = false
local captured = {}
local captureEnded = {} -- screen name -> the frame its capture's answer came (stored or not)
-- "-sample-tour-answer-late N" (tests): a tour takes each capture's answer N frames after it
-- comes, as a loaded machine's writer thread gives it later.
local tourAnswerLate = 0
local tourStopFrames = 0 -- "-sample-tour-stop-frames N"
-- "-sample-capture-resizes" (tests): the frame in which the script first sees a new screen size
-- is stored as resize_WxH.png, so that what that frame draws is read, not a later one's.
local captureResizes = false
local seenSize = nil
local giSettled = nil
local giRestart = false
local giRestarted = {}
local shakeBeforeCapture = false
local shakeRaised = {} -- screen name -> "raised" (waiting for the shake to begin), then "seen"
local shakeRaisedAt = {} -- screen name -> the frame the seam raised its hit
local shakeWaitFrom = {} -- screen name -> the frame its capture first waited for a shake
local shakeLogged = false -- the camera's shake as last logged
local mainCamera = nil
local worldMask = nil
local cameraPosition, cameraRotation = nil, nil
local worldOnly = {}

-- Scene objects drawn on the 3D scene's screens only: the lens flare's source and the halo
-- glare over the sky that the other screens draw their subjects against.
SampleScreens.worldOnlyObjects = {"Sample Flare Source", "Sample Halo"}

-- Canvas objects holding prefabs that must not draw (moved under an inactive holder).
SampleScreens.prefabHolders = {"Paged List Prefabs"}

-- Per-frame work of a screen's that runs outside its Step (a frame listener, a script's update)
-- says so here each time it runs (`times` of it at once, 1 if nil). Run while another screen is
-- shown, it is counted, and each switch logs the count over the screen just left: a hidden screen
-- does no per-frame work.
local otherWork = {count = 0, names = {}}

function SampleScreens.Worked(name, times)
    times = times or 1
    if current ~= nil and screens[current].name ~= name and times > 0 then
        otherWork.count = otherWork.count + times
        otherWork.names[name] = true
    end
end

-- Scene objects of a screen's that run by themselves (a behaviour's update, the engine's own
-- per-frame work for a component): its name -> a function answering how many of them are
-- running now. Each frame another screen is shown, those are counted as that screen's work.
SampleScreens.running = {}

local function LogOtherWork()
    local names = {}
    for name in pairs(otherWork.names) do
        names[#names + 1] = name
    end
    table.sort(names)
    log(string.format("SampleScreens: other screens' per-frame work while %s was shown: %d%s", screens[current].name,
        otherWork.count, #names > 0 and (" (" .. table.concat(names, ", ") .. ")") or ""))
    otherWork = {count = 0, names = {}}
end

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

-- The rotation that turns +z toward `target` from `position` with +y kept up: a turn about y
-- (the heading), then about x (the tilt down).
function SampleScreens.LookRotation(position, target)
    local dx, dy, dz = target.x - position.x, target.y - position.y, target.z - position.z
    local yaw = math.atan2(dx, dz)
    local pitch = math.atan2(-dy, math.sqrt(dx * dx + dz * dz))
    local sy, cy = math.sin(0.5 * yaw), math.cos(0.5 * yaw)
    local sp, cp = math.sin(0.5 * pitch), math.cos(0.5 * pitch)
    return Quaternion.New(cy * sp, sy * cp, -sy * sp, cy * cp)
end

-- Where the main camera stands on `screen`: its view, or where the scene placed it.
local function CameraPlace(screen)
    if screen.view ~= nil then
        return screen.view.position, SampleScreens.LookRotation(screen.view.position, screen.view.target)
    end
    return cameraPosition, cameraRotation
end

local function PlaceCamera(screen)
    if mainCamera ~= nil and cameraPosition ~= nil then
        local position, rotation = CameraPlace(screen)
        mainCamera.transform.position = position
        mainCamera.transform.rotation = rotation
    end
end

-- The actor's hit shakes the main camera only while a screen that draws the actor is shown (the
-- camera's mask holds the actor's layer): on another (the Wind screen's tree, the GI room)
-- nothing of the actor is seen, and its hit, timed by the actor's own clock, must not move that
-- screen's picture. actorShown keeps the answer for the shown screen (false without the actor).
local actorShown = false
local function GateActorShake()
    actorShown = false
    local Game = Velmora ~= nil and Velmora.Game or nil
    local actor = GameObject.Find("Sample Actor")
    if Game == nil or Game.ActorView == nil or actor == nil or mainCamera == nil then
        return
    end
    local bit = require("bit")
    actorShown = bit.band(mainCamera.cullingMask, bit.lshift(1, actor.layer)) ~= 0
    local view = actor:GetComponent(vlua.typeof(Game.ActorView))
    if view ~= nil then
        view:SetTriggerSwitch3Enabled(actorShown)
    end
end

function SampleScreens.Switch(index, how)
    if index < 1 or index > #screens or index == current then
        return
    end
    if current ~= nil then
        LogOtherWork()
        SetShown(screens[current], false)
    end
    current = index
    local screen = screens[index]
    if mainCamera ~= nil and worldMask ~= nil then
        mainCamera.cullingMask = screen.cameraMask or (screen.world and worldMask or 0)
    end
    PlaceCamera(screen)
    GateActorShake()
    for _, object in ipairs(worldOnly) do
        object:SetActive(screen.world == true and screen.glare ~= false)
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

-- The tour of "-sample-screens": its stops (screen indices), the one shown, and whether that
-- one's fit has been read (the next is shown in the next frame's update, where a key switches).
local tour = nil

-- The tour's stops from the option's value. An unknown name is logged and left out (a test then
-- misses that screen's fit); a name listed twice in a row is one stop (showing the shown screen
-- again is no switch, so its fit would not be read again).
local function TourStops(value)
    local stops = {}
    for item in value:gmatch("[^,]+") do
        -- "UI, Text" (a list typed with spaces) names UI and Text; an empty item names none.
        local name = item:match("^%s*(.-)%s*$")
        local index = IndexOf(name)
        if name == "" then
            -- (nothing to show)
        elseif index == nil then
            log("SampleScreens: unknown screen \"" .. name .. "\" in the tour; screens are " ..
                table.concat(SampleScreens.Names(), ", "))
        elseif index == stops[#stops] then
            log("SampleScreens: " .. screens[index].name .. " listed twice in a row in the tour; shown once")
        else
            stops[#stops + 1] = index
        end
    end
    return stops
end

-- Called by SamplePageFit once the shown screen's fit is logged: the tour moves on.
function SampleScreens.FitRead(name)
    if tour == nil or tour.read or screens[current].name ~= name then
        return
    end
    if current ~= tour.stops[tour.at] then
        -- A tap or key left the stop before its fit was read: the tour goes on after the screen
        -- shown instead (its fit read, and its capture taken), not waiting for ever for a fit
        -- of a screen no longer shown.
        log(string.format("SampleScreens: the tour's stop %s was left for %s before its fit was read; the tour goes on after %s",
            screens[tour.stops[tour.at]].name, name, name))
    end
    tour.read = true
    log(string.format("SampleScreens: tour read %s's fit (%d of %d)", name, tour.at, #tour.stops))
end

-- A tour's stop that waits on the machine (its capture's answer from the writer thread, the GI's
-- solve on threads of its own) holds game time meanwhile: otherwise each later stop would show,
-- and be captured, at a moment that hangs on how loaded the machine was (a start on one screen
-- waits so for its own capture only). The time scale the tour found is given back once it goes on.
local heldScale = nil
local function HoldTime(hold)
    local Time = QuarnEngine.Time
    if Time == nil or hold == (heldScale ~= nil) then
        return
    end
    if hold then
        heldScale = Time.timeScale
        Time.timeScale = 0
    else
        Time.timeScale = heldScale
        heldScale = nil
    end
end

-- The client's quit through the application's own quit, the way a player's quit ends it.
local function QuitClient(who)
    local Native = VelmoraNative ~= nil and VelmoraNative.NativeDevice or nil
    local ok, err = pcall(function() Native.Quit() end)
    if not ok then
        logWarning("SampleScreens: " .. who .. " cannot quit the client: " .. tostring(err))
    end
end

-- The next stop, or the client's quit after the last (through the application's own quit, the
-- way a player's quit ends it; "-quit-after-frames" stays the bound).
local function StepTour()
    -- With "-sample-capture" a stop lasts until its picture is taken too.
    local answered = captureEnded[screens[current].name]
    if tour == nil or not tour.read or (capture and (answered == nil or frames < answered + tourAnswerLate)) or
        frames - shownAt < tourStopFrames then
        return
    end
    tour.read = false
    tour.at = tour.at + 1
    if tour.at <= #tour.stops then
        SampleScreens.Switch(tour.stops[tour.at], "tour")
        return
    end
    log(string.format("SampleScreens: tour of %d screens done, quitting", #tour.stops))
    tour = nil
    QuitClient("the tour")
end

-- "-sample-quit-once-captured [NAME]" (tests): a run that is not a tour quits once every capture
-- it asked for has its answer (given a screen's name: once that screen's has, for a run whose
-- input shows several screens in turn), rather than running on to "-quit-after-frames" (which
-- stays the bound), so a test that reads only what comes up to its capture does not wait out
-- frames it never looks at. Asked in the frame's update after the answer, as the tour's quit.
local quitOnceCaptured = false -- or the screen's name
local function QuitOnceCaptured()
    if not quitOnceCaptured or tour ~= nil then
        return
    end
    if type(quitOnceCaptured) == "string" and captureEnded[quitOnceCaptured] == nil then
        return
    end
    local asked = 0
    for name in pairs(captured) do
        if captureEnded[name] == nil then
            return
        end
        asked = asked + 1
    end
    if asked == 0 then
        return
    end
    quitOnceCaptured = false
    -- (Whether each was stored is its own "captured NAME true/false" line.)
    log(string.format("SampleScreens: %d capture%s answered, quitting", asked, asked == 1 and "" or "s"))
    QuitClient("a run once captured")
end

-- The tab bar's layout for a canvas `width` units wide: each tab as wide as its label (measured
-- by the text's own generator at the size tried) plus its padding, all in one row at the largest
-- size from kTabFontLargest down to kTabFontSmallest that fits, the keys' digits shown when they
-- fit too; past that as many rows as the labels need at the smallest size. A label is never
-- wider than its tab, so it stays whole on one line. Answers the rows of tabs and the size.
local kTabFontLargest = 9
local kTabFontSmallest = 5
-- The least label size of a bar of several rows, in window pixels.
local kTabLegiblePixels = 9
local kTabPadding = 3
local kTabRowHeight = kTabBarHeight - 6

-- The label's width as the text's own generator lays it out at that size. A player without the
-- generator's calls (a program that leaves the text module out: the width's failure names the
-- generator's missing call) takes the label as wide as its characters at about 0.6 em each; any
-- other failure is the script's own and is raised.
local textGeneratorMissing = false

-- A text's laid-out width, or nil in a player without the text generator's calls.
function SampleScreens.LaidOutWidth(text)
    if textGeneratorMissing then
        return nil
    end
    local ok, width = pcall(function() return text.preferredWidth end)
    if ok then
        return width
    end
    if not tostring(width):find("QuarnEngine.TextGenerator::", 1, true) then
        error(width, 0)
    end
    textGeneratorMissing = true
    logWarning("SampleScreens: no text generator, labels measured by their length")
    return nil
end

local function MeasureLabel(text, label, size)
    text.fontSize = size
    text.text = label
    return SampleScreens.LaidOutWidth(text) or #label * size * 0.6
end

local function LayOutTabs(text, width)
    local usable = width - 6
    -- `anyWidth`: the last resort for a canvas narrower than one label (a player without a
    -- screen lays out at width 0): one tab a row, as wide as its label, nothing shared out.
    -- `perRow`: rows of even counts, each of that many tabs but the last rows, one fewer (the
    -- tabs left over spread from the first row down).
    local function Try(size, digits, rowsAllowed, anyWidth, perRow)
        local tabs, row, x, inRow = {}, 1, 0, 0
        local longRows = perRow ~= nil and (#screens - (perRow - 1) * rowsAllowed) or 0
        for i, screen in ipairs(screens) do
            local label = (digits and i <= 9) and (i .. " " .. screen.name) or screen.name
            local tabWidth = math.ceil(MeasureLabel(text, label, size) + 2 * kTabPadding)
            local full = perRow ~= nil and inRow >= (row <= longRows and perRow or perRow - 1)
            if x > 0 and (full or x + tabWidth > usable) then
                if perRow ~= nil and not full then
                    return nil
                end
                row, x, inRow = row + 1, 0, 0
            end
            inRow = inRow + 1
            if row > rowsAllowed or (tabWidth > usable and not anyWidth) then
                return nil
            end
            tabs[i] = {label = label, x = x, width = tabWidth, row = row}
            x = x + tabWidth + kTabGap
        end
        -- The row's spare width shared out between its tabs: the bar spans the canvas.
        local rows = row
        for r = 1, anyWidth and 0 or rows do
            local used, count, last = 0, 0, nil
            for _, tab in ipairs(tabs) do
                if tab.row == r then
                    used, count, last = used + tab.width, count + 1, tab
                end
            end
            local spare = usable - used - (count - 1) * kTabGap
            local extra = math.floor(spare / count)
            local shift = 0
            for _, tab in ipairs(tabs) do
                if tab.row == r then
                    tab.x = tab.x + shift
                    -- The last one takes what the rounding left.
                    tab.width = tab.width + (tab == last and spare - extra * (count - 1) or extra)
                    shift = shift + extra
                end
            end
        end
        return {tabs = tabs, rows = rows, size = size}
    end
    for size = kTabFontLargest, kTabFontSmallest, -1 do
        local layout = Try(size, true, 1) or Try(size, false, 1)
        if layout ~= nil then
            return layout
        end
    end
    -- More than one row: the fewest rows of even counts (19 tabs in two rows: 10 and 9) at the
    -- largest size whose labels stay legible in the window, not one full row and a short one
    -- at the smallest size.
    local unit = width > 0 and QuarnEngine.Screen.width / width or 1 -- window pixels a canvas unit
    local legible = math.max(kTabFontSmallest, math.min(kTabFontLargest, math.ceil(kTabLegiblePixels / unit)))
    for rows = 2, #screens do
        for size = kTabFontLargest, legible, -1 do
            local layout = Try(size, false, rows, false, math.ceil(#screens / rows))
            if layout ~= nil and layout.rows == rows then
                return layout
            end
        end
    end
    return Try(kTabFontSmallest, false, #screens) or Try(kTabFontSmallest, false, #screens, true)
end

-- The bar and its tabs, made once; LayOutBar places them for the canvas's width.
local bar = {object = nil, measure = nil, width = nil}

-- The selectables' navigation mode that takes no part in keyboard navigation.
local kNavigationNone = 0

local function BuildTabBar(root)
    local object = UI.DefaultControlFactory.BuildButton()
    object.name = "Screen Tab Bar"
    object.transform:SetParent(root.transform, false)
    -- The bar's own button does nothing; its image is the bar's backing. Its label measures the
    -- tabs' labels (the same font as theirs) and stays empty.
    object:GetComponent(vlua.typeof(UI.Button)).interactable = false
    object:GetComponent(vlua.typeof(UI.Image)).color = Color.New(0.08, 0.09, 0.11, 0.92)
    bar.object = object
    bar.measure = object.transform:GetChild(0).gameObject:GetComponent(vlua.typeof(UI.Text))
    bar.measure.text = ""
    for i, screen in ipairs(screens) do
        local tab = UI.DefaultControlFactory.BuildButton()
        tab.name = "Screen Tab " .. screen.name
        tab.transform:SetParent(object.transform, false)
        screen.tabImage = tab:GetComponent(vlua.typeof(UI.Image))
        screen.tabLabel = tab.transform:GetChild(0).gameObject:GetComponent(vlua.typeof(UI.Text))
        local button = tab:GetComponent(vlua.typeof(UI.Button))
        -- No navigation: Left and Right (the screens' own keys) do not walk a selection along
        -- the tabs for Return or Space to press, and a click leaves no tab selected; the lit tab
        -- is the shown screen's alone.
        button.navigationMode = kNavigationNone
        button:AddClickListener(function()
            SampleScreens.Switch(i, "tab")
        end)
        screen.tab = tab
    end
end

-- Lays the bar out for a canvas `width` units wide (at start and after every resize): the
-- tabs' places, labels and size, the bar's height and the pages below it.
local function LayOutBar(width)
    bar.width = width
    local layout = LayOutTabs(bar.measure, width)
    bar.measure.text = ""
    local height = kTabBarHeight + (layout.rows - 1) * (kTabRowHeight + kTabGap)
    -- Read by the diagnostics bench, whose top stays below the bar's rows.
    SampleScreens.barHeight = height
    local rect = RectOf(bar.object)
    rect.anchorMin = Vector2.New(0, 1)
    rect.anchorMax = Vector2.New(1, 1)
    rect.pivot = Vector2.New(0.5, 1)
    rect.offsetMin = Vector2.New(0, -height)
    rect.offsetMax = Vector2.New(0, 0)
    local described = {}
    for i, screen in ipairs(screens) do
        local placed = layout.tabs[i]
        local x, y = 3 + placed.x, 3 + (placed.row - 1) * (kTabRowHeight + kTabGap)
        SampleScreens.Place(screen.tab, x, y, placed.width, kTabRowHeight)
        screen.tabLabel.text = placed.label
        screen.tabLabel.fontSize = layout.size
        screen.tabCentre = Vector3.New(placed.width / 2, -kTabRowHeight / 2, 0)
        described[i] = string.format("%s %d %.1f %.1f", screen.name, placed.row, x, placed.width)
    end
    for _, screen in ipairs(screens) do
        if screen.page ~= nil then
            Stretch(RectOf(screen.page), height)
        end
    end
    log(string.format("SampleScreens: tab bar of %.1f units, %d row%s at size %d: %s", width, layout.rows,
        layout.rows == 1 and "" or "s", layout.size, table.concat(described, ", ")))
end

-- The canvas's width in its units (its scaler sets the scale from the screen's size).
local canvasComponent = nil
local function CanvasWidth()
    local scale = canvasComponent ~= nil and canvasComponent.scaleFactor or 1
    return QuarnEngine.Screen.width / ((scale ~= nil and scale > 0) and scale or 1)
end

-- The main camera frames the same view at every window shape: what it shows of each 3D screen
-- in the default window (16:9, under a tab bar of one row) stays in sight below the bar's rows
-- of the moment. A narrower window widens the vertical field of view until the default view's
-- width fits (the subjects keep their share of the width), a taller bar until the default
-- view's top clears it; a window of 16:9 or wider (1334 x 750, 960 x 540) keeps the scene's own.
local kFitAspect = 16 / 9
local kFitBarShare = kTabBarHeight / 256
local fit = {own = nil, aspect = nil, bar = nil}

-- The vertical field of view (degrees) that keeps in sight what a camera of field `own` shows in
-- the default window (16:9, its top `ownBar` of the height under a bar) at a window of `aspect`
-- whose bar takes `bar` of its height, and what that default picture is then scaled by about the
-- window's middle (1: as placed). Every camera a screen or scene frames its subjects with is
-- fitted by this rule.
function SampleScreens.FittedField(own, aspect, ownBar, bar)
    -- Half the view's height and its free top at unit distance, as the default window shows them.
    local half = math.tan(math.rad(own) / 2)
    local top = half * (1 - 2 * ownBar)
    local wanted = math.max(half * kFitAspect / aspect, top / (1 - 2 * bar))
    local fov = wanted > half * (1 + 1e-9) and math.deg(2 * math.atan(wanted)) or own
    return fov, math.min(1, half / wanted)
end

local function FitView()
    local Screen = QuarnEngine.Screen
    if mainCamera == nil or fit.own == nil or Screen.width <= 0 or Screen.height <= 0 then
        return
    end
    local aspect = Screen.width / Screen.height
    local scale = canvasComponent ~= nil and canvasComponent.scaleFactor or 1
    local canvasHeight = Screen.height / ((scale ~= nil and scale > 0) and scale or 1)
    local barShare = math.min((SampleScreens.barHeight or kTabBarHeight) / canvasHeight, 0.4)
    if fit.aspect ~= nil and math.abs(aspect - fit.aspect) < 1e-4 and math.abs(barShare - fit.bar) < 1e-4 then
        return
    end
    fit.aspect, fit.bar = aspect, barShare
    local fov, scale = SampleScreens.FittedField(fit.own, aspect, kFitBarShare, barShare)
    SampleScreens.fitScale = scale
    -- Under a headset the device sets the field of view.
    if math.abs(fov - mainCamera.fieldOfView) > 0.01 and not mainCamera.stereoEnabled then
        mainCamera.fieldOfView = fov
        log(string.format("SampleScreens: main camera's field of view %.1f for a %d x %d window", fov, Screen.width,
            Screen.height))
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

-- The showcase's frame rate on a small machine: by default the sun's shadow map follows the
-- quality level's resolution (the scene's light asks for the largest map, some 16 times the
-- pixels a software renderer fills at the level's size). "-sample-full-quality" or the key Q
-- gives the light its own resolution again; Q once more goes back.
local quality = {full = false, lights = {}}

local function ApplyQuality(full, how)
    quality.full = full
    for _, entry in ipairs(quality.lights) do
        entry.light.shadowResolution = full and entry.own or -1
    end
    log("SampleScreens: " .. (full and "full" or "default") .. " quality (" .. how .. ")")
end

local function StartQuality()
    local Light = QuarnEngine.Light
    local sun = Light ~= nil and GameObject.Find("Sun") or nil
    local light = sun ~= nil and sun:GetComponent(vlua.typeof(Light)) or nil
    if light ~= nil then
        quality.lights[#quality.lights + 1] = {light = light, own = light.shadowResolution}
    end
    ApplyQuality(Argument("sample-full-quality") ~= nil, "start")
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
    if camera ~= nil then
        cameraPosition, cameraRotation = camera.transform.position, camera.transform.rotation
        fit.own = camera.fieldOfView
    end
    for _, name in ipairs(SampleScreens.worldOnlyObjects) do
        local object = GameObject.Find(name)
        if object ~= nil then
            worldOnly[#worldOnly + 1] = object
        end
    end
    -- Everything sits inside the device's safe area.
    local root = MakeHolder("Screens", canvasObject.transform)
    Stretch(RectOf(root), 0)
    SampleScreens.root = root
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
                    -- The move keeps the rect's own values; a kept item is put back where it
                    -- stood in the window (a caption made off the canvas stands by the window's
                    -- bottom-left corner in window pixels, a canvas object by the canvas, whose
                    -- centre is not the page's under the bar).
                    local stood = item.keep and object.transform.position or nil
                    object.transform:SetParent(screen.page.transform, false)
                    if stood ~= nil then
                        object.transform.position = stood
                    else
                        SampleScreens.Place(object, item[2], item[3], item[4], item[5], item.scale)
                    end
                else
                    logWarning("SampleScreens: " .. screen.name .. " has no item " .. tostring(item[1]))
                end
            end
        end
    end
    canvasComponent = canvasObject:GetComponent(vlua.typeof(QuarnEngine.Canvas))
    -- Row prefabs stay out of sight under an inactive holder (their clones are active).
    local prefabs = MakeHolder("Screen Prefabs", root.transform)
    for _, name in ipairs(SampleScreens.prefabHolders or {}) do
        local holder = canvasObject.transform:Find(name)
        if holder ~= nil then
            holder:SetParent(prefabs.transform, false)
        end
    end
    prefabs:SetActive(false)
    BuildTabBar(root)
    LayOutBar(CanvasWidth())
    local wanted = Argument("sample-screen")
    local index = 1
    local toured = Argument("sample-screens")
    if toured == false then
        log("SampleScreens: -sample-screens needs names; screens are " .. table.concat(SampleScreens.Names(), ", "))
    elseif toured ~= nil then
        local stops = TourStops(toured)
        if #stops > 0 then
            tour = {stops = stops, at = 1, read = false}
        end
    end
    if tour ~= nil then
        -- The tour's first stop, shown as a start on it would show it.
        index = tour.stops[1]
        if wanted ~= nil then
            log("SampleScreens: -sample-screen is left aside: the tour starts on " .. screens[index].name)
        end
    elseif wanted == false then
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
    -- The first screen is shown without being hidden first: what runs on it runs on from the
    -- scene's start (the walkers' patrols, which hidden would pause and set out again).
    for i, screen in ipairs(screens) do
        if i ~= index then
            SetShown(screen, false)
        end
    end
    StartQuality()
    capture = Argument("sample-capture") ~= nil
    captureResizes = Argument("sample-capture-resizes") ~= nil
    giRestart = Argument("sample-gi-restart") ~= nil
    shakeBeforeCapture = Argument("sample-shake-before-capture") ~= nil
    quitOnceCaptured = Argument("sample-quit-once-captured")
    if quitOnceCaptured ~= nil and quitOnceCaptured ~= false then
        local index = IndexOf(quitOnceCaptured)
        if index == nil then
            log("SampleScreens: unknown screen \"" .. quitOnceCaptured .. "\" to quit once captured; quitting once captured")
            quitOnceCaptured = true
        else
            quitOnceCaptured = screens[index].name
        end
    else
        quitOnceCaptured = quitOnceCaptured ~= nil
    end
    tourAnswerLate = tonumber(Argument("sample-tour-answer-late") or "") or 0
    tourStopFrames = tonumber(Argument("sample-tour-stop-frames") or "") or 0
    if capture and QuarnEngine.Time ~= nil then
        -- Captured pictures follow the frame count, not the machine's speed: game time steps by a
        -- fixed 1/30 s a frame, so what moves (the swaying tree, the walkers) is where it is
        -- meant to be 40 frames after its screen was shown.
        pcall(function() QuarnEngine.Time.captureFramerate = 30 end)
    end
    SampleScreens.Switch(index, tour ~= nil and "tour" or (wanted and index ~= 1 and "argument" or "start"))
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
    if Input.GetKeyDown("q") then
        ApplyQuality(not quality.full, "key")
        return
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

-- The real-time GI's state this frame, logged when it changes (true and unlogged without the
-- binding: nothing to wait for).
local function ReadGI()
    local GI = QuarnEngine.RealtimeGI
    if GI == nil then
        giSettled = true
        return true
    end
    local settled = GI.settled
    if settled ~= giSettled then
        giSettled = settled
        if settled then
            log("SampleScreens: GI settled after " .. tostring(GI.solverUpdates) .. " solver updates")
        else
            log("SampleScreens: GI solving")
        end
    end
    return settled
end

-- Whether the main camera's shake is running (read in the script's update, before the frame is
-- drawn: a shake the actor's hit starts later in this frame moves the camera from the next one).
local function CameraShaking()
    local RandomShake = Velmora ~= nil and Velmora.Game ~= nil and Velmora.Game.RandomShake or nil
    if mainCamera == nil or RandomShake == nil then
        return false
    end
    local shake = mainCamera.gameObject:GetComponent(vlua.typeof(RandomShake))
    return shake ~= nil and shake:IsShaking()
end

-- The test seam's hit: the actor's trigger set hears "Hit" (its camera shake among its
-- triggers), as at each of its attacks. False without the actor.
local function RaiseActorHit()
    local Game = Velmora ~= nil and Velmora.Game or nil
    local actor = GameObject.Find("Sample Actor")
    if Game == nil or Game.ActorTriggerSet == nil or actor == nil then
        return false
    end
    local triggers = actor:GetComponent(vlua.typeof(Game.ActorTriggerSet))
    if triggers == nil then
        return false
    end
    triggers:RaiseEvent("Hit")
    return true
end

-- Whether the real-time GI has settled (as of this frame's script update).
function SampleScreens.GISettled()
    return giSettled == true
end

function SampleScreens.Update()
    frames = frames + 1
    local settled = ReadGI()
    if current == nil then
        return
    end
    -- A window resized while running: the bar is laid out again for the new width (the canvas's
    -- scaler has followed the screen by now).
    local width = CanvasWidth()
    if bar.width ~= nil and math.abs(width - bar.width) > 0.5 then
        LayOutBar(width)
        LogTabCentres()
    end
    FitView()
    local Screen = QuarnEngine.Screen
    local size = Screen.width .. "x" .. Screen.height
    if captureResizes and seenSize ~= nil and size ~= seenSize then
        local ScriptUtility = Velmora ~= nil and Velmora.Game ~= nil and Velmora.Game.ScriptUtility or nil
        if ScriptUtility ~= nil then
            log("SampleScreens: capturing the resize's frame at " .. size)
            ScriptUtility.TakeScreenshot("resize_" .. size .. ".png", function(stored)
                log("SampleScreens: captured the resize's frame at " .. size .. " " .. tostring(stored))
            end, 1)
        end
    end
    seenSize = size
    FindMissing()
    CheckKeys()
    StepTour()
    QuitOnceCaptured()
    for name, running in pairs(SampleScreens.running) do
        if name ~= screens[current].name then
            SampleScreens.Worked(name, running())
        end
    end
    local screen = screens[current]
    if screen.Step ~= nil then
        screen.Step(frames)
    end
    local ScriptUtility = Velmora ~= nil and Velmora.Game ~= nil and Velmora.Game.ScriptUtility or nil
    local Time = QuarnEngine.Time
    local sinceLoad = Time ~= nil and Time.timeSinceLevelLoad or kCaptureSinceLoad
    local moving = SampleScreens.Moved(screen.name)
    local atRest = not moving or frames - shownAt >= kCaptureFrames + kCaptureRestFrames
    local ready = capture and not captured[screen.name] and frames - shownAt >= kCaptureFrames and sinceLoad >= kCaptureSinceLoad
        and atRest and ScriptUtility ~= nil
    if ready and giRestart and not giRestarted[screen.name] and QuarnEngine.RealtimeGI ~= nil then
        giRestarted[screen.name] = true
        QuarnEngine.RealtimeGI.Restart()
        log("SampleScreens: GI restarted before the capture of " .. screen.name)
        settled = ReadGI()
    end
    local lit = settled or frames - shownAt >= kCaptureGIFrames
    if ready and lit and shakeBeforeCapture and shakeRaised[screen.name] == nil then
        if RaiseActorHit() then
            shakeRaised[screen.name] = "raised"
            shakeRaisedAt[screen.name] = frames
            log("SampleScreens: actor hit raised before the capture of " .. screen.name)
        else
            shakeRaised[screen.name] = "seen"
            logWarning("SampleScreens: no actor to raise a hit before the capture of " .. screen.name)
        end
    end
    local shaking = CameraShaking()
    if shaking ~= shakeLogged then
        -- Each change, so a driver that grabs the window can wait for a still camera.
        shakeLogged = shaking
        log("SampleScreens: camera shake " .. (shaking and "began" or "ended"))
    end
    if shakeRaised[screen.name] == "raised" then
        if shaking then
            shakeRaised[screen.name] = "seen"
            log("SampleScreens: camera shaking before the capture of " .. screen.name)
        elseif frames - shakeRaisedAt[screen.name] >= (actorShown and kCaptureShakeFrames or kShakeBeginFrames) then
            shakeRaised[screen.name] = "seen"
            if actorShown then
                logWarning("SampleScreens: the raised hit did not shake the camera before the capture of " .. screen.name)
            else
                log("SampleScreens: the camera stayed still after the raised hit on " .. screen.name .. ", which does not show the actor")
            end
        else
            ready = false
        end
    end
    if ready and shaking then
        shakeWaitFrom[screen.name] = shakeWaitFrom[screen.name] or frames
    end
    local steady = not shaking or frames - (shakeWaitFrom[screen.name] or frames) >= kCaptureShakeFrames
    if ready and lit and steady then
        captured[screen.name] = true
        local name = screen.name
        if moving then
            logWarning("SampleScreens: " .. name .. " captured while still moving")
        end
        if shaking then
            logWarning("SampleScreens: " .. name .. " captured while the camera shook")
        elseif shakeWaitFrom[name] ~= nil then
            log("SampleScreens: " .. name .. " waited " .. (frames - shakeWaitFrom[name]) .. " frames for the camera's shake to end")
        end
        if not settled then
            logWarning("SampleScreens: " .. name .. " captured before the GI settled")
        end
        if tour ~= nil and Time ~= nil then
            log(string.format("SampleScreens: tour captures %s at game time %.3f", name, Time.time))
        end
        ScriptUtility.TakeScreenshot("screen_" .. name .. ".png", function(stored)
            captureEnded[name] = frames
            log("SampleScreens: captured " .. name .. " " .. tostring(stored))
        end, 1)
    end
    if tour ~= nil and capture then
        -- Held from the frame after the capture is asked for (and the fit read: a text filled on
        -- a game-time clock is waited for in game time) until the tour moves on, and while a ready
        -- capture waits for the GI (its solve mostly steps with the frames, but not on a loaded
        -- machine; not while the camera shakes: its shake ends in game time).
        HoldTime((captured[screen.name] and tour.read and current == tour.stops[tour.at]) or (ready and not lit and not shaking))
    end
end

return SampleScreens
