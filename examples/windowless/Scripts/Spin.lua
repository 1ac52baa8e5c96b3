-- Scripts/Spin.lua: turns its entity a degree at each world update.
Script.turned = 0

function Script:UpdateWorld()
	self.turned = self.turned + 1
	self.entity:Turn(0, 1, 0)
end
