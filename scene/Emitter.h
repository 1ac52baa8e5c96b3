#pragma once
// The particle-system entity. An emitter owns a fixed number of particles, held by value,
// and one surface with a quad (four vertices, two triangles) per particle; each particle
// writes its own quad, in world space, and the whole surface is drawn as one instance with
// the identity matrix. Particles advance only when the emitter is drawn: every Draw first
// runs Update, one fixed step of 1000/60 ms (so an emitter drawn twice in a frame, by two
// cameras or through the depth-sorted queue, steps twice).
//
// Times are in milliseconds, angles in degrees, speeds in units per second. Velocity and
// emission volume are in the emitter's space, acceleration in world space.
//
// The positions array is uploaded as dynamic. With a sorting material (the base
// "Materials/Effects/default.mat") the emitter queues itself for the camera's depth-sorted
// pass. The random numbers (spread, emission shapes, the shuffled quad order) come from the
// engine's generator (core/platform/Random.h).
#include <vector>

#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "scene/Entity.h"

namespace Corvantis {

class Emitter;
class Surface;

// One particle: waiting while its age is at most 0 (it follows the emitter), alive while
// 0 < age < the emitter's duration (it flies and is drawn), expired after that (its quad
// collapsed; reborn at its next step when the emitter loops).
class Particle {
public:
    int slot = 0;                // its quad: vertices 4 slot .. 4 slot + 3
    Emitter* emitter = nullptr;  // not a counted reference
    float age = 0.0f;
    Vec3 position{0, 0, 0};       // world
    Vec3 spawnposition{0, 0, 0};  // world
    Vec3 spawnoffset{0, 0, 0};    // emitter space
    Vec3 velocity{0, 0, 0};       // world, units per second
    Vec3 prevposition{0, 0, 0};   // world, before the last step
    float size = 0.1f;            // half size: the scale curve's value / 10
    Vec4 color{0, 0, 0, 0};       // hue (degrees), saturation, value (0..255), alpha
    float rotation = 0.0f;        // degrees, in the quad's plane
    float pausedtime = 0.0f;      // time spent alive while the emitter was paused

    // (Re)spawns: velocity with its random spread, start colour, a place in the emission
    // shape; a particle released before takes up its life again at once (delayed by the
    // time it spent paused).
    void Reset();
    // Writes the quad into the emitter's surface, facing the camera by the view mode.
    void UpdateVertices(Camera* camera);
    // One step of 1000/60 ms.
    void Update();
    // Keeps a waiting particle at the moving emitter.
    void FollowEmitter();
    // Chooses the spawn point in the emitter's emission shape.
    void PlaceInEmissionShape();
};

class Emitter : public Entity {
public:
    // More particles than this make no emitter (and SetParticleCount ignores such counts):
    // a count like 2^31 would run until memory is exhausted.
    static constexpr int MaxParticles = 1 << 16;

    int particlecount = 0;
    std::vector<Particle> particles;
    std::vector<bool> aliveflags;
    int alivecount = 0;
    int duration = 3000;
    int emissionshape = 0;       // 0 box, 1 ellipsoid, 2 cylinder, 3 cylinder surface, 4 torus, 5 cone
    Surface* surface = nullptr;  // owned
    Vec3 velocity[2] = {Vec3(0, 0.3f, 0), Vec3(0, 0, 0)};  // base, random spread
    Vec3 acceleration{0, 0, 0};
    float rotationspeed = 0.0f;
    bool rotationbyvelocitymode = false;
    int releasequantity = 1;
    float interval = 0.0f;
    bool loopmode = true;
    bool paused = false;
    std::vector<Vec2> alphapoints;  // (time, alpha) over the normalised life
    std::vector<Vec2> scalepoints;  // (time, scale)
    float maxscale = 1.0f;
    Vec4 hsvcolors[2] = {Vec4(0, 0, 255, 1), Vec4(0, 0, 255, 1)};  // start, end
    Vec4 colors[2] = {Vec4(1, 1, 1, 1), Vec4(1, 1, 1, 1)};
    int viewmode = 0;  // 0 facing the camera, 1 upright facing it, 2 facingdirection
    Vec3 facingdirection{0, -1, 0};
    int animationrows = 1;
    int animationcolumns = 1;
    int animationcycles = 1;
    Vec3 emissionvolume{1, 1, 1};
    // Set by the first Update: from then on the particles own the global box.
    bool boundsvalid = false;
    EntityList::iterator emitterlink;  // place in the World's emitter list

    Emitter();
    // Leaves the World's emitter list and releases the surface.
    ~Emitter() override;
    int GetClass() override;
    std::string GetClassName() override;

    using Entity::SetPosition;
    void SetPosition(float x, float y, float z, bool global = false) override;
    void UpdateMatrix() override;
    void UpdateAABB(int flags) override;
    Entity* Copy(bool recursive = true) override;
    Entity* Instance(bool recursive = true) override;
    void SetMaterial(Material* material, bool recursive = false) override;
    // Steps the particles, then queues itself for the depth-sorted pass (a sorting material)
    // or draws its surface at once.
    void Draw(Camera* camera, bool recursive, bool sortedpass) override;

    // Setters marked "restarts" end with Reset.
    virtual void SetEmissionShape(int shape);  // restarts
    virtual int GetEmissionShape();
    virtual void SetEmissionVolume(const Vec3& volume);  // restarts
    virtual void SetEmissionVolume(float x, float y, float z);
    virtual Vec3 GetEmissionVolume();
    // Index 0 the base velocity, 1 the random spread; another index changes nothing.
    virtual void SetVelocity(float x, float y, float z, int index = 0);  // restarts
    virtual Vec3 GetVelocity(int index = 0);                             // (0,0,0) for another index
    virtual void SetAcceleration(float x, float y, float z);             // restarts
    virtual Vec3 GetAcceleration();
    virtual void SetRotationSpeed(float speed);
    virtual float GetRotationSpeed();
    virtual void SetRotationByVelocityMode(bool mode);
    virtual bool GetRotationByVelocityMode();
    // At least 1; the interval becomes quantity x duration / count.
    virtual void SetReleaseQuantity(int quantity);  // restarts
    virtual int GetReleaseQuantity();
    virtual void SetInterval(float interval);  // restarts
    virtual float GetInterval();
    virtual void SetLoopMode(bool mode);  // restarts when set on
    virtual bool GetLoopMode();
    // At least 0, at most MaxParticles (a larger count is ignored); the interval becomes
    // duration x quantity / count.
    virtual void SetParticleCount(int count);  // restarts
    virtual int GetParticleCount();
    // At least 1; the interval becomes duration x quantity / count.
    virtual void SetDuration(int duration);  // restarts
    virtual int GetDuration();
    virtual void Pause();
    virtual void Play();
    virtual bool GetPaused();
    virtual void SetMaxScale(float scale);
    virtual float GetMaxScale();
    // Curve points by index; 0 for an index outside the curve.
    virtual float GetAlphaControlPointTime(int index);
    virtual float GetScaleControlPointTime(int index);
    virtual float GetAlphaControlPointValue(int index);
    virtual float GetScaleControlPointValue(int index);
    virtual int CountAlphaControlPoints();
    virtual int CountScaleControlPoints();
    virtual void ClearAlphaControlPoints();
    virtual void ClearScaleControlPoints();
    // Appended as given: points are expected in ascending time and never sorted.
    virtual void AddAlphaControlPoint(float time, float alpha);
    virtual float GetAlphaAtTime(float time);
    virtual void AddScaleControlPoint(float time, float scale);
    virtual float GetScaleAtTime(float time);
    virtual void SetFacingDirection(float x, float y, float z);  // stored normalised
    virtual Vec3 GetFacingDirection();
    virtual void SetAnimationRows(int rows);
    virtual int GetAnimationRows();
    virtual void SetAnimationColumns(int columns);
    virtual int GetAnimationColumns();
    virtual void SetAnimationCycles(int cycles);
    virtual int GetAnimationCycles();
    // Restarts every particle: each waits its release group's delay again.
    virtual void Reset();
    // One particle step; the global box follows the alive particles.
    virtual void Update();
    // r, g, b, a in 0..1; index 0 the start colour, 1 the end colour; another index changes
    // nothing.
    virtual void SetParticleColor(float r, float g, float b, float a, int index = 0);
    virtual Vec4 GetParticleColor(int index = 0);  // (0,0,0,0) for another index
    virtual void SetViewMode(int mode);
    virtual int GetViewMode();
    // Copies the particle settings, the particles and a copy of the surface into target
    // (which keeps its facing direction and animation settings), then the entity's own
    // settings; the target restarts.
    virtual void CopyTo(Emitter* target, bool copy);
    using Entity::CopyTo;

    // A new emitter of count particles (at least 0) with the default material
    // "Materials/Effects/default.mat" and a fade-in, fade-out alpha curve, parented keeping
    // its global place. Null without a graphics driver or for more than MaxParticles.
    static Emitter* Create(int count = 10, Entity* parent = nullptr);

    // Curve value at time t: linear between the points around t, the first point's value
    // before it, the last one's after it, 1 for an empty curve.
    static float CurveAt(const std::vector<Vec2>& points, float t);
    // (hue degrees, saturation, value 0..255) of r, g, b in 0..1, and back to 0..1.
    static Vec3 RGBToHSV(float r, float g, float b);
    static Vec3 HSVToRGB(float hue, float saturation, float value);
};

}  // namespace Corvantis
