-- A minimal game: prints a few lines and ends.
App = App or {}

function App:Start()
	print("Hello from Corvantis")
	self.frames = 0
	return true
end

function App:Loop()
	self.frames = self.frames + 1
	print("Frame " .. self.frames)
	return self.frames < 3
end
