-- Joints: a pendulum on a ball joint, a door on a hinge with limits, a cart on a slider with
-- limits, a sign welded by a fixed joint and a bob on a ball joint with a cone, each pushed or
-- left to gravity for three seconds; and wheels on hinges, two on fixed axles and four under a
-- buggy, driven by torques about their axles for those three seconds.
-- It draws nothing: it prints what it measures and ends.

-- A 1-unit box with a mass and a shape: a moving body.
local function Body(x, y, z)
	local e = Model:Box()
	local shape = Shape:Box()
	e:SetShape(shape)
	shape:Release()
	e:SetPosition(x, y, z)
	e:SetMass(1)
	return e
end

-- A static pivot to hang things on (a joint gives it a body of its own).
local function Anchor(x, y, z)
	local e = Pivot:Create()
	e:SetPosition(x, y, z)
	return e
end

-- A wheel 1 across and 0.3 thick: a cylinder (its axis is its Y) scaled, its shape scaling with
-- it, and turned to lie along X; on a hinge about X through its centre, driven by Drive.lua.
local function Wheel(x, y, z, parent, torque)
	local e = Model:Cylinder()
	e:SetScale(1, 0.3, 1)
	e:SetRotation(0, 0, 90)
	e:SetPosition(x, y, z)
	local shape = Shape:Cylinder()
	e:SetShape(shape)
	shape:Release()
	e:SetMass(1)
	Joint:Hinge(x, y, z, 1, 0, 0, e, parent)
	e:SetScript("Scripts/Drive.lua")
	e.script.torque = torque
	return e
end

function App:Start()
	self.world = World:Create()

	-- A pendulum: the ball joint holds the bob 2 m from the anchor; gravity swings it.
	self.bob = Body(2, 5, 0)
	self.ball = Joint:Ball(0, 5, 0, self.bob, Anchor(0, 5, 0))
	local l = self.ball:GetLimits()
	print("a joint is a " .. self.ball:GetClassName() .. "; a ball joint's limits " .. l.x .. " " .. l.y)

	-- A door: a hinge about the vertical axis at x = 10, limited to -45..45 degrees, pushed
	-- toward +Z at its far edge.
	self.door = Body(11, 1, 0)
	self.door:SetGravityMode(false)
	self.hinge = Joint:Hinge(10, 1, 0, 0, 1, 0, self.door, Anchor(10, 1, 0), -45, 45)
	l = self.hinge:GetLimits()
	print("hinge limits " .. l.x .. " " .. l.y)

	-- A cart on a slider along X, limited to -1..2 units from where it starts, pushed toward +X.
	self.cart = Body(20, 1, 0)
	self.cart:SetGravityMode(false)
	self.slider = Joint:Slider(20, 1, 0, 1, 0, 0, self.cart, Anchor(20, 1, 0), -1, 2)

	-- A sign welded to a wall: gravity pulls, the fixed joint holds.
	self.sign = Body(31, 5, 0)
	self.fixed = Joint:Fixed(30, 5, 0, self.sign, Anchor(30, 5, 0))

	-- A bob on a ball joint with a 30-degree cone: the cone is around the direction from the
	-- anchor to the bob when the joint is made, here level, so the bob cannot hang straight down.
	self.coned = Body(42, 5, 0)
	Joint:Ball(40, 5, 0, self.coned, Anchor(40, 5, 0), 30)

	-- Two wheels on axles held by pivots, one driven by 57.3 (one newton-metre), one by 1.
	self.wheel = Wheel(50, 5, 0, Anchor(50, 5, 0), 180 / math.pi)
	self.slowwheel = Wheel(50, 5, 3, Anchor(50, 5, 3), 1)

	-- A buggy on a floor: a box with four wheels hinged to it, the back two driven (the sign of
	-- the torque about the axle chooses forward, +Z here, or back).
	local floor = Model:Box(10, 1, 40)
	floor:SetPosition(60, -0.5, 0)
	local shape = Shape:Box(0, 0, 0, 0, 0, 0, 10, 1, 40)
	floor:SetShape(shape)
	shape:Release()
	self.buggy = Model:Box(1.2, 0.3, 2)
	self.buggy:SetPosition(60, 0.6, 0)
	shape = Shape:Box(0, 0, 0, 0, 0, 0, 1.2, 0.3, 2)
	self.buggy:SetShape(shape)
	shape:Release()
	self.buggy:SetMass(4)
	for _, place in ipairs({{-0.8, -0.8, -5}, {0.8, -0.8, -5}, {-0.8, 0.8, 0}, {0.8, 0.8, 0}}) do
		Wheel(60 + place[1], 0.5, place[2], self.buggy, place[3] * 180 / math.pi)
	end

	self.low = 5
	self.counter = Pivot:Create()
	self.counter:SetScript("Scripts/Steps.lua")
	return true
end

function App:Loop()
	Time:Step(20)                       -- 50 ms of clock a frame: three physics steps
	self.door:AddForce(0, 0, 5)         -- push every frame
	self.cart:AddForce(3, 0, 0)
	self.world:Update()
	local b = self.bob:GetPosition(true)
	self.low = math.min(self.low, b.y)
	self.far = math.max(self.far or 0, math.abs(b:DistanceToPoint(Vec3(0, 5, 0)) - 2))
	if self.counter.script.steps < 180 then return true end

	local cart, sign = self.cart:GetPosition(true), self.sign:GetPosition(true)
	print(string.format("the bob swung down to y %.1f, keeping within 0.05 of 2 m: %s", self.low, tostring(self.far < 0.05)))
	print("the door turned to " .. string.format("%.0f", self.door:GetRotation(true).y) .. " degrees")
	print("the cart stopped 2 from its start: " .. tostring(math.abs(cart.x - 22) < 0.02) .. ", on its rail: "
		.. tostring(math.abs(cart.y - 1) < 0.01 and math.abs(cart.z) < 0.01))
	print("the sign stayed where it was: " .. tostring(sign:DistanceToPoint(Vec3(31, 5, 0)) < 0.01))
	local coned = self.coned:GetPosition(true)
	print(string.format("the bob on a 30-degree cone rests %.0f degrees below level", math.deg(math.atan2(5 - coned.y, coned.x - 40))))
	print(string.format("a wheel driven by one newton-metre for 3 s spins at %.1f rad/s, by a torque of 1 at %.2f",
		math.abs(self.wheel:GetOmega(false).y), math.abs(self.slowwheel:GetOmega(false).y)))
	local buggy = self.buggy:GetPosition(true)
	print(string.format("the buggy drove %.1f m ahead, %.2f aside", buggy.z, math.abs(buggy.x - 60)))
	return false
end
