# The script packages in registration order. One package is one .pkg file named
# <Package>.pkg anywhere below the engine folders; it registers one script class or a run
# of consecutive classes of this order (Driver: Driver, GraphicsDriver,
# OpenGL2GraphicsDriver, OpenGLES2GraphicsDriver, NetworkDriver, PhysicsDriver,
# NewtonDynamicsPhysicsDriver, SoundDriver, OpenALSoundDriver; Light: Light,
# DirectionalLight, PointLight, SpotLight). Globals (dofile, require) comes last.
set(CORVANTIS_SCRIPT_PACKAGES
  Object
  Asset
  Blend
  Buffer
  Collision
  Color
  Component
  Context
  Device
  Driver
  Entity
  Attractor
  Bone
  Brush
  Camera
  Emitter
  Joint
  Light
  Listener
  Model
  Pivot
  Sprite
  Event
  Font
  Interpreter
  Key
  Map
  Material
  AABB
  dVec3
  Mat3
  Mat4
  Math
  Plane
  Quat
  Vec2
  Vec3
  Vec4
  PickInfo
  Prefab
  Shader
  Shape
  Sound
  Source
  Stream
  Surface
  Texture
  Transform
  Window
  World
  Debug
  FileSystem
  System
  Time
  Globals
)
