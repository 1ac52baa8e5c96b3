-- Drives a wheel: a torque about the wheel's own Y axis, its axle, in every physics step (a
-- torque, like a force, acts for one step). The torque is in degrees: 57.3 is one newton-metre.
Script.torque = 0

function Script:UpdatePhysics()
	self.entity:AddTorque(0, self.torque, 0, false)
end
