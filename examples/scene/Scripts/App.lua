-- A 3D sample: a camera, a directional and a point light, four coloured primitives (a box,
-- a sphere, a cone and a cylinder) turning in a row, and orange sparks rising above them. Runs until Escape is pressed or
-- the window is closed. With +frames N on the command line (or when
-- CORVANTIS_NONINTERACTIVE is set, where no one can press a key) it also ends by itself
-- after N frames (120 by default).
App = App or {}

App.width = 1024
App.height = 768

-- The primitives from left to right, each with its colour.
App.shapes = {
	{build = function() return Model:Box() end, color = {1, 0.2, 0.2}},
	{build = function() return Model:Sphere(24) end, color = {0.2, 1, 0.2}},
	{build = function() return Model:Cone(24) end, color = {0.2, 0.4, 1}},
	{build = function() return Model:Cylinder(24) end, color = {1, 1, 0.2}},
}
App.clearcolor = {0.1, 0.1, 0.15}

function App:Start()
	self.maxframes = tonumber((System:GetProperty("frames")))
	if not self.maxframes and os.getenv("CORVANTIS_NONINTERACTIVE") then
		self.maxframes = 120
	end
	self.window = Window:Create("Corvantis 3D sample", 0, 0, self.width, self.height, Window.Titlebar + Window.Center)
	if not self.window then
		print("Could not open a window.")
		return false
	end
	self.context = Context:Create(self.window)
	if not self.context then
		print("Could not create a graphics context.")
		return false
	end
	self.world = World:Create()
	self.world:SetAmbientLight(0.35)

	self.camera = Camera:Create()
	self.camera:SetPosition(0, 0, -6)
	self.camera:SetClearColor(self.clearcolor[1], self.clearcolor[2], self.clearcolor[3], 1)

	-- Sunlight from above and behind the camera, and a lamp in front of the row.
	self.sun = DirectionalLight:Create()
	self.sun:SetRotation(35, 20, 0)
	self.sun:SetColor(0.7, 0.7, 0.7)
	self.lamp = PointLight:Create()
	self.lamp:SetRange(8)
	self.lamp:SetPosition(0, 1.5, -2.5)

	self.models = {}
	for n, shape in ipairs(self.shapes) do
		local model = shape.build()
		model:SetColor(shape.color[1], shape.color[2], shape.color[3], 1)
		model:SetScale(1.3, 1.3, 1.3)
		model:SetPosition(-3.75 + (n - 1) * 2.5, 0, 0)
		self.models[n] = model
	end
	-- Sparks released along a line above the row, rising and fading from orange to red.
	self.sparks = Emitter:Create(60)
	self.sparks:SetPosition(0, 1.8, 0)
	self.sparks:SetEmissionVolume(2, 0.05, 0.05)
	self.sparks:SetVelocity(0, 0.8, 0)
	self.sparks:SetVelocity(0.3, 0.2, 0.3, 1)
	self.sparks:SetParticleColor(1, 0.6, 0.1, 1, 0)
	self.sparks:SetParticleColor(1, 0.1, 0, 1, 1)
	self.sparks:SetMaxScale(0.8)
	self.frames = 0
	return true
end

-- One frame into the current buffer: the primitives turn about their vertical axes.
function App:Draw()
	for n, model in ipairs(self.models) do
		model:Turn(0, 1 + n * 0.5, 0)
	end
	self.world:Update()
	self.world:Render()
end

function App:Finish(reason)
	print(reason)
	self.world:Release()
	self.world = nil
	self.window:Release()
	self.window = nil
	return false
end

function App:Loop()
	if self.window:Closed() then return self:Finish("Window closed.") end
	if self.window:KeyHit(Key.Escape) then return self:Finish("Escape pressed.") end
	Time:Update()
	self:Draw()
	self.context:Sync()
	self.frames = self.frames + 1
	if self.maxframes and self.frames >= self.maxframes then
		return self:Finish("Done after " .. self.frames .. " frames.")
	end
	return true
end
