-- A small level: walk up the ramp, push a crate off the platform, open the door, watch the
-- guard walk to the goal. Everything comes from Maps/level.map (written by
-- Scripts/Generate.lua from Scripts/Layout.lua) and the scripts of Scripts/Objects.
--
-- Keys: W/A/S/D walk, mouse looks, Space jumps, Shift runs, P toggles the night-vision post
-- effect, Tab lets the pointer go (a click in the window takes it again), Escape quits.
--
-- With no one at the keys (CORVANTIS_NONINTERACTIVE set, or +selfplay 1) the level plays
-- itself: the player walks up the ramp, pushes the crate, waits for the door while the
-- guard walks its route; it writes its first frame to Screenshots/start.pam, the view from
-- the platform to Screenshots/player.pam and its last frame, a look over the level, to
-- Screenshots/level.pam, prints what happened and ends. +generate 1 only writes the level's
-- files. +frames N ends after N frames. +visit NAME[,NAME...] takes the player to the places
-- of App.places in turn, backs it into each and writes what the camera sees there to
-- Screenshots/NAME.pam, then ends. Without a sound device the level plays silently.
App = App or {}

dofile("Scripts/Generate.lua")
dofile("Scripts/Layout.lua")

App.hints = {"W/A/S/D walk   mouse look   Space jump   Shift run", "P night vision   Tab free the pointer   Escape quit"}

-- Map hook: the level's entities by name.
function LevelEntity(entity)
	local name = entity:GetKeyValue("name")
	if name ~= "" then App.named[name] = entity end
	if name == "crate" then
		App.crates[#App.crates + 1] = entity
	end
end

function App:Start()
	if System:GetProperty("generate") ~= "" then
		Generate.All()
		return false
	end
	self.maxframes = tonumber((System:GetProperty("frames")))
	self.visits = System:GetProperty("visit")
	self.selfplay = System:GetProperty("selfplay") ~= "" or os.getenv("CORVANTIS_NONINTERACTIVE") ~= nil or
		self.visits ~= ""
	if FileSystem:GetFileType("Maps/level.map") ~= FileSystem.File then Generate.All() end

	local width = tonumber((System:GetProperty("width"))) or 1024
	local height = tonumber((System:GetProperty("height"))) or 768
	self.window = Window:Create("Corvantis level", 0, 0, width, height, Window.Titlebar + Window.Center)
	if not self.window then
		print("Could not open a window.")
		return false
	end
	self.context = Context:Create(self.window)
	if not self.context then
		print("Could not create a graphics context.")
		return false
	end
	self.font = self.context:GetFont()
	self.world = World:Create()

	self.named, self.crates = {}, {}
	if not Map:Load("Maps/level.map", "LevelEntity") then
		print("Error: The level's map did not load.")
		return false
	end
	self.player = self.named["player"]
	self.door = self.named["door"]
	self.guard = self.named["guard"]
	self.goal = self.named["goal"]
	self.pushed = self.crates[1]  -- the crate on the platform comes first in the map

	-- The player's body (the map gives the player its shadow, as it does the crates).
	local body = Model:Cylinder(16, self.player)
	body:SetScale(0.7, 1.7, 0.7)
	body:SetPosition(0, 0.85, 0)
	body:SetColor(0.3, 0.6, 1)
	-- The ears on it: none when the machine has no sound device.
	self.listener = Listener:Create(self.player)
	if self.listener then self.listener:SetPosition(0, 1.6, 0) end

	self.camera = Camera:Create()
	self.camera:SetClearColor(0.45, 0.6, 0.8, 1)
	self.camera:SetRange(0.1, 100)
	self.yaw, self.pitch = 0, 12
	self.nightvision = Shader:Load("Shaders/PostProcess/Night.shader")
	self.postfx = false

	-- A hum over the whole level (no sound and no source without a sound device).
	local ambient = Sound:Load("Sound/Level/ambient.wav")
	self.ambient = ambient and Source:Create()
	if self.ambient then
		self.ambient:SetSound(ambient)
		self.ambient:SetLoopMode(true)
		self.ambient:SetVolume(0.35)
		self.ambient:SetRange(200)
		self.ambient:SetPosition(Vec3(0, 2, 0))
		self.ambient:Play()
	end
	if ambient then ambient:Release() end

	self.crateat = self.pushed and self.pushed:GetPosition(true)
	self.top = -1
	self.frames = 0
	self.fps, self.fpsframes, self.fpsstart = 0, 0, Time:Millisecs()
	self.drawn, self.started = 0, Time:Millisecs()
	if self.visits ~= "" then
		self.plan = self:Visits(self.visits)
		if not self.plan then return false end
	elseif self.selfplay then
		self.plan = self:SelfPlay()
	end
	if not self.selfplay then self:TakePointer() end
	self:FollowCamera()
	return true
end

-- The self-playing run, as a list of steps; each gives the input of one frame and says
-- whether it is finished (and may do something when it is). Every step gives up after its
-- time so the run always ends.
function App:SelfPlay()
	local app = self
	local function P() return app.player:GetPosition(true) end
	local steps = {
		{what = "settle", time = 0.5, input = function() return 0, 0 end, done = function() return false end},
		{what = "up the ramp and push the crate", time = 12,
			input = function() return 6, 0 end,
			done = function()
				return app.pushed:GetPosition(true).y < Layout.platformtop - 0.3 or P().z >= Layout.platformend - 0.45
			end},
		{what = "turn to the door", time = 0.8,
			input = function(t)
				-- Night vision on while turning (the P key's effect), off when the waiting ends.
				if not app.postfx then app:TogglePostEffect() end
				app.yaw = math.min(40, t * 50)
				return -1, 0
			end,
			done = function() return false end},
		{what = "wait for the door and the guard", time = 25,
			input = function() return 0, 0 end,
			done = function()
				local door, guard = app.door.script, app.guard.script
				return door.opened and guard.atgoal
			end,
			-- What the player sees from the platform, for the level's test.
			finish = function()
				if app.postfx then app:TogglePostEffect() end
				app:Capture("Screenshots/player.pam", app:PlayerProbes())
			end},
		{what = "look over the level", time = 0.5,
			input = function()
				app.overview = true
				return 0, 0
			end,
			done = function() return false end},
	}
	return {steps = steps, index = 1, start = 0}
end

-- Places where walls stand close around the player, for +visit: where the player is put
-- (x, z), where it then faces (yaw, degrees, 0 toward +z) and the move and strafe speeds that
-- back it into the place.
App.places = {
	-- The north-east corner, on the top step, turned to face south: the north wall at its back,
	-- the east wall at its left.
	northeast = {at = {10.6, 10.6}, yaw = 180, move = -2, strafe = -2},
	-- The middle of the south wall, facing north: the wall at its back.
	south = {at = {0, -10.8}, yaw = 0, move = -2, strafe = 0},
}

-- The +visit run: for each named place a step that puts the player there, backs it into it
-- for 0.6 s, lets it stand, and writes the frame with a probe on the player's body.
function App:Visits(list)
	local app = self
	local steps = {}
	for name in list:gmatch("[^,%s]+") do
		local place = self.places[name]
		if not place then
			print("Error: No place called \"" .. name .. "\".")
			return nil
		end
		local placed = false
		steps[#steps + 1] = {what = "visit " .. name, time = 0.9,
			input = function(t)
				if not placed then
					placed = true
					app.player:SetPosition(place.at[1], 1, place.at[2], true)
					app.yaw, app.pitch = place.yaw, 12
				end
				if t < 0.6 then return place.move, place.strafe end
				return 0, 0
			end,
			done = function() return false end,
			finish = function()
				local p = app.player:GetPosition(true)
				app:Capture("Screenshots/" .. name .. ".pam", {{name .. " player", Vec3(p.x, p.y + 0.85, p.z)}})
			end}
	end
	return {steps = steps, index = 1, start = 0, visits = true}
end

-- Input for this frame: angle, move and strafe speeds, jump.
function App:Input()
	if self.plan then
		local step = self.plan.steps[self.plan.index]
		if not step then return 0, 0, 0, 0 end
		local t = (self.frames - self.plan.start) / 60
		local move, strafe = step.input(t)
		if step.done() or t >= step.time then
			if not step.done() and step.time > 1.5 then print("Self-play step ran out of time: " .. step.what) end
			print(string.format("Self-play: %s (%.1f s)", step.what, self.frames / 60))
			self:PrintCamera()
			if step.finish then step.finish() end
			self.plan.index = self.plan.index + 1
			self.plan.start = self.frames
		end
		return self.yaw, move, strafe, 0
	end
	local w = self.window
	self:Look()
	local speed = w:KeyDown(Key.Shift) and 6 or 3
	local move = ((w:KeyDown(Key.W) and 1 or 0) - (w:KeyDown(Key.S) and 1 or 0)) * speed
	local strafe = ((w:KeyDown(Key.D) and 1 or 0) - (w:KeyDown(Key.A) and 1 or 0)) * speed
	local jump = w:KeyHit(Key.Space) and 5 or 0
	if w:KeyHit(Key.P) then self:TogglePostEffect() end
	return self.yaw, move, strafe, jump
end

-- The mouse looks around while the level holds the pointer: hidden, and put back in the
-- middle of the window after each move. The engine moves the pointer only for the window
-- that has the focus, so a pointer that stays where it was, once the level has held it,
-- tells that the window lost the focus: the level lets it go, as it does on Tab. A click in
-- the window takes it back.
function App:TakePointer()
	if self.captured then return end
	self.captured, self.held = true, false
	self.window:HideMouse()
	print("Pointer taken.")
end

function App:FreePointer()
	if not self.captured then return end
	self.captured, self.held = false, false
	self.window:ShowMouse()
	print("Pointer free.")
end

function App:Look()
	local w = self.window
	-- A click is read every frame, so that one made while the pointer is held does not take
	-- it back after a Tab.
	local click = w:MouseHit(1)
	if w:KeyHit(Key.Tab) then
		self:FreePointer()
	elseif click then
		self:TakePointer()
	end
	if not self.captured then return end
	local cx, cy = math.floor(self.context:GetWidth() / 2), math.floor(self.context:GetHeight() / 2)
	local mouse = w:GetMousePosition()
	w:SetMousePosition(cx, cy)
	local now = w:GetMousePosition()
	if now.x ~= cx or now.y ~= cy then
		-- Not moved: the focus has gone (or has not come yet, before the first move).
		if self.held then self:FreePointer() end
		return
	end
	-- The first move only brings the pointer to the middle.
	if self.held then
		self.yaw = self.yaw + (mouse.x - cx) * 0.15
		self.pitch = math.max(-15, math.min(60, self.pitch + (mouse.y - cy) * 0.15))
	end
	self.held = true
end

function App:TogglePostEffect()
	self.postfx = not self.postfx
	if self.postfx and self.nightvision then
		self.camera:AddPostEffect(self.nightvision)
	else
		self.camera:ClearPostEffects()
	end
end

-- The camera stays behind and above the player, where the player looks, and looks at the
-- player's head. When a wall, the door or a crate stands between, it comes in front of it: a
-- sphere pick from the head toward the camera's place finds the nearest, and the camera
-- stops where the sphere touched. The sphere reaches past the corners of the camera's near
-- plane, so that the near plane never cuts into the surface in front. Where that would bring
-- the camera nearer the head than "near" (the player's back to a wall, or in a corner), it
-- stays "near" from the head and rises instead, 5 degrees at a time, until it has that room
-- (looking down over the player's head at the steepest); where it never has, it takes the
-- place with the most room, and when even that is nearer than "body" (in the player's body)
-- it looks over a shoulder. At the end of the self-playing run it looks over the level from
-- high above its east wall.
App.follow = {distance = 5.5, rise = 8, head = 1.4, near = 1.5, body = 1, steep = 85, step = 5}

-- The radius of the sphere the camera keeps clear: the distance from the camera to the
-- corners of its near plane, and a margin.
function App:CameraRoom()
	local near = self.camera:GetRange().x
	local t = math.tan(math.rad(self.camera:GetFOV() / 2))
	local aspect = self.context:GetWidth() / math.max(1, self.context:GetHeight())
	return near * math.sqrt(1 + t * t * (1 + aspect * aspect)) + 0.05
end

-- How far from the head, up to "distance", the camera can go toward yaw and rise (degrees),
-- and the direction.
function App:CameraReach(head, yaw, rise, distance, room, pick)
	local y, r = math.rad(yaw), math.rad(rise)
	local dir = Vec3(-math.sin(y) * math.cos(r), math.sin(r), -math.cos(y) * math.cos(r))
	if self.world:Pick(head, head + dir * distance, pick, room, true, Collision.Debris) then
		-- The pick gives the sphere's centre where it touched.
		return math.max(0, (pick.position - head):Dot(dir) - 0.02), dir
	end
	return distance, dir
end

function App:FollowCamera()
	if self.overview then
		self.camera:SetPosition(11, 8.5, 2.5)
		self.camera:AlignToVector(-15, -8.5, 1, 2)
		return
	end
	local f = self.follow
	local p = self.player:GetPosition(true)
	local head = Vec3(p.x, p.y + f.head, p.z)
	local room = self:CameraRoom()
	local pick = PickInfo()
	local best, bestdir = -1, nil
	local rise, distance = self.pitch + f.rise, f.distance
	while true do
		local reach, dir = self:CameraReach(head, self.yaw, rise, distance, room, pick)
		if reach > best then best, bestdir = reach, dir end
		if reach >= f.near or rise >= f.steep then break end
		rise, distance = math.min(f.steep, rise + f.step), f.near
	end
	if best < f.body then
		for _, side in ipairs({90, -90}) do
			local reach, dir = self:CameraReach(head, self.yaw + side, self.pitch + f.rise, f.distance, room, pick)
			if reach > best then best, bestdir = reach, dir end
		end
	end
	local at = head + bestdir * best
	self.camera:SetPosition(at)
	self.camera:AlignToVector(head - at, 2)
end

-- The camera's place and the player's, for whoever watches the output (and the level's test).
function App:PrintCamera()
	local c, p = self.camera:GetPosition(true), self.player:GetPosition(true)
	print(string.format("camera at %.2f %.2f %.2f player at %.2f %.2f %.2f", c.x, c.y, c.z, p.x, p.y, p.z))
end

function App:DrawHud()
	-- The current context: the window's, or the hidden one through which a buffer is drawn.
	local c = Context:GetCurrent()
	c:SetBlendMode(Blend.Alpha)
	c:SetColor(0, 0, 0, 0.55)
	c:DrawRect(8, 8, 420, 78)
	c:SetColor(1, 1, 1, 1)
	c:DrawText(string.format("%d fps", self.fps), 16, 14)
	c:DrawText(self.hints[1], 16, 38)
	c:DrawText(self.hints[2], 16, 58)
	local door = self.door and self.door.script
	if door and (door.opening or door.opened) then
		c:SetColor(1, 0.85, 0.2, 1)
		c:DrawText("The door is open.", 16, 94)
	end
	c:SetBlendMode(Blend.Solid)
end

function App:Draw()
	self.world:Render()
	self:DrawHud()
end

function App:Loop()
	if self.window:Closed() then return self:Finish("Window closed.") end
	if self.window:KeyHit(Key.Escape) then return self:Finish("Escape pressed.") end
	if self.plan then Time:Step(60) else Time:Update() end

	local angle, move, strafe, jump = self:Input()
	self.player:SetInput(angle, move, strafe, jump)
	self.world:Update()
	self.top = math.max(self.top, self.player:GetPosition(true).y)
	self:FollowCamera()
	-- Every step is drawn; playing itself, the level steps the clock by a 60th of a second,
	-- and waits when it runs faster than that, so that it plays the same way on any machine.
	if self.plan and not self.plan.visits and self.frames == 0 then
		self:PrintCamera()
		self:Capture("Screenshots/start.pam", self:StartProbes())
	end
	self:Draw()
	self.context:Sync(not self.plan)
	self.drawn = self.drawn + 1
	self.fpsframes = self.fpsframes + 1

	self.frames = self.frames + 1
	-- The frame rate the text shows: frames drawn in the last second of wall time.
	local now = Time:Millisecs()
	if now - self.fpsstart >= 1000 then
		self.fps = self.fpsframes * 1000 / (now - self.fpsstart)
		self.fpsframes, self.fpsstart = 0, now
	end
	if self.maxframes and self.frames >= self.maxframes then
		self:Report()
		return self:Finish("Done after " .. self.frames .. " frames.")
	end
	if self.plan and self.plan.visits and self.plan.index > #self.plan.steps then
		return self:Finish("Visits done after " .. self.frames .. " frames.")
	end
	if self.plan and self.plan.index > #self.plan.steps then
		self:Capture("Screenshots/level.pam", self:LastProbes())
		self:Report()
		return self:Finish("Self-play done after " .. self.frames .. " frames.")
	end
	return true
end

-- What happened, for whoever watches the output (and the level's test): where things went,
-- and where on the last frame the player should see them.
function App:Report()
	local function V(v) return string.format("%.2f %.2f %.2f", v.x, v.y, v.z) end
	print("player top " .. string.format("%.2f", self.top) .. " at " .. V(self.player:GetPosition(true)))
	if self.pushed then
		local now = self.pushed:GetPosition(true)
		print("crate from " .. V(self.crateat) .. " to " .. V(now))
	end
	-- How far the door entity itself turned (not what its script meant to do), and where it is.
	local door = self.door.script
	local turned = self.door:GetRotation().y - door.closed.y
	print("door turned " .. string.format("%.1f", turned) .. " opened " .. tostring(door.opened))
	local box = self.door:GetAABB()
	print("door box " .. V(box.min) .. " " .. V(box.max))
	local guard = self.guard.script
	print("guard at " .. V(self.guard:GetPosition(true)) .. " arrived " .. tostring(guard.arrived))
	if guard.setoff then
		print(string.format("guard set off at %.1f s with the player %.1f m away, walks done %d",
			guard.setoff.time / 1000, guard.setoff.distance, guard.legs))
	end
	for n, crate in ipairs(self.crates) do print("crate " .. n .. " knocks " .. crate.script.knocks) end
	print(string.format("frames drawn %d of %d and %d fps shown", self.drawn, self.frames, self.fps))
end

-- Where on the ground at height "ground" the shadow of the point "height" above an entity's
-- origin falls, along the sun's light.
function App:ShadowAt(entity, height, ground)
	local sun = self.named["sun"]:GetMatrix(true).k
	local p = entity:GetPosition(true)
	local t = (p.y + height - ground) / -sun.y
	return Vec3(p.x + sun.x * t, ground, p.z + sun.z * t)
end

-- What the level's test looks at on the first frame: the player, from inside the level.
function App:StartProbes()
	local p = self.player:GetPosition(true)
	return {{"start player", Vec3(p.x, p.y + 0.85, p.z)}}
end

-- A probe on the ground in the shadow of an entity (of the point "height" above its origin,
-- on the ground at "ground") and one beside it in the sun, "side" away.
function App:ShadowProbes(probes, name, entity, height, ground, side)
	local at = self:ShadowAt(entity, height, ground)
	probes[#probes + 1] = {name .. " shadow", at}
	probes[#probes + 1] = {name .. " lit", at + side}
	return probes
end

-- From behind the player on the platform: its shadow on the platform, which it stands on.
function App:PlayerProbes()
	local p = self.player:GetPosition(true)
	return self:ShadowProbes({{"player body", Vec3(p.x, p.y + 0.85, p.z)}}, "player", self.player, 0.85, p.y,
		Vec3(-1.2, 0, -0.7))
end

-- And on the last: the ground in the shadows of a crate and of the guard, and ground beside
-- each in the sun; the crate and the goal's marker.
function App:LastProbes()
	local crate = self.crates[#self.crates]
	local probes = self:ShadowProbes({}, "crate", crate, Layout.crate / 4, 0, Vec3(-2, 0, 0))
	local g = self.guard:GetPosition(true)
	self:ShadowProbes(probes, "guard", self.guard, 0.85, g.y, Vec3(1.2, 0, 0.7))
	probes[#probes + 1] = {"crate wood", crate:GetPosition(true)}
	probes[#probes + 1] = {"marker", self.goal.script.marker:GetPosition(true)}
	return probes
end

-- Renders one more frame into a buffer and writes it as a PAM image (RGBA, top row first),
-- with the screen places of the probes (name and point) the level's test looks at.
function App:Capture(path, probes)
	local w, h = self.context:GetWidth(), self.context:GetHeight()
	local buffer = Buffer:Create(w, h, 1, 1)
	buffer:Enable()
	buffer:Clear()
	self:Draw()
	for _, probe in ipairs(probes) do
		local s = self.camera:Project(probe[2])
		print(string.format("probe %s %d %d", probe[1], math.floor(s.x + 0.5), math.floor(s.y + 0.5)))
	end
	local pixels = buffer:GetColorTexture():GetPixels()
	buffer:Disable()
	self.context:Enable()
	FileSystem:CreateDir("Screenshots")
	local s = FileSystem:WriteFile(path)
	local header = string.format("P7\nWIDTH %d\nHEIGHT %d\nDEPTH 4\nMAXVAL 255\nTUPLTYPE RGB_ALPHA\nENDHDR\n", w, h)
	for i = 1, #header do s:WriteUChar(header:byte(i)) end
	local byte = string.byte
	for y = 0, h - 1 do
		local row = y * w * 4
		for x = 0, w - 1 do
			local r, g, b = byte(pixels, row + x * 4 + 1, row + x * 4 + 3)
			s:WriteInt(r + g * 256 + b * 65536 - 16777216)
		end
	end
	s:Release()
	buffer:Release()
	print("Frame written to " .. path .. ".")
end

function App:Finish(reason)
	print(reason)
	local seconds = (Time:Millisecs() - self.started) / 1000
	if seconds > 0 then print(string.format("Average frame rate: %.1f fps", self.drawn / seconds)) end
	if self.ambient then self.ambient:Release() end
	if self.nightvision then self.nightvision:Release() end
	self.world:Release()
	self.world = nil
	self.window:Release()
	self.window = nil
	return false
end
