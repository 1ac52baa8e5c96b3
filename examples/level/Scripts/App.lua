-- A small level: walk up the ramp, push a crate off the platform, open the door, watch the
-- guard walk to the goal. Everything comes from Maps/level.map (written by
-- Scripts/Generate.lua from Scripts/Layout.lua) and the scripts of Scripts/Objects.
--
-- Keys: W/A/S/D walk, mouse looks, Space jumps, Shift runs, P toggles the night-vision post
-- effect, Escape quits.
--
-- With no one at the keys (CORVANTIS_NONINTERACTIVE set, or +selfplay 1) the level plays
-- itself: the player walks up the ramp, pushes the crate, waits for the door while the
-- guard walks its route; then it writes its last frame to Screenshots/level.pam, prints
-- what happened and ends. +generate 1 only writes the level's files. +frames N ends
-- after N frames.
App = App or {}

dofile("Scripts/Generate.lua")
dofile("Scripts/Layout.lua")

App.hints = {"W/A/S/D walk   mouse look   Space jump   Shift run", "P night vision   Escape quit"}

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
	self.selfplay = System:GetProperty("selfplay") ~= "" or os.getenv("CORVANTIS_NONINTERACTIVE") ~= nil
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

	-- The player's body, and the ears on it.
	local body = Model:Cylinder(16, self.player)
	body:SetScale(0.7, 1.7, 0.7)
	body:SetPosition(0, 0.85, 0)
	body:SetColor(0.3, 0.6, 1)
	body:SetShadowMode(0)
	self.listener = Listener:Create(self.player)
	self.listener:SetPosition(0, 1.6, 0)

	self.camera = Camera:Create()
	self.camera:SetClearColor(0.45, 0.6, 0.8, 1)
	self.camera:SetRange(0.1, 100)
	self.yaw, self.pitch = 0, 12
	self.nightvision = Shader:Load("Shaders/PostProcess/Night.shader")
	self.postfx = false

	-- A hum over the whole level.
	local ambient = Sound:Load("Sound/Level/ambient.wav")
	self.ambient = Source:Create()
	if ambient then
		self.ambient:SetSound(ambient)
		ambient:Release()
	end
	self.ambient:SetLoopMode(true)
	self.ambient:SetVolume(0.35)
	self.ambient:SetRange(200)
	self.ambient:SetPosition(Vec3(0, 2, 0))
	self.ambient:Play()

	self.crateat = self.pushed and self.pushed:GetPosition(true)
	self.top = -1
	self.frames = 0
	self.fps, self.fpsframes, self.fpsstart = 0, 0, Time:Millisecs()
	self.drawn, self.started = 0, Time:Millisecs()
	self.plan = self.selfplay and self:SelfPlay() or nil
	if not self.selfplay then
		self.window:HideMouse()
		self.window:SetMousePosition(width / 2, height / 2)
	end
	return true
end

-- The self-playing run, as a list of steps; each gives the input of one frame and says
-- whether it is finished. Every step gives up after its time so the run always ends.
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
				-- Night vision on while turning (the P key's effect), off for the last look.
				if not app.postfx then app:TogglePostEffect() end
				app.yaw = math.min(40, t * 50)
				return -1, 0
			end,
			done = function() return false end},
		{what = "wait for the door and the guard", time = 25,
			input = function() return 0, 0 end,
			done = function()
				local door, guard = app.door.script, app.guard.script
				return door.opened and guard.arrived
			end},
		{what = "look over the level", time = 0.5,
			input = function()
				if app.postfx then app:TogglePostEffect() end
				app.overview = true
				return 0, 0
			end,
			done = function() return false end},
	}
	return {steps = steps, index = 1, start = 0}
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
			self.plan.index = self.plan.index + 1
			self.plan.start = self.frames
		end
		return self.yaw, move, strafe, 0
	end
	local w = self.window
	local cx, cy = self.context:GetWidth() / 2, self.context:GetHeight() / 2
	local mouse = w:GetMousePosition()
	self.yaw = self.yaw + (mouse.x - cx) * 0.15
	self.pitch = math.max(-30, math.min(60, self.pitch + (mouse.y - cy) * 0.15))
	w:SetMousePosition(cx, cy)
	local speed = w:KeyDown(Key.Shift) and 6 or 3
	local move = ((w:KeyDown(Key.W) and 1 or 0) - (w:KeyDown(Key.S) and 1 or 0)) * speed
	local strafe = ((w:KeyDown(Key.D) and 1 or 0) - (w:KeyDown(Key.A) and 1 or 0)) * speed
	local jump = w:KeyHit(Key.Space) and 5 or 0
	if w:KeyHit(Key.P) then self:TogglePostEffect() end
	return self.yaw, move, strafe, jump
end

function App:TogglePostEffect()
	self.postfx = not self.postfx
	if self.postfx and self.nightvision then
		self.camera:AddPostEffect(self.nightvision)
	else
		self.camera:ClearPostEffects()
	end
end

-- The camera stays behind and above the player, looking where the player looks; at the end
-- of the self-playing run it looks over the level from above the south room.
function App:FollowCamera()
	if self.overview then
		self.camera:SetPosition(3, 6.5, -3)
		self.camera:SetRotation(31.6, -26.6, 0)
		return
	end
	local p = self.player:GetPosition(true)
	local r = math.rad(self.yaw)
	local back, up = 5, 3.2
	self.camera:SetPosition(p.x - math.sin(r) * back, p.y + up, p.z - math.cos(r) * back)
	self.camera:SetRotation(self.pitch + 12, self.yaw, 0)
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
	-- Playing itself, the level shows every fourth step: it runs in game time, not in real time.
	if not self.plan or self.frames % 4 == 0 then
		self:Draw()
		self.context:Sync(not self.plan)
		self.drawn = self.drawn + 1
		self.fpsframes = self.fpsframes + 1
	end

	self.frames = self.frames + 1
	local now = Time:Millisecs()
	if now - self.fpsstart >= 1000 then
		self.fps = self.fpsframes * 1000 / (now - self.fpsstart)
		self.fpsframes, self.fpsstart = 0, now
	end
	if self.maxframes and self.frames >= self.maxframes then
		self:Report()
		return self:Finish("Done after " .. self.frames .. " frames.")
	end
	if self.plan and self.plan.index > #self.plan.steps then
		self:Capture("Screenshots/level.pam")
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
	-- How far the door entity itself went up (not what its script meant to do).
	local raised = self.door:GetPosition().y - self.door.script.closed.y
	print("door raised " .. string.format("%.2f", raised) .. " opened " .. tostring(self.door.script.opened))
	print("guard at " .. V(self.guard:GetPosition(true)) .. " arrived " .. tostring(self.guard.script.arrived))
	for n, crate in ipairs(self.crates) do print("crate " .. n .. " knocks " .. crate.script.knocks) end
end

-- Renders one more frame into a buffer and writes it as a PAM image (RGBA, top row first),
-- with the screen places of what the level's test looks at.
function App:Capture(path)
	local w, h = self.context:GetWidth(), self.context:GetHeight()
	local buffer = Buffer:Create(w, h, 1, 1)
	buffer:Enable()
	buffer:Clear()
	self:Draw()
	local function Probe(name, p)
		local s = self.camera:Project(p)
		print(string.format("probe %s %d %d", name, math.floor(s.x + 0.5), math.floor(s.y + 0.5)))
	end
	-- The floor in the shadow of the crate by the wall, and floor beside it in the sun.
	local sun = self.named["sun"]:GetMatrix(true).k
	local c = self.crates[#self.crates]:GetPosition(true)
	local t = (c.y + Layout.crate / 4) / -sun.y
	Probe("shadow", Vec3(c.x + sun.x * t, 0, c.z + sun.z * t))
	Probe("lit", Vec3(c.x + sun.x * t - 2, 0, c.z + sun.z * t))
	Probe("crate", c)
	Probe("marker", self.goal.script.marker:GetPosition(true))
	Probe("door", self.door:GetPosition(true))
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
