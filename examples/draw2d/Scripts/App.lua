-- A 2D sample: rectangles, lines, points, an image, text and the statistics panel, some of
-- them moving with time. Runs until Escape is pressed or the window is closed. With
-- +frames N on the command line (or when CORVANTIS_NONINTERACTIVE is set, where no one can
-- press a key) it also ends by itself after N frames (120 by default).
App = App or {}

App.width = 640
App.height = 480

-- A 32 x 32 checkerboard of 8-pixel squares, orange and blue.
function App:MakeImage()
	local texture = Texture:Create(32, 32)
	local pixels = {}
	for y = 0, 31 do
		for x = 0, 31 do
			if (math.floor(x / 8) + math.floor(y / 8)) % 2 == 0 then
				pixels[#pixels + 1] = "\255\160\0\255"
			else
				pixels[#pixels + 1] = "\0\64\255\255"
			end
		end
	end
	texture:SetPixels(table.concat(pixels))
	return texture
end

function App:Start()
	self.maxframes = tonumber((System:GetProperty("frames")))
	if not self.maxframes and os.getenv("CORVANTIS_NONINTERACTIVE") then
		self.maxframes = 120
	end
	self.window = Window:Create("Corvantis 2D sample", 0, 0, self.width, self.height, Window.Titlebar + Window.Center)
	if not self.window then
		print("Could not open a window.")
		return false
	end
	self.context = Context:Create(self.window)
	if not self.context then
		print("Could not create a graphics context.")
		return false
	end
	-- The statistics panel reports the current world's figures.
	if World and World.Create then self.world = World:Create() end
	self.image = self:MakeImage()
	self.font = Font:Load("Fonts/Arial.ttf", 20)
	self.frames = 0
	return true
end

-- One frame, drawn into the current buffer; the moving parts follow the clock.
function App:Draw()
	local c = self.context
	local t = Time:GetCurrent() / 1000
	c:SetBlendMode(Blend.Solid)
	c:SetColor(0.1, 0.1, 0.2, 1)
	c:Clear()

	-- A fixed panel with an outline.
	c:SetColor(0.2, 0.6, 0.2)
	c:DrawRect(20, 20, 200, 120)
	c:SetColor(1, 1, 1)
	c:DrawRect(20, 20, 200, 120, 1)

	-- The image at its own size and stretched.
	c:DrawImage(self.image, 260, 20)
	c:DrawImage(self.image, 310, 20, 96, 64)

	-- A square going round, and a translucent one over the panel.
	local x = 320 + math.cos(t) * 150
	local y = 300 + math.sin(t) * 100
	c:SetColor(1, 0.3, 0.3)
	c:DrawRect(x - 15, y - 15, 30, 30)
	c:SetBlendMode(Blend.Alpha)
	c:SetColor(1, 1, 0, 0.5)
	c:DrawRect(120 + math.sin(t * 2) * 80, 60, 60, 60)
	c:SetBlendMode(Blend.Solid)

	-- A fan of lines and a row of points.
	c:SetColor(0.4, 0.8, 1)
	for n = 0, 8 do
		local a = t + n * math.pi / 9
		c:DrawLine(540, 360, 540 + math.cos(a) * 80, 360 + math.sin(a) * 80)
	end
	for n = 0, 40 do
		c:Plot(20 + n * 5, 170 + math.floor(math.sin(t * 3 + n * 0.3) * 10))
	end

	-- Text and the statistics panel in the sample's font.
	c:SetBlendMode(Blend.Alpha)
	c:SetColor(1, 1, 1, 1)
	c:SetFont(self.font)
	c:DrawText("Corvantis draws in 2D", 20, 420)
	c:DrawStats(430, 20)
end

function App:Finish(reason)
	print(reason)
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
