-- The showcase's pages on a narrow window (a phone's, portrait or landscape). Each page's items
-- are placed for the page of the default window: 455 units wide and 232 tall under a bar of one
-- row (a canvas 256 units tall, 1334 x 750). A narrower canvas, or a taller bar, shows that page
-- scaled down uniformly onto the part of the window where the main camera now shows the default
-- window's view (SampleScreens fits the view to the window's width and below the bar), so every
-- text and control stays whole inside the window and a caption keeps its place by its subject.
-- The texts registered as captions keep a least scale instead and wrap within the width their
-- screen gave them, their box (and their band) growing to their lines. The default window and any as wide
-- (960 x 540) keep their pages as placed. Each text's drawn extent is logged once a screen shows
-- (SamplePageFit.LogExtents).
-- A dense page (many texts and controls side by side) scaled so falls to some 6-8 px glyphs in a
-- portrait window: such a page gives a layout of its own for it (SamplePageFit.Portrait), its
-- items in one or two columns down the window's height, placed at the scale that fills the
-- window's width or the height under the bar, whichever is less; back on a landscape window
-- every item takes its place again.
local SamplePageFit = {}

local kPageWidth = 455
local kPageHeight = 232
local kBarHeight = 24
local kCaptionLeast = 0.6
local kCaptionMargin = 8

local root = nil -- the "Screens" holder
local canvas = nil
local fitted = {width = nil, top = nil} -- the canvas's width and the bar's height fitted for
-- Registered captions: {holder, label, band} (`band` the dark band behind, or nil) and, once
-- fitted, their size and place as the screens placed them.
local captions = {}
-- The pages left as placed at every width (a page that lays itself out for the window's own
-- width would be named here; every showcase page is fitted).
SamplePageFit.unfitted = {}

local function RectOf(object)
    return object:GetComponent(vlua.typeof(QuarnEngine.RectTransform))
end

-- The pages with a portrait layout of their own: "Screen NAME" -> {width, height, items, spots,
-- saved, shown} (see SamplePageFit.Portrait).
local portraits = {}
-- The window's margin round a portrait layout, and the lower read-outs' band (the frame rate's
-- and the memory's lines, 12 px each at every window size) it keeps clear of, in window pixels.
local kPortraitMargin = 4
local kReadOutPixels = 40

-- A page's layout for a portrait window: `layout.width` x `layout.height` page units, and
-- `layout.items`: the page's items by name, each {x, y [, w, h] [, scale = s]} from the
-- layout's top-left corner as SampleScreens.Place takes them (an item not named keeps its place;
-- a scale not given is 1). `layout.spots`: named places {x, y} for what a page's script draws
-- itself (SamplePageFit.PortraitSpot).
function SamplePageFit.Portrait(screenName, layout)
    portraits["Screen " .. screenName] = layout
end

-- The scale (canvas units a page unit) and the top-left corner (canvas units from the canvas's
-- top-left) of a portrait layout on a canvas `width` by `height` units under a bar `bar` tall:
-- centred in the window between the bar and the read-outs, as large as the width and that
-- height allow.
local function PortraitPlace(layout, width, height, bar)
    local px = QuarnEngine.Screen.height / height
    local margin = kPortraitMargin / px
    local across = width - 2 * margin
    local down = height - bar - margin - kReadOutPixels / px
    local scale = math.max(0.05, math.min(across / layout.width, down / layout.height))
    return scale, (width - layout.width * scale) / 2, bar + margin + math.max(0, down - layout.height * scale) / 2
end

-- The page's items at their portrait places, their own kept to be given back.
local function ApplyPortrait(page, layout)
    local first = layout.saved == nil
    layout.saved = layout.saved or {}
    for i = 0, page.transform.childCount - 1 do
        local object = page.transform:GetChild(i).gameObject
        local place = layout.items[object.name]
        local rect = place ~= nil and RectOf(object) or nil
        if rect ~= nil then
            if first then
                layout.saved[object.name] = {object = object, anchorMin = rect.anchorMin, anchorMax = rect.anchorMax,
                    pivot = rect.pivot, position = rect.anchoredPosition, scale = object.transform.localScale,
                    -- A size the layout leaves alone stays the page script's (a bar's fill).
                    size = place[3] ~= nil and place[4] ~= nil and rect.sizeDelta or nil}
            end
            rect.anchorMin, rect.anchorMax, rect.pivot = Vector2.New(0, 1), Vector2.New(0, 1), Vector2.New(0, 1)
            if place[3] ~= nil and place[4] ~= nil then
                rect.sizeDelta = Vector2.New(place[3], place[4])
            end
            rect.anchoredPosition = Vector2.New(place[1], -place[2])
            local scale = place.scale or 1
            object.transform.localScale = Vector3.New(scale, scale, 1)
        end
    end
end

-- The page's items back at the places they had before the portrait layout.
local function RestoreLandscape(layout)
    for _, saved in pairs(layout.saved or {}) do
        local rect = RectOf(saved.object)
        rect.anchorMin, rect.anchorMax, rect.pivot = saved.anchorMin, saved.anchorMax, saved.pivot
        rect.anchoredPosition = saved.position
        if saved.size ~= nil then
            rect.sizeDelta = saved.size
        end
        saved.object.transform.localScale = saved.scale
    end
    layout.saved = nil
end

-- Whether the screen's page shows its portrait layout now, and that layout's scale and its
-- top-left corner (canvas units from the canvas's top-left).
function SamplePageFit.PortraitShown(screenName)
    local layout = portraits["Screen " .. screenName]
    if layout == nil or layout.shown == nil then
        return false
    end
    return true, layout.shown.scale, layout.shown.left, layout.shown.top
end

-- A spot of the screen's portrait layout (layout.spots[name]) in canvas units from the canvas's
-- top-left, and the layout's scale; nil while the page is not in its portrait layout.
function SamplePageFit.PortraitSpot(screenName, name)
    local layout = portraits["Screen " .. screenName]
    local spot = layout ~= nil and layout.spots ~= nil and layout.spots[name] or nil
    if spot == nil or layout.shown == nil then
        return nil
    end
    local shown = layout.shown
    return shown.left + spot[1] * shown.scale, shown.top + spot[2] * shown.scale, shown.scale
end

-- The page's scale and its top (canvas units from the canvas's top) for a canvas `width` by
-- `height` units under a bar `bar` units tall: the default window's page as the camera's fitted
-- view shows it, centred on the window's middle, its top no higher than the bar's bottom.
function SamplePageFit.Place(width, height, bar)
    local half = height / 2
    -- Never flipped nor vanishing: for a frame of a resize the bar can be laid out for a canvas
    -- that is not yet the window's.
    local scale = math.max(0.05, math.min(1, width / kPageWidth, (half - bar) / ((kPageHeight + kBarHeight) / 2 - kBarHeight)))
    if scale >= 1 then
        return 1, bar
    end
    local view = (kPageHeight + kBarHeight) * scale
    return scale, half - view / 2 + kBarHeight * scale
end

-- The canvas's size in its units (its scaler sets the scale from the screen's size).
local function CanvasSize()
    local scale = canvas ~= nil and canvas.scaleFactor or 1
    scale = (scale ~= nil and scale > 0) and scale or 1
    return QuarnEngine.Screen.width / scale, QuarnEngine.Screen.height / scale
end

-- A bar `bar` canvas units tall in window pixels.
function SamplePageFit.BarPixels(bar)
    local _, height = CanvasSize()
    return (bar or kBarHeight) * QuarnEngine.Screen.height / height
end

-- A caption whose text wraps at a least scale on a narrow page: its holder and text, and the
-- band behind it (optional).
function SamplePageFit.Caption(holder, label, band)
    captions[#captions + 1] = {holder = holder, label = label, band = band}
end

-- A banded caption wrapped at its least scale grows past what the screens gave it, over the
-- lower (or upper) part of its page's view and so over the subject. Where the window leaves room
-- beyond the page's edges (a portrait window: the fitted view is a band across its middle), the
-- band and its text hang there instead, clear of the view: beyond the edge it was placed along
-- if the room there holds it, else beyond the other. `roomBelow` and `roomAbove` are that room
-- in page units; the band's grown height is `bandHeight` page units.
local function HangCaption(caption, rect, bandHeight, roomBelow, roomAbove, lower)
    local bandRect = RectOf(caption.band)
    local bottom = bandRect.pivot.y < 0.5
    -- A band along the bottom is lowered by `lower` page units under its text.
    local y = caption.bandPosition.y - lower
    local fits = function(room) return room ~= nil and room >= bandHeight + kCaptionMargin end
    -- The shift that puts the band's top on the page's bottom edge, or its bottom on the page's
    -- top edge (a band along the bottom is anchored at the page's bottom, pivot at its own
    -- bottom; one along the top at the page's top, pivot at its own top).
    local below = bottom and -(y + bandHeight) or -(y + kPageHeight)
    local above = bottom and (kPageHeight - y) or (bandHeight - y)
    local shift, hung = 0, nil
    if fits(bottom and roomBelow or roomAbove) then
        shift, hung = bottom and below or above, bottom and "below" or "above"
    elseif fits(bottom and roomAbove or roomBelow) then
        shift, hung = bottom and above or below, bottom and "above" or "below"
    end
    caption.hung = hung
    bandRect.anchoredPosition = Vector2.New(caption.bandPosition.x, y + shift)
    rect.anchoredPosition = Vector2.New(caption.position.x, caption.position.y + shift)
end

local function FitCaption(caption, scale, roomBelow, roomAbove)
    caption.scale, caption.text = scale, caption.label.text
    caption.roomBelow, caption.roomAbove = roomBelow, roomAbove
    local rect = RectOf(caption.holder)
    if caption.size == nil then
        -- As the screens placed it.
        caption.size, caption.x = rect.sizeDelta, rect.anchoredPosition.x
        caption.position = rect.anchoredPosition
        caption.bandSize = caption.band ~= nil and RectOf(caption.band).sizeDelta or nil
        caption.bandPosition = caption.band ~= nil and RectOf(caption.band).anchoredPosition or nil
    end
    local parent = caption.holder.transform.parent
    if parent ~= nil and SamplePageFit.unfitted[parent.gameObject.name] then
        scale = 1
    end
    local own = math.max(scale, kCaptionLeast)
    local ratio = own / scale
    caption.holder.transform.localScale = Vector3.New(ratio, ratio, 1)
    if ratio <= 1 + 1e-6 then
        rect.sizeDelta = caption.size
        rect.anchoredPosition = caption.position
        caption.hung = nil
        if caption.band ~= nil then
            caption.band.transform.localScale = Vector3.New(1, 1, 1)
            RectOf(caption.band).sizeDelta = caption.bandSize
            RectOf(caption.band).anchoredPosition = caption.bandPosition
        end
        return
    end
    -- Within the span the screens gave it on the page (and the page's width, less a margin), in
    -- the caption's units: what stands beside it on the page stays clear.
    local width = math.min(caption.size.x, kPageWidth - caption.x - kCaptionMargin) / ratio
    rect.sizeDelta = Vector2.New(width, caption.size.y)
    -- A player without the text generator's calls keeps the box's height.
    local measured, lines = pcall(function() return caption.label.preferredHeight end)
    local height = math.max(caption.size.y, math.ceil(measured and lines or 0))
    rect.sizeDelta = Vector2.New(width, height)
    if caption.band ~= nil then
        -- The last line's glyphs reach below the lines' measured height: the band takes half a
        -- line more below the text (along the bottom it reaches further down, along the top its
        -- top stays put).
        local pad = math.ceil((caption.label.fontSize or 11) / 2)
        caption.band.transform.localScale = Vector3.New(ratio, ratio, 1)
        local bandHeight = caption.bandSize.y + height - caption.size.y + pad
        local bandRect = RectOf(caption.band)
        bandRect.sizeDelta = Vector2.New(caption.bandSize.x, bandHeight)
        HangCaption(caption, rect, bandHeight * ratio, roomBelow, roomAbove, bandRect.pivot.y < 0.5 and pad * ratio or 0)
    end
end

-- Whether the caption's page shows its portrait layout, which gives the caption its place and
-- scale.
local function OnPortraitPage(caption)
    local parent = caption.holder.transform.parent
    local layout = parent ~= nil and portraits[parent.gameObject.name] or nil
    return layout ~= nil and layout.shown ~= nil
end

-- Lays every page out for a canvas `width` units wide under a bar `top` units tall.
local function FitPages(width, bar)
    local _, height = CanvasSize()
    local scale, top = SamplePageFit.Place(width, height, bar)
    local first = nil
    -- A page with a portrait layout takes it in a portrait window where it comes out larger than
    -- the page scaled down; in any other window its items are where the screens placed them.
    local upright = QuarnEngine.Screen.height > QuarnEngine.Screen.width
    for i = 0, root.transform.childCount - 1 do
        local page = root.transform:GetChild(i).gameObject
        local name = page.name
        local layout = portraits[name]
        local portraitScale, portraitLeft, portraitTop = nil, nil, nil
        if layout ~= nil and upright and scale < 1 then
            portraitScale, portraitLeft, portraitTop = PortraitPlace(layout, width, height, bar)
            if portraitScale <= scale then
                portraitScale = nil
            end
        end
        if layout ~= nil and portraitScale == nil then
            RestoreLandscape(layout)
            layout.shown = nil
        end
        if portraitScale ~= nil then
            local rect = RectOf(page)
            rect.anchorMin, rect.anchorMax, rect.pivot = Vector2.New(0, 1), Vector2.New(0, 1), Vector2.New(0, 1)
            rect.sizeDelta = Vector2.New(layout.width, layout.height)
            rect.anchoredPosition = Vector2.New(portraitLeft, -portraitTop)
            page.transform.localScale = Vector3.New(portraitScale, portraitScale, 1)
            ApplyPortrait(page, layout)
            layout.shown = {scale = portraitScale, left = portraitLeft, top = portraitTop}
            first = first or page
            log(string.format("SamplePageFit: %s in its portrait layout at scale %.3f, %.0f x %.0f units from %.1f, %.1f",
                name:sub(8), portraitScale, layout.width, layout.height, portraitLeft, portraitTop))
        elseif name:sub(1, 7) == "Screen " and name ~= "Screen Tab Bar" and name ~= "Screen Prefabs"
            and not SamplePageFit.unfitted[name] and scale < 1 then
            -- SampleScreens stretched it under the bar: the same box at the design width, scaled.
            local rect = RectOf(page)
            rect.anchorMin = Vector2.New(0, 1)
            rect.anchorMax = Vector2.New(0, 1)
            rect.pivot = Vector2.New(0, 1)
            rect.sizeDelta = Vector2.New(width / scale, kPageHeight)
            rect.anchoredPosition = Vector2.New(0, -top)
            page.transform.localScale = Vector3.New(scale, scale, 1)
            first = first or page
        elseif name:sub(1, 7) == "Screen " then
            page.transform.localScale = Vector3.New(1, 1, 1)
        end
    end
    -- The room the window leaves below the fitted page and above it (under the bar), in page
    -- units.
    fitted.scale, fitted.pageTop = scale, top
    local roomBelow = (height - top - kPageHeight * scale) / scale
    local roomAbove = (top - bar) / scale
    for _, caption in ipairs(captions) do
        if not OnPortraitPage(caption) then
            FitCaption(caption, scale, roomBelow, roomAbove)
        end
    end
    log(string.format("SamplePageFit: pages at scale %.3f, top %.1f, for a canvas %.1f units wide under a bar %.0f tall",
        scale, top, width, bar))
    return first
end

function SamplePageFit.Start(canvasObject)
    local holder = canvasObject ~= nil and canvasObject.transform:Find("Screens") or nil
    root = holder ~= nil and holder.gameObject or nil
    canvas = canvasObject ~= nil and canvasObject:GetComponent(vlua.typeof(QuarnEngine.Canvas)) or nil
end

-- Each frame after the screens' own step: the pages fitted again when the canvas's width or the
-- bar's height `bar` has changed, or when SampleScreens has stretched them anew (it does when it
-- lays the bar out); the shown screen's texts' extent logged 30 frames after it shows or after
-- its page is fitted again (its texts filled by then, before its capture).
local kLogAfter = 30
-- A screen whose script fills a text some time after it shows, on a clock of the machine's pace
-- (the Stats overlay's first report, once a second of game time): its name -> a function
-- answering true until then. Which text 30 frames show would hang on the machine's load, so the
-- extent is logged again once it is filled (at most this many frames later, then with a warning):
-- the fit of both texts is read.
SamplePageFit.filling = {}
local kFillFrames = 150
local frame = 0
local pending = {name = nil, at = nil, filled = nil}
local firstFitted = nil

function SamplePageFit.Update(bar)
    if root == nil or bar == nil then
        return
    end
    frame = frame + 1
    local width = CanvasSize()
    local stretched = firstFitted ~= nil and RectOf(firstFitted).anchorMax.x > 0.5
    local changed = fitted.width == nil or math.abs(width - fitted.width) > 0.5 or math.abs(bar - fitted.top) > 0.5
    if changed or stretched then
        fitted.width, fitted.top = width, bar
        firstFitted = FitPages(width, bar)
    else
        -- A caption wrapped at its least scale whose script has changed its text since is fitted
        -- again to its new lines (one at its page's scale keeps its box).
        for _, caption in ipairs(captions) do
            if caption.scale ~= nil and caption.scale < kCaptionLeast and caption.label.text ~= caption.text and
                not OnPortraitPage(caption) then
                FitCaption(caption, caption.scale, caption.roomBelow, caption.roomAbove)
            end
        end
    end
    local SampleScreens = require("SampleScreens")
    local shown = SampleScreens.Current()
    if shown ~= pending.name or changed or stretched then
        pending.name, pending.at, pending.filled = shown, frame + kLogAfter, nil
    end
    if pending.at ~= nil and frame >= pending.at and shown ~= nil then
        local filling = SamplePageFit.filling[shown]
        if pending.filled == nil then
            SamplePageFit.LogExtents(shown)
            pending.filled = filling == nil or not filling()
        end
        local done = pending.filled
        if not done and not filling() then
            log(string.format("SamplePageFit: %s's texts filled %d frames later", shown, frame - pending.at))
            SamplePageFit.LogExtents(shown)
            done = true
        elseif not done and frame >= pending.at + kFillFrames then
            logWarning(string.format("SamplePageFit: %s's texts not filled %d frames later", shown, kFillFrames))
            done = true
        end
        if done then
            pending.at, pending.filled = nil, nil
            -- A tour of the screens ("-sample-screens") shows the next one now.
            SampleScreens.FitRead(shown)
        end
    end
end

-- The drawn extent of each text shown under `object` (active, not empty), in window pixels from
-- the left: the text's box as the canvas places it (its scale included), narrowed to the width
-- its lines take; and whether any text has more lines than its box holds. `w` and `h` are the
-- object's parent's size in its units. Fills the leftmost left, the rightmost right, the name of
-- the text that reaches furthest right and the names of the cut texts.
local function Extents(object, w, h, out)
    if not object.activeSelf then
        return
    end
    local rect = RectOf(object)
    if rect == nil then
        return
    end
    local aMin, aMax, size, pivot = rect.anchorMin, rect.anchorMax, rect.sizeDelta, rect.pivot
    local width, height = w * (aMax.x - aMin.x) + size.x, h * (aMax.y - aMin.y) + size.y
    local text = object:GetComponent(vlua.typeof(QuarnEngine.UI.Text))
    local used = text ~= nil and text.enabled and text.text ~= nil and text.text ~= "" and
        math.min(width, text.preferredWidth or width) or 0
    if used > 0 then
        local column = (text.alignment or 0) % 3
        local x = -pivot.x * width + (column == 0 and 0 or column == 1 and (width - used) / 2 or width - used)
        local y = -pivot.y * height
        local a = object.transform:TransformPoint(Vector3.New(x, y, 0))
        local b = object.transform:TransformPoint(Vector3.New(x + used, y, 0))
        if out.left == nil or a.x < out.left then
            out.left = a.x
        end
        if out.right == nil or b.x > out.right then
            out.right, out.widest = b.x, object.name
        end
        local lines = text.preferredHeight
        if lines ~= nil and lines > height + 1 then
            out.cut[#out.cut + 1] = object.name
        end
        if out.texts ~= nil then
            -- The rows its lines take (as tall as they are, placed in the box as the text is
            -- aligned), and its font's size, in window pixels.
            local taken = math.min(lines or height, height)
            local row = math.floor((text.alignment or 0) / 3)
            local linesTop = y + height - (row == 0 and 0 or row == 1 and (height - taken) / 2 or height - taken)
            local c = object.transform:TransformPoint(Vector3.New(x, linesTop, 0))
            local d = object.transform:TransformPoint(Vector3.New(x, linesTop - taken, 0))
            local e = object.transform:TransformPoint(Vector3.New(x, linesTop - (text.fontSize or 14), 0))
            local screenHeight = QuarnEngine.Screen.height
            out.texts[#out.texts + 1] = {name = object.name, left = a.x, right = b.x, top = screenHeight - c.y,
                bottom = screenHeight - d.y, size = math.abs(c.y - e.y)}
        end
    end
    for i = 0, object.transform.childCount - 1 do
        Extents(object.transform:GetChild(i).gameObject, width, height, out)
    end
end

-- Logs the texts' extent on the page named `page` ("Screen NAME"), if it has one.
function SamplePageFit.LogExtents(screenName)
    if root == nil then
        return
    end
    local page = root.transform:Find("Screen " .. screenName)
    if page == nil then
        return
    end
    local layout = portraits["Screen " .. screenName]
    local out = {cut = {}, texts = layout ~= nil and {} or nil}
    local width, height = CanvasSize()
    local ok, err = pcall(Extents, page.gameObject, width, height, out)
    if not ok then
        logWarning("SamplePageFit: " .. tostring(err))
        return
    end
    if out.right == nil then
        return
    end
    log(string.format("SamplePageFit: %s texts from %.0f to %.0f of %d px (furthest %s), cut %s", screenName, out.left,
        out.right, QuarnEngine.Screen.width, out.widest, #out.cut == 0 and "none" or table.concat(out.cut, ",")))
    SamplePageFit.LogCaptions(page.gameObject, screenName)
    if out.texts ~= nil then
        SamplePageFit.LogTexts(screenName, layout, page.gameObject, out.texts)
    end
end

-- A page with a portrait layout: the layout it shows and its scale, the bar's bottom, and each
-- text's rows and columns and its font's size in window pixels (its least named), so that a
-- test reads whether every text is legible, whole below the bar and clear of the others.
function SamplePageFit.LogTexts(screenName, layout, page, texts)
    local least = nil
    local parts = {}
    for _, t in ipairs(texts) do
        if least == nil or t.size < least.size then
            least = t
        end
        parts[#parts + 1] = string.format("%s @ %.1f %.1f %.1f %.1f %.1f", t.name, t.left, t.top, t.right, t.bottom, t.size)
    end
    -- The page's items (its shown children) by their boxes' corners, so that a placement given
    -- back is read whole, not its texts alone.
    local items = {}
    local screenHeight = QuarnEngine.Screen.height
    for i = 0, page.transform.childCount - 1 do
        local object = page.transform:GetChild(i).gameObject
        local rect = object.activeSelf and RectOf(object) or nil
        if rect ~= nil then
            local size, pivot = rect.sizeDelta, rect.pivot
            local a = object.transform:TransformPoint(Vector3.New(-pivot.x * size.x, (1 - pivot.y) * size.y, 0))
            local b = object.transform:TransformPoint(Vector3.New((1 - pivot.x) * size.x, -pivot.y * size.y, 0))
            items[#items + 1] = string.format("%s @ %.1f %.1f %.1f %.1f", object.name, a.x, screenHeight - a.y, b.x,
                screenHeight - b.y)
        end
    end
    log(string.format("SamplePageFit: %s layout %s at scale %.3f in a %d x %d px window under a bar to %.1f px, " ..
        "least glyph %.1f px (%s): texts %s; items %s", screenName, layout.shown ~= nil and "portrait" or "landscape",
        page.transform.localScale.x, QuarnEngine.Screen.width, screenHeight, SamplePageFit.BarPixels(fitted.top),
        least.size, least.name, table.concat(parts, " | "), table.concat(items, " | ")))
end

-- The rows (window pixels down from the top) an object's box takes: its top and its bottom.
local function Rows(object)
    local rect = RectOf(object)
    local size, pivot = rect.sizeDelta, rect.pivot
    local a = object.transform:TransformPoint(Vector3.New(0, (1 - pivot.y) * size.y, 0))
    local b = object.transform:TransformPoint(Vector3.New(0, -pivot.y * size.y, 0))
    local height = QuarnEngine.Screen.height
    return height - a.y, height - b.y
end

-- Each banded caption on the page: the rows its lines take (from its box's top, bottom or middle
-- as the text is aligned, as tall as its lines) and the rows of its band, where it hangs, and the
-- rows of the page's fitted view (the default window's view below the bar).
function SamplePageFit.LogCaptions(page, screenName)
    for _, caption in ipairs(captions) do
        local holder = caption.holder
        if caption.band ~= nil and holder.transform.parent == page.transform and holder.activeInHierarchy then
            local top, bottom = Rows(holder)
            local rect = RectOf(holder)
            local box = rect.sizeDelta.y
            local lines = caption.label.preferredHeight or box
            local row = math.floor((caption.label.alignment or 0) / 3)
            local pixels = (bottom - top) / math.max(box, 1e-6)
            local first = top + (row == 0 and 0 or row == 1 and (box - lines) / 2 or box - lines) * pixels
            local bandTop, bandBottom = Rows(caption.band)
            local _, canvasHeight = CanvasSize()
            local px = QuarnEngine.Screen.height / canvasHeight
            local viewTop = (fitted.pageTop or kBarHeight) * px
            local viewBottom = viewTop + kPageHeight * (fitted.scale or 1) * px
            log(string.format("SamplePageFit: %s caption %s lines from %.1f to %.1f px down, band from %.1f to %.1f, " ..
                "view from %.1f to %.1f of %d px (%s)", screenName, holder.name, first, first + lines * pixels, bandTop,
                bandBottom, viewTop, viewBottom, QuarnEngine.Screen.height, caption.hung or "in place"))
        end
    end
end

return SamplePageFit
