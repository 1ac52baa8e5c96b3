-- A window sample: opens a window in the middle of the screen and runs until Escape is
-- pressed or the window is closed. With +frames N on the command line (or when
-- CORVANTIS_NONINTERACTIVE is set, where no one can press a key) it also ends by itself
-- after N frames (120 by default).
App = App or {}

function App:Start()
	self.maxframes = tonumber((System:GetProperty("frames")))
	if not self.maxframes and os.getenv("CORVANTIS_NONINTERACTIVE") then
		self.maxframes = 120
	end
	self.window = Window:Create("Corvantis window sample", 0, 0, 800, 600, Window.Titlebar + Window.Center)
	if not self.window then
		print("Could not open a window.")
		return false
	end
	self.frames = 0
	print("Window open: press Escape or close the window to quit.")
	return true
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
	if self.window:MouseHit(1) then
		print("Click at " .. self.window:MouseX() .. ", " .. self.window:MouseY())
	end
	self.frames = self.frames + 1
	if self.maxframes and self.frames >= self.maxframes then
		return self:Finish("Done after " .. self.frames .. " frames.")
	end
	Time:Step(60)
	return true
end
