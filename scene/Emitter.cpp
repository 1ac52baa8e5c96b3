/*
 * Simulates a fixed pool of particles and draws them from one shared surface. Emitter::Reset lays
 * out the quads, deals them to the particles at random and staggers the release by giving later
 * groups a more negative age. Emitter::Update steps the particles and gathers the bounds of the
 * live ones, and Draw has them rewrite their quads just before the surface is drawn. Particles
 * read their settings through their emitter pointer, so it must be set before their methods run.
 * Age decides whether a particle waits, flies or is reborn, and where it stands on the alpha,
 * scale, colour and sheet animation.
 */
#include "scene/Emitter.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "core/GraphicsDriver.h"
#include "core/Math.h"
#include "core/Transform.h"
#include "core/platform/Random.h"
#include "graphics/Batch.h"
#include "graphics/Material.h"
#include "graphics/Surface.h"
#include "graphics/VertexArray.h"
#include "scene/Camera.h"
#include "scene/StartScope.h"
#include "scene/World.h"

namespace Corvantis {

namespace {

const char* const DefaultMaterial = "Materials/Effects/default.mat";

// A box that is the single point p.
void SetPoint(AABB& box, const Vec3& p) {
    box.min = box.max = p;
    box.Update();
}

// Forward Fisher-Yates over the engine's generator: for i = 1 .. n - 1, j = next() mod
// (i + 1), joining 15-bit draws when i + 1 exceeds 32767.
void Shuffle(std::vector<int>& list) {
    for (size_t i = 1; i < list.size(); ++i) {
        unsigned long long r = static_cast<unsigned long long>(RandomGenerator::Next());
        for (unsigned long long range = 32768; range <= i + 1; range <<= 15)
            r = (r << 15) | static_cast<unsigned long long>(RandomGenerator::Next());
        std::swap(list[i], list[static_cast<size_t>(r % (i + 1))]);
    }
}

}  // namespace

// ---- particles ----

void Particle::Reset() {
    Emitter* e = emitter;
    velocity = e->velocity[0];
    // Each axis moves by up to half the spread either way: a base y of 0.3 with a spread of 0.2
    // gives 0.2 to 0.4. The sum stays in the emitter's space until the end of this method turns it
    // into world space.
    velocity.x += Math::Random(-e->velocity[1].x / 2, e->velocity[1].x / 2);
    velocity.y += Math::Random(-e->velocity[1].y / 2, e->velocity[1].y / 2);
    velocity.z += Math::Random(-e->velocity[1].z / 2, e->velocity[1].z / 2);
    color = e->hsvcolors[0];
    PlaceInEmissionShape();
    position = prevposition = spawnposition;
    if (age > 0) {
        // A positive age means a finished life, so the wait before the next one is worked out
        // here; Emitter::Reset hands in ages of 0 or less, which are kept. With a duration of
        // 3000, 10 particles released singly and an interval of 400, a round takes 4000 ms and the
        // age becomes -1000. Subtracting pausedtime restores the spacing to the particles that
        // were held waiting during a pause.
        age = static_cast<float>(static_cast<double>(e->duration) -
                                 static_cast<double>(e->particlecount) * e->interval / e->releasequantity - pausedtime);
        // A round shorter than the duration would give a positive age and start the particle in
        // mid-life.
        if (age > 0) age = 0;
        pausedtime = 0;
    }
    const float t = age / static_cast<float>(e->duration);
    color.w = e->GetAlphaAtTime(t);
    size = e->GetScaleAtTime(t) / 10;
    if (!e->rotationbyvelocitymode) rotation = 0;
    velocity = Transform::Vector(velocity, e, nullptr);
}

// Picks a random point in the emitter's space, with emissionvolume as half extents, then turns it
// into a world position. A zero volume or an unknown shape leaves the point at the emitter's
// origin and draws no random numbers.
void Particle::PlaceInEmissionShape() {
    Emitter* e = emitter;
    const Vec3& v = e->emissionvolume;
    Vec3 o(0, 0, 0);
    const bool hasvolume = v.x != 0 || v.y != 0 || v.z != 0;
    if (hasvolume && e->emissionshape >= 0 && e->emissionshape <= 5) {
        if (e->emissionshape == 0) {
            o.z = Math::Random(-v.z, v.z);
            o.y = Math::Random(-v.y, v.y);
            o.x = Math::Random(-v.x, v.x);
        } else if (e->emissionshape == 5) {
            // The same factor scales height and radius, so points lie on the cone's side, with the
            // tip at the origin and the wide end below. With a volume of (2, 4, 2), c = -0.5 gives
            // y = -2 and a radius of 1.
            const float c = Math::Random(-1, 0);
            const float b = Math::Random(0, 360);
            o = Vec3(v.x * c * Math::Sin(b), v.y * c, v.z * c * Math::Cos(b));
        } else {
            const float a = Math::Random(0, 360);
            const float b = Math::Random(0, 360);
            const float ca = Math::Cos(a), sa = Math::Sin(a), cb = Math::Cos(b), sb = Math::Sin(b);
            switch (e->emissionshape) {
            case 1:
                // The two angles give a point on the unit sphere, so particles start on the
                // ellipsoid's skin and not inside it.
                o = Vec3(v.x * ca * cb, v.y * ca * sb, v.z * sa);
                break;
            case 2: {
                const float y = Math::Random(-v.y, v.y);
                // The cosine of a shortens the radius to somewhere between 0 and full, which fills
                // the cylinder; case 3 leaves it out and so stays on the wall.
                o = Vec3(v.x * ca * cb, y, v.z * ca * sb);
                break;
            }
            case 3: {
                const float y = Math::Random(-v.y, v.y);
                o = Vec3(v.x * sb, y, v.z * cb);
                break;
            }
            default: {
                // Here v.x is the distance from the centre to the middle of the tube, while v.z
                // and v.y are the tube's half width and half height.
                const float ring = v.x + v.z * cb;
                o = Vec3(ring * ca, v.y * sb, ring * sa);
                break;
            }
            }
        }
    }
    // The offset is kept so that FollowEmitter can move a waiting particle along without choosing
    // a new random place.
    spawnoffset = o;
    spawnposition = Transform::Vector(o, e, nullptr) + e->GetPosition(true);
}

void Particle::FollowEmitter() {
    // A released particle keeps its own world path, so moving the emitter leaves it behind; only
    // waiting ones are carried along.
    if (age > 0) return;
    spawnposition = Transform::Vector(spawnoffset, emitter, nullptr) + emitter->GetPosition(true);
    position = spawnposition;
}

void Particle::Update() {
    Emitter* e = emitter;
    const float duration = static_cast<float>(e->duration);
    prevposition = position;
    // Rebirth comes before the flight step. The new age is at most 0, so the particle does not
    // move in this step.
    if (age > duration && e->loopmode) Reset();
    if (age > 0 && age < duration) {
        // Velocity changes before position, so the new speed already counts in this step. The
        // divisor 60 matches the fixed step of 1000/60 ms added to the age below.
        velocity += e->acceleration / 60.0f;
        position += velocity / 60.0f;
        const float t = age / duration;
        const float h0 = e->hsvcolors[0].x, h1 = e->hsvcolors[1].x;
        // Hue is blended the shorter way round the colour circle. From 30 to 350 the difference is
        // 320, so the blend runs from 390 down to 350; halfway it is 370, which wraps to 10.
        const float d = h1 - h0;
        float hue;
        if (std::fabs(d) < 180)
            hue = Math::Mix(h0, h1, t);
        else if (d >= 180)
            hue = Math::Mix(h0 + 360, h1, t);
        else
            hue = Math::Mix(h0, h1 + 360, t);
        if (hue > 360) hue = static_cast<float>(Math::Mod(hue, 360));
        color.x = hue;
        color.y = Math::Mix(e->hsvcolors[0].y, e->hsvcolors[1].y, t);
        color.z = Math::Mix(e->hsvcolors[0].z, e->hsvcolors[1].z, t);
        color.w = e->GetAlphaAtTime(t);
        // The angle is computed from the age, not accumulated: at 90 degrees per second and a
        // duration of 3000, half a life gives 135. Changing the speed in mid-flight therefore
        // makes the angle jump.
        if (!e->rotationbyvelocitymode) rotation = Math::Mix(0, duration * e->rotationspeed / 1000, t);
    }
    const float step = static_cast<float>(1000.0 / 60.0);
    // A pause holds waiting particles where they are, while released ones fly on and record the
    // extra time in pausedtime for their next rebirth.
    if (!(e->paused && age <= 0)) age += step;
    if (e->paused && age > 0) pausedtime += step;
}

namespace {

// A sheet cell number from a float that may be out of range (zero rows or columns give
// infinities and NaN): 0 for those, else truncated toward zero.
int Cell(double value) {
    if (!std::isfinite(value) || value >= INT_MAX || value <= INT_MIN) return 0;
    return static_cast<int>(value);
}

}  // namespace

void Particle::UpdateVertices(Camera* camera) {
    Emitter* e = emitter;
    Surface* s = e->surface;
    const float duration = static_cast<float>(e->duration);
    const float t = age / duration;
    size = e->GetScaleAtTime(t) / 10;
    // The surface is drawn with an identity matrix, so the emitter's scale has to be worked into
    // the corners here.
    const float hx = size * e->scale.x * e->maxscale;
    const float hy = size * e->scale.y * e->maxscale;

    const Vec3 C = camera ? camera->GetPosition(true) : Vec3(0, 0, 0);
    Vec3 f(0, 0, 0);
    switch (e->viewmode) {
    case 0:
        f = (position - C).Normalize();
        break;
    case 1:
        // Taking the camera at the particle's own height makes the direction horizontal, which
        // keeps the quad upright.
        f = (position - Vec3(C.x, position.y, C.z)).Normalize();
        break;
    case 2:
        f = e->facingdirection;
        break;
    default:
        break;
    }
    Mat4 B;
    B.AlignToVector(f, 2);
    B.t = Vec4(position.x, position.y, position.z, 1);
    if (e->rotationbyvelocitymode) {
        // The last step's movement is expressed in the quad's own axes, so B must be complete
        // before this. The angle then turns the quad's x axis along the path as seen in its plane.
        const Vec3 l = Transform::Vector(position - prevposition, Transform::Identity(), B).Normalize();
        rotation = Math::ATan2(l.y, l.x);
    }

    const int v = 4 * slot;
    if (age <= 0 || age >= duration) {
        // Waiting and expired particles keep their quad, with all corners on one point so that it
        // covers no area. The surface's triangle list thus never changes between resets.
        for (int k = 0; k < 4; ++k) s->SetVertexPosition(v + k, 0, 0, 0);
        return;
    }
    const float cr = Math::Cos(rotation), sr = Math::Sin(rotation);
    // The corner order matches the texture coordinates below: (1,0), (1,1), (0,1), (0,0). Changing
    // one list without the other would turn or mirror the picture.
    const float corners[4][2] = {{hx, hy}, {hx, -hy}, {-hx, -hy}, {-hx, hy}};
    for (int k = 0; k < 4; ++k) {
        const float p = corners[k][0], q = corners[k][1];
        s->SetVertexPosition(v + k, Transform::Point(p * cr - q * sr, p * sr + q * cr, 0, B, Transform::Identity()));
    }

    const Vec3 rgb = Emitter::HSVToRGB(color.x, color.y, color.z);
    for (int k = 0; k < 4; ++k) s->SetVertexColor(v + k, rgb.x, rgb.y, rgb.z, color.w);

    const int R = e->animationrows, Cn = e->animationcolumns, N = e->animationcycles;
    if (R == 1 && Cn == 1) {
        const float uv[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
        // Without a sheet both coordinate sets get the full image, so a blend between them shows
        // the same picture.
        for (int set = 0; set < 2; ++set)
            for (int k = 0; k < 4; ++k) s->SetVertexTexCoords(v + k, uv[k][0], uv[k][1], set);
        return;
    }
    auto cell = [&](int column, int row, int set) {
        const float c0 = static_cast<float>(column) / Cn, c1 = static_cast<float>(column + 1) / Cn;
        const float r0 = static_cast<float>(row) / R, r1 = static_cast<float>(row + 1) / R;
        s->SetVertexTexCoords(v + 0, c1, r0, set);
        s->SetVertexTexCoords(v + 1, c1, r1, set);
        s->SetVertexTexCoords(v + 2, c0, r1, set);
        s->SetVertexTexCoords(v + 3, c0, r0, set);
    };
    // fr counts animation cycles played so far. With 2 rows, 4 columns, one cycle and a duration
    // of 3000, age 1600 gives fr = 0.533: column 4.27 mod 4, cut to 0, and row 1.07, cut to 1. On
    // later cycles the row runs past the sheet, which shows the same cells only if the texture
    // repeats.
    const double fr = static_cast<double>(N) * age / duration;
    const int column = Cell(Math::Mod(fr * Cn * R, Cn));
    const int row = Cell(fr * R);
    cell(column, row, 0);

    // T is the time one cell is shown, 3000 / 8 = 375 ms in that example.
    const double T = static_cast<double>(duration) / (static_cast<double>(R) * Cn * N);
    Material* m = s->material;
    if (m && m->GetShader(0)) {
        // The fraction of the current cell's time already past goes out in the normal's x, for
        // blending coordinate set 0 towards set 1. At age 1600 it is 100 / 375, about 0.27.
        const float blend = static_cast<float>(Math::Mod(age, T) / T);
        for (int k = 0; k < 4; ++k) s->SetVertexNormal(v + k, blend, 0, 0);
    }
    if (column == Cn - 1 && row == R - 1 && N <= 1) {
        // The last cell of a single cycle has no successor, so it is paired with itself.
        cell(column, row, 1);
    } else {
        // The row is taken one cell time ahead, so it moves on just as the column wraps: at age
        // 1400 the current cell is column 3, row 0 and the next is column 0, row 1.
        const double next = (static_cast<double>(age) + T) * N / duration;
        cell(Cell(Math::Mod(column + 1, Cn)), Cell(next * R), 1);
    }
}

// ---- the emitter ----

Emitter::Emitter() {
    classid = EmitterClass;
    renderable = 1;
    renderablecount = 1;
    // The link exists only when there is a world, and the destructor tests the same condition
    // before unlinking.
    if (world) emitterlink = World::Link(world->emitters, this);
}

Emitter::~Emitter() {
    if (world) world->Unlink(world->emitters, emitterlink);
    if (surface) surface->Release();
    surface = nullptr;
}

int Emitter::GetClass() { return EmitterClass; }
std::string Emitter::GetClassName() { return "Emitter"; }

Emitter* Emitter::Create(int count, Entity* parent) {
    if (count < 0) count = 0;
    if (count > MaxParticles) return nullptr;
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) return nullptr;
    // The surface is made before the emitter, so a failure up to here leaves nothing to clean up.
    Surface* surface = driver->CreateSurface();
    if (!surface) return nullptr;
    Emitter* emitter = new Emitter;
    emitter->SetParent(parent, true);
    emitter->surface = surface;
    emitter->particlecount = count;
    // One life is shared out evenly: 3000 ms over 10 particles is a release every 300 ms. A count
    // of 0 gives infinity, which no particle is there to read.
    emitter->interval = static_cast<float>(static_cast<double>(emitter->duration) / count);
    if (Material* material = Material::Load(DefaultMaterial, 0)) {
        emitter->SetMaterial(material, false);
        material->Release();
    }
    // Over 3000 ms this fades in until 500 ms, holds until 2000 ms and fades out by the end.
    emitter->AddAlphaControlPoint(0, 0);
    emitter->AddAlphaControlPoint(1.0f / 6.0f, 1);
    emitter->AddAlphaControlPoint(2.0f / 3.0f, 1);
    emitter->AddAlphaControlPoint(1, 0);
    emitter->Reset();
    return emitter;
}

void Emitter::Reset() {
    if (!surface) return;
    surface->Clear();
    const int count = particlecount;
    particles.resize(count);
    aliveflags.assign(count, false);
    alivecount = 0;
    std::vector<int> order(count);
    for (int i = 0; i < count; ++i) order[i] = i;
    Shuffle(order);
    // Quads are drawn in slot order, so the shuffle separates drawing order from release order.
    for (int i = 0; i < count; ++i) particles[order[i]].slot = i;
    for (int i = 0; i < count; ++i) {
        Particle& p = particles[i];
        p.emitter = this;
        // The integer division puts releasequantity particles in each group. With 10 particles, a
        // quantity of 2 and an interval of 600, the ages are 0, 0, -600, -600 and so on to -2400.
        p.age = static_cast<float>(-std::floor(static_cast<double>(i / releasequantity)) * interval);
        p.Reset();
        const float uv[4][2] = {{1, 0}, {1, 1}, {0, 1}, {0, 0}};
        for (const auto& c : uv) surface->AddVertex(0, 0, 0, 0, 0, 0, c[0], c[1], 0, 0, 1, 1, 1, 0.5f);
        surface->AddTriangle(4 * i, 4 * i + 1, 4 * i + 2);
        surface->AddTriangle(4 * i + 2, 4 * i + 3, 4 * i);
    }
    if (VertexArray* positions = surface->arrays[Surface::Positions]) positions->dynamic = true;
}

void Emitter::Update() {
    boundsvalid = true;
    // The box stays this single point when no particle is alive.
    SetPoint(aabb, position);
    // Once the last live particle is gone during a pause, the emitter is rewound, so Play begins
    // with a fresh release.
    if (paused && alivecount == 0) {
        Reset();
        return;
    }
    if (paused && particles.empty()) return;
    bool first = true;
    const float d = static_cast<float>(duration);
    for (size_t i = 0; i < particles.size(); ++i) {
        Particle& p = particles[i];
        p.Update();
        const float a = p.age;
        if (a > 0 && a < d) {
            // The flag records whether a particle is already counted, so alivecount changes only
            // when it is born or expires.
            if (!aliveflags[i]) {
                aliveflags[i] = true;
                ++alivecount;
            }
            const Vec3 lo = p.position - Vec3(p.size, p.size, p.size);
            const Vec3 hi = p.position + Vec3(p.size, p.size, p.size);
            if (first) {
                aabb.min = lo;
                aabb.max = hi;
                first = false;
            } else {
                aabb.min = Vec3(Math::Min(aabb.min.x, lo.x), Math::Min(aabb.min.y, lo.y), Math::Min(aabb.min.z, lo.z));
                aabb.max = Vec3(Math::Max(aabb.max.x, hi.x), Math::Max(aabb.max.y, hi.y), Math::Max(aabb.max.z, hi.z));
            }
        } else if ((a <= 0 || a > d) && aliveflags[i]) {
            aliveflags[i] = false;
            --alivecount;
        }
    }
    aabb.Update();
    InvalidateRecursiveAABB();
    UpdateOctreeNode(false);
}

void Emitter::Draw(Camera* camera, bool recursive, bool sortedpass) {
    Update();
    // In the ordinary pass a sorting material only queues the emitter with its camera distance;
    // the quads are written when Draw runs with sortedpass set. Children are drawn in the ordinary
    // pass alone, so they do not appear twice.
    if (!sortedpass && material && material->GetSortMode()) {
        if (camera) {
            const float distance = (camera->GetPosition(true) - GetPosition(true)).Length();
            camera->queuedentities.push_back({this, surface, distance});
        }
        Entity::Draw(camera, recursive, sortedpass);
        return;
    }
    if (surface) {
        for (Particle& p : particles) p.UpdateVertices(camera);
        if (camera)
            camera->DrawInstance(surface->batch, Mat4(), Vec4(1, 1, 1, 1), this);
        else if (surface->batch)
            surface->batch->DrawInstance(nullptr, Mat4(), Vec4(1, 1, 1, 1), this);
    }
    if (!sortedpass) Entity::Draw(camera, recursive, sortedpass);
}

void Emitter::SetPosition(float x, float y, float z, bool global) {
    Entity::SetPosition(x, y, z, global);
    // The base class must move the entity first, because FollowEmitter reads its global position.
    for (Particle& p : particles) p.FollowEmitter();
}

void Emitter::UpdateMatrix() {
    Entity::UpdateMatrix();
    for (Particle& p : particles) p.FollowEmitter();
}

void Emitter::UpdateAABB(int flags) {
    // Returns when nothing is asked for, or when only the global box is and the particles already
    // maintain it. A request with other flags goes to the base class whole.
    if ((flags & ~GlobalAABB) == 0 && (!(flags & GlobalAABB) || boundsvalid)) return;
    Entity::UpdateAABB(flags);
}

void Emitter::SetMaterial(Material* m, bool recursive) {
    // Both places need the material: UpdateVertices tests the shader on the surface's, Draw tests
    // the sort mode on the entity's.
    if (surface) surface->SetMaterial(m);
    Entity::SetMaterial(m, recursive);
}

void Emitter::CopyTo(Emitter* target, bool copy) {
    if (!target) return;
    target->particlecount = particlecount;
    target->particles = particles;
    // The copied particles still point at the source and would read its settings and write into
    // its surface.
    for (Particle& p : target->particles) p.emitter = target;
    target->aliveflags = aliveflags;
    target->duration = duration;
    target->emissionshape = emissionshape;
    target->colors[0] = colors[0];
    target->colors[1] = colors[1];
    if (surface) {
        // The replaced surface is the target's alone.
        if (target->surface) target->surface->Release();
        target->surface = surface->Copy();
    }
    target->velocity[0] = velocity[0];
    target->velocity[1] = velocity[1];
    target->acceleration = acceleration;
    target->rotationspeed = rotationspeed;
    target->rotationbyvelocitymode = rotationbyvelocitymode;
    target->releasequantity = releasequantity;
    target->interval = interval;
    target->loopmode = loopmode;
    target->paused = paused;
    target->maxscale = maxscale;
    target->alphapoints = alphapoints;
    target->scalepoints = scalepoints;
    target->hsvcolors[0] = hsvcolors[0];
    target->hsvcolors[1] = hsvcolors[1];
    target->viewmode = viewmode;
    target->emissionvolume = emissionvolume;
    // The entity settings (matrix included) first, so that the restarted particles spawn
    // and fly from the target's own place and orientation.
    Entity::CopyTo(target, copy ? 1 : 0);
    target->Reset();
}

Entity* Emitter::Copy(bool recursive) {
    // Create supplies a surface and default settings, which CopyTo then overwrites. Instance
    // differs only in the flags it passes on; it too gets a surface of its own.
    Emitter* copy = Create(particlecount, nullptr);
    if (!copy) return nullptr;
    StartScope starts;
    CopyTo(copy, true);
    if (recursive) CopyKids(copy, 1);
    return starts.Finish(copy);
}

Entity* Emitter::Instance(bool recursive) {
    Emitter* copy = Create(particlecount, nullptr);
    if (!copy) return nullptr;
    StartScope starts;
    CopyTo(copy, false);
    if (recursive) CopyKids(copy, 0);
    return starts.Finish(copy);
}

// ---- settings ----

void Emitter::SetEmissionShape(int shape) {
    emissionshape = shape;
    Reset();
}

int Emitter::GetEmissionShape() { return emissionshape; }

void Emitter::SetEmissionVolume(const Vec3& volume) {
    emissionvolume = volume;
    Reset();
}

void Emitter::SetEmissionVolume(float x, float y, float z) { SetEmissionVolume(Vec3(x, y, z)); }
Vec3 Emitter::GetEmissionVolume() { return emissionvolume; }

void Emitter::SetVelocity(float x, float y, float z, int index) {
    if (index < 0 || index > 1) return;
    velocity[index] = Vec3(x, y, z);
    Reset();
}

Vec3 Emitter::GetVelocity(int index) { return index < 0 || index > 1 ? Vec3(0, 0, 0) : velocity[index]; }

void Emitter::SetAcceleration(float x, float y, float z) {
    acceleration = Vec3(x, y, z);
    Reset();
}

Vec3 Emitter::GetAcceleration() { return acceleration; }
void Emitter::SetRotationSpeed(float speed) { rotationspeed = speed; }
float Emitter::GetRotationSpeed() { return rotationspeed; }
void Emitter::SetRotationByVelocityMode(bool mode) { rotationbyvelocitymode = mode; }
bool Emitter::GetRotationByVelocityMode() { return rotationbyvelocitymode; }

void Emitter::SetReleaseQuantity(int quantity) {
    if (quantity < 1) quantity = 1;
    // Count / quantity groups spread over one life keep the stream even: 2 x 3000 / 10 = 600 ms
    // between groups.
    interval = static_cast<float>(static_cast<double>(quantity) * duration / particlecount);
    releasequantity = quantity;
    Reset();
}

int Emitter::GetReleaseQuantity() { return releasequantity; }

void Emitter::SetInterval(float value) {
    // A value set here lasts until the release quantity, particle count or duration is next set,
    // since each of those recomputes the interval.
    interval = value;
    Reset();
}

float Emitter::GetInterval() { return interval; }

void Emitter::SetLoopMode(bool mode) {
    loopmode = mode;
    if (mode) Reset();
}

bool Emitter::GetLoopMode() { return loopmode; }

void Emitter::SetParticleCount(int count) {
    if (count < 0) count = 0;
    if (count > MaxParticles) return;
    interval = static_cast<float>(static_cast<double>(duration) * releasequantity / count);
    particlecount = count;
    Reset();
}

int Emitter::GetParticleCount() { return particlecount; }

void Emitter::SetDuration(int value) {
    if (value < 1) value = 1;
    interval = static_cast<float>(static_cast<double>(value) * releasequantity / particlecount);
    duration = value;
    Reset();
}

int Emitter::GetDuration() { return duration; }
void Emitter::Pause() { paused = true; }
void Emitter::Play() { paused = false; }
bool Emitter::GetPaused() { return paused; }
void Emitter::SetMaxScale(float scale) { maxscale = scale; }
float Emitter::GetMaxScale() { return maxscale; }

namespace {

float PointPart(const std::vector<Vec2>& points, int index, bool time) {
    if (index < 0 || index >= static_cast<int>(points.size())) return 0;
    return time ? points[index].x : points[index].y;
}

}  // namespace

float Emitter::GetAlphaControlPointTime(int index) { return PointPart(alphapoints, index, true); }
float Emitter::GetScaleControlPointTime(int index) { return PointPart(scalepoints, index, true); }
float Emitter::GetAlphaControlPointValue(int index) { return PointPart(alphapoints, index, false); }
float Emitter::GetScaleControlPointValue(int index) { return PointPart(scalepoints, index, false); }
int Emitter::CountAlphaControlPoints() { return static_cast<int>(alphapoints.size()); }
int Emitter::CountScaleControlPoints() { return static_cast<int>(scalepoints.size()); }
void Emitter::ClearAlphaControlPoints() { alphapoints.clear(); }
void Emitter::ClearScaleControlPoints() { scalepoints.clear(); }
void Emitter::AddAlphaControlPoint(float time, float alpha) { alphapoints.push_back(Vec2(time, alpha)); }
float Emitter::GetAlphaAtTime(float time) { return CurveAt(alphapoints, time); }
void Emitter::AddScaleControlPoint(float time, float scale) { scalepoints.push_back(Vec2(time, scale)); }
float Emitter::GetScaleAtTime(float time) { return CurveAt(scalepoints, time); }

float Emitter::CurveAt(const std::vector<Vec2>& points, float t) {
    if (points.empty()) return 1.0f;
    for (size_t i = 0; i < points.size(); ++i) {
        // Finds the first point later than t. The point before it was passed over because its time
        // is at most t, so the divisor below is above zero. On the default alpha curve, t = 1/12
        // lies halfway between 0 and 1/6 and gives 0.5. Of two points at the same time, the later
        // one applies from that time on.
        if (points[i].x > t) {
            if (i == 0) return points[i].y;
            const Vec2& prev = points[i - 1];
            return Math::Mix(prev.y, points[i].y, (t - prev.x) / (points[i].x - prev.x));
        }
    }
    return points.back().y;
}

void Emitter::SetFacingDirection(float x, float y, float z) { facingdirection = Vec3(x, y, z).Normalize(); }
Vec3 Emitter::GetFacingDirection() { return facingdirection; }
void Emitter::SetAnimationRows(int rows) { animationrows = rows; }
int Emitter::GetAnimationRows() { return animationrows; }
void Emitter::SetAnimationColumns(int columns) { animationcolumns = columns; }
int Emitter::GetAnimationColumns() { return animationcolumns; }
void Emitter::SetAnimationCycles(int cycles) { animationcycles = cycles; }
int Emitter::GetAnimationCycles() { return animationcycles; }

void Emitter::SetParticleColor(float r, float g, float b, float a, int index) {
    if (index < 0 || index > 1) return;
    colors[index] = Vec4(r, g, b, a);
    // Particles blend in hue, saturation and value, so that form is stored beside the colour as
    // given, which the getter returns unchanged.
    const Vec3 hsv = RGBToHSV(r, g, b);
    hsvcolors[index] = Vec4(hsv.x, hsv.y, hsv.z, a);
}

Vec4 Emitter::GetParticleColor(int index) { return index < 0 || index > 1 ? Vec4(0, 0, 0, 0) : colors[index]; }
void Emitter::SetViewMode(int mode) { viewmode = mode; }
int Emitter::GetViewMode() { return viewmode; }

Vec3 Emitter::RGBToHSV(float r, float g, float b) {
    const float R = 255 * r, G = 255 * g, B = 255 * b;
    float hue, maximum, delta;
    if (R > G && R > B) {
        maximum = R;
        delta = maximum - Math::Min(G, B);
        const float h = (G - B) / delta;
        // Wraps a negative sector into 0..6: (1, 0, 0.5) gives -0.5, then 5.5, a hue of 330.
        hue = h - std::floor(h / 6) * 6;
    } else if (G > B) {
        maximum = G;
        delta = maximum - Math::Min(R, B);
        hue = (B - R) / delta + 2;
    } else {
        maximum = B;
        delta = maximum - Math::Min(R, G);
        hue = (R - G) / delta + 4;
    }
    // Grey has no hue, and the division by delta above gave no usable number. This return must
    // come before the result is used.
    if (delta == 0) return Vec3(0, 0, maximum);
    return Vec3(hue * 60, delta / maximum, maximum);
}

Vec3 Emitter::HSVToRGB(float hue, float saturation, float value) {
    // c is the spread between the strongest and weakest channel, x the middle channel's share and
    // m the amount added to all three. Hue 30 at saturation 1 and value 255 gives c = 255, x =
    // 127.5 and m = 0, hence (1, 0.5, 0).
    const float c = value * saturation;
    const float h = hue / 60;
    const float x = c * (1 - std::fabs((h - 2 * std::floor(h / 2)) - 1));
    float r = 0, g = 0, b = 0;
    if (h >= 0 && h < 1)
        r = c, g = x;
    else if (h >= 1 && h < 2)
        r = x, g = c;
    else if (h >= 2 && h < 3)
        g = c, b = x;
    else if (h >= 3 && h < 4)
        g = x, b = c;
    else if (h >= 4 && h < 5)
        r = x, b = c;
    else if (h >= 5 && h < 6)
        r = c, b = x;
    const float m = value - c;
    return Vec3((r + m) / 255, (g + m) / 255, (b + m) / 255);
}

}  // namespace Corvantis
