-- Counts the physics steps: UpdatePhysics runs once each step.
Script.steps = 0

function Script:UpdatePhysics()
	self.steps = self.steps + 1
end
