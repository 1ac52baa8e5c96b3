-- Emitters: the defaults of a new emitter, one particle measured through the emitter's box,
-- and a fountain drawn in a window. Particles move only when their emitter is drawn: one
-- step of 1/60 s each time a camera draws it, and a camera draws an emitter of the default
-- particle material (a depth-sorted one) twice a render. Ends after +frames N frames (120 by
-- default), or on Escape or the window's close button.

local function V(v) return string.format("(%g, %g, %g)", v.x, v.y, v.z) end
local function Box(e)
	local b = e:GetAABB()
	return string.format("(%.2f, %.2f, %.2f) to (%.2f, %.2f, %.2f)", b.min.x, b.min.y, b.min.z, b.max.x, b.max.y, b.max.z)
end

function App:Start()
	self.maxframes = tonumber((System:GetProperty("frames", "120")))
	self.window = Window:Create("Emitter", 0, 0, 400, 300, Window.Titlebar + Window.Center)
	self.context = self.window and Context:Create(self.window)
	if not self.context then
		print("Could not open a window.")
		return false
	end
	self.world = World:Create()
	self.camera = Camera:Create()
	self.camera:SetPosition(0, 1, -5)
	self.camera:SetClearColor(0.05, 0.05, 0.1, 1)

	-- What a new emitter holds.
	local e = Emitter:Create()
	print("particles " .. e:GetParticleCount() .. ", life " .. e:GetDuration() .. " ms, one every " .. e:GetInterval() .. " ms, "
		.. e:GetReleaseQuantity() .. " at a time, loop " .. tostring(e:GetLoopMode()))
	print("velocity " .. V(e:GetVelocity(0)) .. " spread " .. V(e:GetVelocity(1)) .. " acceleration " .. V(e:GetAcceleration()))
	print("shape " .. e:GetEmissionShape() .. " volume " .. V(e:GetEmissionVolume()) .. " view mode " .. e:GetViewMode())
	local c0, c1 = e:GetParticleColor(0), e:GetParticleColor(1)
	print(string.format("colours (%g, %g, %g, %g) to (%g, %g, %g, %g)", c0.x, c0.y, c0.z, c0.w, c1.x, c1.y, c1.z, c1.w))
	local alphas = {}
	for _, t in ipairs({0, 1 / 12, 1 / 6, 2 / 3, 5 / 6, 1}) do alphas[#alphas + 1] = string.format("%.2f", e:GetAlphaAtTime(t)) end
	print(e:CountAlphaControlPoints() .. " alpha points, alpha over the life: " .. table.concat(alphas, " "))
	print(e:CountScaleControlPoints() .. " scale points, scale " .. e:GetScaleAtTime(0.5) .. ", max scale " .. e:GetMaxScale())
	e:SetParticleCount(20)
	print("20 particles: one every " .. e:GetInterval() .. " ms")
	e:Release()

	-- One particle, born at the emitter (volume 0), rising at 1 m/s.
	self.one = Emitter:Create(1)
	self.one:SetPosition(-3, 0, 0)
	self.one:SetEmissionVolume(0, 0, 0)
	self.one:SetVelocity(0, 1, 0)

	-- A fountain: 60 particles over a life of 2 s, thrown up and falling back.
	self.fountain = Emitter:Create(60)
	self.fountain:SetDuration(2000)
	self.fountain:SetEmissionVolume(0.05, 0.05, 0.05)
	self.fountain:SetVelocity(0, 3, 0)
	self.fountain:SetVelocity(1, 0.5, 1, 1)
	self.fountain:SetAcceleration(0, -3, 0)
	self.fountain:SetParticleColor(0.4, 0.7, 1, 1, 0)
	self.fountain:SetParticleColor(0.1, 0.2, 1, 1, 1)
	self.fountain:AddScaleControlPoint(0, 1)
	self.fountain:AddScaleControlPoint(1, 2)

	-- Updating the world does not move particles: only drawing does.
	for i = 1, 30 do
		Time:Step(60)
		self.world:Update()
	end
	print("after 30 world updates: " .. Box(self.one))
	self.frames = 0
	return true
end

function App:Loop()
	if self.window:Closed() or self.window:KeyHit(Key.Escape) then return false end
	Time:Step(60)
	self.world:Update()
	self.world:Render()
	self.context:Sync()
	self.frames = self.frames + 1
	if self.frames == 1 or self.frames == 31 then print("after " .. self.frames .. " renders: " .. Box(self.one)) end
	if self.frames >= self.maxframes then
		print("Done after " .. self.frames .. " frames.")
		return false
	end
	return true
end
