#include "scene/files/Map.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <set>
#include <utility>

#include "core/Shape.h"
#include "core/String.h"
#include "core/System.h"
#include "core/Vec2.h"
#include "core/Vec4.h"
#include "files/Bank.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "graphics/Material.h"
#include "graphics/Texture.h"
#include "scene/Attractor.h"
#include "scene/Bone.h"
#include "scene/Brush.h"
#include "scene/Face.h"
#include "graphics/Surface.h"
#include "scene/Camera.h"
#include "scene/Emitter.h"
#include "scene/LevelEnd.h"
#include "scene/Light.h"
#include "scene/Listener.h"
#include "scene/Model.h"
#include "scene/Pivot.h"
#include "scene/ScriptCallback.h"
#include "scene/ScriptCalls.h"
#include "scene/StartScope.h"
#include "scene/World.h"
#include "scene/files/Prefab.h"

namespace Corvantis {

namespace {

// Deeper record nesting than any scene needs fails the file instead of the stack.
constexpr int MaxRecordDepth = 256;

// Record nesting over every scene file being read: a prefab record reads the prefab's file
// inside the record that places it, so a chain of files nests like one file.
int& ReadDepth() {
    static int depth = 0;
    return depth;
}

// How many reads were refused for their nesting or for what their load makes: a prefab
// refused for it fails the file that places it, instead of leaving a tree cut short.
int& Refusals() {
    static int refusals = 0;
    return refusals;
}

// Counts one more level of nesting while it lives.
struct Nesting {
    int& depth;
    explicit Nesting(int& d) : depth(++d) {}
    ~Nesting() { --depth; }
    Nesting(const Nesting&) = delete;
    Nesting& operator=(const Nesting&) = delete;
};

// What reading a prefab file would come to, counted from its records alone (the file is
// read as data; nothing is made). Counts stop just past the bounds.
struct Census {
    // The entities of the tree its instances copy.
    long long tree = 0;
    // The entities its read makes (every record, and the copies of the prefabs it places),
    // and its read and placements as work: 0 for a file the load does not read (a prefab
    // cached or loaded already, one placing a file being read).
    long long made = 0, work = 0;
    // The keys of the files it places that the load would read.
    std::vector<std::string> reads;
};

// The loads under way: what the outermost has made and done so far, and the prefabs it has
// loaded by key (one reference held each; null for one that failed, which is not read again).
struct LoadCount {
    int depth = 0;
    long long made = 0;
    long long work = 0;
    bool refused = false;
    std::map<std::string, PrefabBase*> prefabs;
    // What each prefab file the load places would come to, by key (see Foresee), and the
    // files being counted.
    std::map<std::string, Census> censuses;
    std::set<std::string> counting;
    // The prefab files whose reads the load has counted before reading any.
    std::set<std::string> foreseen;
};
LoadCount& Loading() {
    static LoadCount count;
    return count;
}

// Refuses the load under way: the error line once a load, and false.
bool Refuse(LoadCount& count, const std::string& line) {
    if (!count.refused) {
        count.refused = true;
        System::Print(line);
    }
    ++Refusals();
    return false;
}

// Sets the load under way aside while the "Start" functions of a read run: what they load
// is a load of its own, with its own bounds and nesting.
class LoadPause {
public:
    LoadPause()
        : count(std::exchange(Loading(), LoadCount{})), depth(std::exchange(ReadDepth(), 0)), refusals(Refusals()) {}
    ~LoadPause() {
        Loading() = std::move(count);
        ReadDepth() = depth;
        Refusals() = refusals;
    }
    LoadPause(const LoadPause&) = delete;
    LoadPause& operator=(const LoadPause&) = delete;

private:
    LoadCount count;
    int depth;
    int refusals;
};

// The prefab placements of a file's records, walked as data before the file makes anything.
struct Placements {
    // Each path its records give, in the order first given, with the number of placements.
    std::vector<std::pair<std::string, long long>> paths;
    std::map<std::string, size_t> where;
    long long placed = 0;
    // The entities the records make.
    long long records = 0;

    void Place(const std::string& path) {
        auto [at, added] = where.try_emplace(path, paths.size());
        if (added) paths.push_back({path, 0});
        ++paths[at->second].second;
        ++placed;
    }
};

// A file's records walked as data: all of them, and those of the last top-level entity, the
// tree a prefab file keeps.
struct FileRecords {
    Placements all, tree;
};

// Whether an ordinary record's class makes an entity (a model record: one naming a model file).
bool Makes(const MapRecord& record);

// Walks one record and its children; a record that makes no entity is passed over with its
// children, as the read does, and those counted only when `counted`.
void WalkRecord(MapRecordReader& scan, FileRecords& f, bool intree, bool counted, int depth) {
    if (depth > MaxRecordDepth) {
        scan.failed = true;  // the read proper fails there with its error line
        return;
    }
    MapRecord r;
    MapRecordReader::Outcome outcome = scan.ReadRecord(r);
    if (outcome == MapRecordReader::Broken) return;
    if (outcome == MapRecordReader::PassOver) {
        scan.PassOverRecord(r);
        return;
    }
    bool ordinary = !r.prefab && !r.IsLimb();
    if (depth == 1) {
        // The read keeps the last top-level entity an ordinary record makes as the prefab's tree.
        intree = ordinary && Makes(r);
        if (intree && counted) f.tree = Placements{};
    }
    if (counted) {
        for (Placements* p : {&f.all, intree ? &f.tree : nullptr}) {
            if (!p) continue;
            if (r.prefab && !r.prefabpath.empty()) p->Place(r.prefabpath);
            if (ordinary) ++p->records;
        }
    }
    if (ordinary && !Makes(r)) {
        // The read passes over the children of a record that makes nothing.
        if (scan.version >= 10) {
            scan.PassOverRecord(r);
            return;
        }
        counted = false;
    }
    int children = scan.ReadChildCount();
    for (int c = 0; c < children && !scan.failed; ++c) WalkRecord(scan, f, intree, counted, depth + 1);
}

// Walks the records of a file whose header has been read.
FileRecords WalkRecords(MapRecordReader scan) {
    scan.quiet = true;
    FileRecords f;
    if (scan.reader.Seek(scan.entitypos)) {
        int count = scan.reader.ReadInt();
        for (int i = 0; i < count && !scan.failed && scan.reader.Left() > 0; ++i) WalkRecord(scan, f, false, true, 1);
    }
    // A read that fails keeps no tree.
    if (scan.failed) f.tree = Placements{};
    return f;
}

// The number of levels of the tree below and including the entity.
int TreeHeight(Entity* top) {
    int height = 0;
    std::vector<std::pair<Entity*, int>> pending{{top, 1}};
    while (!pending.empty()) {
        auto [e, level] = pending.back();
        pending.pop_back();
        height = std::max(height, level);
        for (Entity* child : e->kids) pending.push_back({child, level + 1});
    }
    return height;
}

// The maps being read: a destroyed entity leaves their `loaded` lists.
std::set<Map*>& ActiveMaps() {
    static std::set<Map*> maps;
    return maps;
}

// A float of the file truncated toward zero; NaN gives 0 and the int range bounds the rest.
int Truncate(float f) {
    if (std::isnan(f)) return 0;
    if (f >= 2147483647.0f) return 2147483647;
    if (f <= -2147483648.0f) return -2147483647 - 1;
    return static_cast<int>(f);
}

Emitter* MakeEmitter(const EmitterData& data) {
    Emitter* emitter = Emitter::Create(data.count, nullptr);
    if (!emitter) return nullptr;
    if (data.paused)
        emitter->Pause();
    else
        emitter->Play();
    emitter->SetLoopMode(data.loop != 0);
    emitter->SetDuration(data.duration);
    emitter->SetRotationSpeed(data.rotationspeed);
    emitter->SetVelocity(data.velocity.x, data.velocity.y, data.velocity.z, 0);
    emitter->SetVelocity(data.spread.x, data.spread.y, data.spread.z, 1);
    emitter->SetAcceleration(data.acceleration.x, data.acceleration.y, data.acceleration.z);
    emitter->SetEmissionShape(data.shape);
    emitter->SetEmissionVolume(data.volume.x, data.volume.y, data.volume.z);
    emitter->SetRotationByVelocityMode(data.byvelocity != 0);
    emitter->SetViewMode(data.viewmode);
    for (int i = 0; i < 2; ++i) {
        const Vec4& c = data.colors[i];
        emitter->SetParticleColor(c.x, c.y, c.z, c.w, i);
    }
    emitter->ClearAlphaControlPoints();
    for (const Vec2& p : data.alpha) emitter->AddAlphaControlPoint(p.x, p.y);
    emitter->SetMaxScale(data.maxscale);
    emitter->ClearScaleControlPoints();
    for (const Vec2& p : data.scale) emitter->AddScaleControlPoint(p.x, p.y);
    emitter->SetReleaseQuantity(data.quantity);
    emitter->SetAnimationColumns(Truncate(data.columns));
    emitter->SetAnimationRows(Truncate(data.rows));
    emitter->SetAnimationCycles(data.cycles);
    return emitter;
}

// ---- makers, by class ----

// What a maker has besides the record: where the record lies in the tree, and the map's
// lightmaps for brush faces.
struct MakeContext {
    Entity* parent;
    int index;  // the record's place among its siblings
    const std::vector<Texture*>& lightmaps;
    const std::vector<Texture*>& lightmaps2;
};

Brush* MakeBrush(const BrushData& data, const MakeContext& context) {
    Brush* brush = Brush::Create(nullptr);
    for (const Vec3& v : data.vertices) brush->AddVertex(v.x, v.y, v.z);
    for (const BrushFace& bf : data.faces) {
        Face* face = brush->AddFace();
        for (size_t c = 0; c < bf.corners.size(); ++c) {
            face->AddVertex(bf.corners[c]);
            face->texcoords1.push_back(bf.texcoords[c]);
        }
        if (bf.hidden) face->Hide();
        face->SetTextureOffset(bf.offset[0], bf.offset[1]);
        face->SetTextureRotation(bf.rotation[0], bf.rotation[1]);
        face->SetTextureScale(bf.scale[0], bf.scale[1]);
        face->SetSmoothGroup(bf.smoothgroup);
        if (bf.lightmap >= 0 && bf.lightmap < static_cast<int>(context.lightmaps.size())) {
            face->SetReference(context.lightmaps[bf.lightmap], 0);
            face->SetReference(context.lightmaps2[bf.lightmap], 1);
        }
        if (!bf.material.empty()) {
            if (Material* material = Material::Load(bf.material, 0)) {
                face->SetMaterial(material);
                material->Release();
            }
        }
    }
    brush->Build();
    return brush;
}

// A model record loads its model file; a model or bone record with the limb flag names the
// parent's child at its own index (a limb of the parent's model) instead.
Entity* MakeModelOrBone(const MapRecord& r, const MakeContext& context) {
    Entity* parent = context.parent;
    if (r.limbflag != 0) {
        if (parent && context.index >= 0 && context.index < parent->CountChildren())
            return parent->GetChild(context.index);
        if (parent && r.classid == BoneClass) System::Print("Error: Model limb not found.");
        return nullptr;
    }
    if (r.classid == BoneClass) return Bone::Create(nullptr);
    if (String::Lower(FileSystem::ExtractExt(r.modelpath)) == "mdl") return Model::Load(r.modelpath, 0);
    return nullptr;
}

Entity* MakeCamera(const MapRecord& r, const MakeContext&) {
    Camera* camera = Camera::Create(nullptr);
    if (camera) camera->SetFOV(r.floats[0]);
    return camera;
}

Entity* MakeLight(const MapRecord& r, const MakeContext&) {
    Light* light = r.classid == DirectionalLightClass ? static_cast<Light*>(DirectionalLight::Create(nullptr))
                   : r.classid == PointLightClass     ? static_cast<Light*>(PointLight::Create(nullptr))
                                                      : static_cast<Light*>(SpotLight::Create(nullptr));
    if (light && r.lightrange) {
        light->SetRange(r.floats[0]);
        if (r.classid == SpotLightClass) static_cast<SpotLight*>(light)->SetConeAngles(r.floats[1], r.floats[2]);
    }
    return light;
}

Entity* MakeAttractor(const MapRecord& r, const MakeContext&) {
    Attractor* attractor = Attractor::Create(10, 1, nullptr);
    if (attractor) {
        attractor->SetForce(r.floats[0]);
        attractor->SetRange(r.floats[1]);
        attractor->SetAlphaMode(r.attractoralpha != 0);
    }
    return attractor;
}

// The entity each class makes. A class read from the file but missing here (a joint) makes
// nothing, and its record is passed over.
struct ClassMaker {
    int classid;
    Entity* (*make)(const MapRecord& record, const MakeContext& context);
};
const ClassMaker Makers[] = {
    {PivotClass, [](const MapRecord&, const MakeContext&) -> Entity* { return Pivot::Create(nullptr); }},
    {ListenerClass, [](const MapRecord&, const MakeContext&) -> Entity* { return Listener::Create(nullptr); }},
    {ModelClass, MakeModelOrBone},
    {BoneClass, MakeModelOrBone},
    {CameraClass, MakeCamera},
    {DirectionalLightClass, MakeLight},
    {PointLightClass, MakeLight},
    {SpotLightClass, MakeLight},
    {BrushClass, [](const MapRecord& r, const MakeContext& c) -> Entity* { return MakeBrush(r.brush, c); }},
    {EmitterClass, [](const MapRecord& r, const MakeContext&) -> Entity* { return MakeEmitter(r.emitter); }},
    {AttractorClass, MakeAttractor},
};

bool Makes(const MapRecord& r) {
    for (const ClassMaker& maker : Makers)
        if (maker.classid == r.classid)
            return r.classid != ModelClass || String::Lower(FileSystem::ExtractExt(r.modelpath)) == "mdl";
    return false;
}

// The script hook of Map::Load: the entity and the extra object.
void ScriptHook(Entity* entity, Object* callback) { static_cast<ScriptCallback*>(callback)->Call(nullptr, entity); }

}  // namespace

Map::Map() { ActiveMaps().insert(this); }

Map::LoadScope::LoadScope() {
    if (Loading().depth == 0) Loading() = LoadCount{};
    ++Loading().depth;
}

std::vector<PrefabBase*> Map::LoadScope::End() {
    std::vector<PrefabBase*> held;
    if (!open) return held;
    open = false;
    LoadCount& count = Loading();
    if (--count.depth > 0) return held;
    for (auto& [key, prefab] : count.prefabs)
        if (prefab) held.push_back(prefab);
    count.prefabs.clear();
    return held;
}

Map::LoadScope::~LoadScope() {
    for (PrefabBase* prefab : End()) prefab->Release();
}

namespace {

std::string EntitiesLine() {
    return "Error: Scene file makes more than " + std::to_string(Map::MaxEntities) + " entities.";
}

}  // namespace

bool Map::Make(long long n) {
    LoadCount& count = Loading();
    if (count.depth == 0) return true;
    if (count.refused) return Refuse(count, "");
    count.made += n;
    if (count.made <= MaxEntities) return true;
    return Refuse(count, EntitiesLine());
}

bool Map::Fits(long long n) {
    LoadCount& count = Loading();
    if (count.depth == 0) return true;
    if (count.refused) return Refuse(count, "");
    if (count.made + n <= MaxEntities) return true;
    return Refuse(count, EntitiesLine());
}

namespace {

std::string WorkLine() {
    return "Error: Scene file places or reads more than " + std::to_string(Map::MaxPrefabWork) + " prefabs.";
}

// A count stopped just past its bound (what passes it is refused, by however much).
long long Capped(long long n, long long bound) { return std::min(n, bound + 1); }

// What the prefab file of the path, read at this nesting depth, would come to for the load
// under way; counted once a load. Each file counts its own records and the trees of the files
// it places, counted first; a file placing itself (or one being read) is counted as failing
// there, as the read fails, and so is one past the nesting bound.
const Census& CensusOf(const std::string& path, int depth) {
    static const Census none;
    LoadCount& load = Loading();
    std::string key = Prefab::Key(path);
    if (auto known = load.censuses.find(key); known != load.censuses.end()) return known->second;
    if (Prefab::BeingRead(key) || load.counting.count(key) || depth > MaxRecordDepth) return none;
    Census census;
    PrefabBase* prefab = nullptr;
    if (auto loaded = load.prefabs.find(key); loaded != load.prefabs.end()) {
        prefab = loaded->second;  // loaded by this load (null: it failed, and is not read again)
    } else if (!(prefab = Prefab::Cached(key))) {
        // The file is read as data, its bytes let go before the files it places are counted.
        FileRecords f;
        {
            std::vector<unsigned char> bytes;
            Stream* stream = FileSystem::ReadFile(FileSystem::RealPath(path));
            bool read = stream && ByteReader::Slurp(stream, bytes);
            delete stream;
            MapRecordReader scan(bytes.data(), static_cast<int>(bytes.size()));
            scan.quiet = true;
            if (read && scan.ReadHeader()) f = WalkRecords(scan);
        }
        census.work = Capped(1 + f.all.placed, Map::MaxPrefabWork);
        census.made = f.all.records;
        census.tree = f.tree.records;
        load.counting.insert(key);
        for (const auto& [placed, times] : f.all.paths) {
            const Census& c = CensusOf(placed, depth + 1);
            census.made = Capped(census.made + times * c.tree, Map::MaxEntities);
            if (c.work > 0) census.reads.push_back(Prefab::Key(placed));
        }
        for (const auto& [placed, times] : f.tree.paths)
            census.tree = Capped(census.tree + times * CensusOf(placed, depth + 1).tree, Map::MaxEntities);
        load.counting.erase(key);
    }
    if (prefab) census.tree = Capped(prefab->CountEntities(), Map::MaxEntities);
    return load.censuses[key] = std::move(census);
}

}  // namespace

bool Map::Work(long long n) {
    LoadCount& count = Loading();
    if (count.depth == 0) return true;
    if (count.refused) return Refuse(count, "");
    count.work += n;
    if (count.work <= MaxPrefabWork) return true;
    return Refuse(count, WorkLine());
}

Map::~Map() {
    ActiveMaps().erase(this);
    std::set<Entity*> hooked;
    for (Entity* e : loaded)
        if (e && hooked.insert(e).second)
            e->RemoveHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&Map::DestroyHook));
    for (Model* m : collapsedmodels)
        if (m) m->RemoveHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&Map::DestroyHook));
    for (Texture* t : lightmaps)
        if (t) t->Release();
    for (Texture* t : lightmaps2)
        if (t) t->Release();
    for (auto& [key, shape] : primitiveshapes)
        if (shape) shape->Release();
}

void Map::DestroyHook(Object* object) {
    for (Map* map : ActiveMaps()) map->Forget(object);
}

void Map::Forget(Object* object) {
    // Called while the object is being destroyed: compare addresses, never downcast.
    if (auto found = tracked.find(object); found != tracked.end()) {
        for (auto [slot, id] : found->second) {
            loaded[slot] = nullptr;
            auto named = entityids.find(id);
            if (named != entityids.end() && named->second == object) named->second = nullptr;
        }
        tracked.erase(found);
    }
    if (root == object) root = nullptr;
    referenced.erase(object);
    for (Model*& m : collapsedmodels)
        if (m == object) m = nullptr;
    for (Entity*& e : reading)
        if (e == object) e = nullptr;
    if (attaching == object) attaching = nullptr;
}

void Map::Unload() {
    // An entity under another of the load goes with it; one a script put under an entity of no
    // load is given back itself. One whose first reference a script gave back already is left
    // to what holds it, and one a script took a reference to lives on by that reference. An
    // entity made before the load that a script put under one of the load goes back to the
    // world as a root, and so does one a "Delete" puts under a dying entity of the load. What
    // the "Delete" functions let go of or make outside every World goes too, pass after pass.
    LevelEnd end(firstserial);
    for (Entity* e : loaded)
        if (e) end.Take(e);
}

// ---- loading ----

// A script's load: the prefabs the file places that are read now run their own "Start"
// functions before the file makes anything, even while a script runs this load during
// another load or a copy (StartScope::ScriptLoad).
bool Map::Load(const std::string& path, int flags) {
    StartScope::ScriptLoad scriptload;
    return LoadFile(path, nullptr, nullptr, flags);
}

bool Map::Load(const std::string& path, const std::string& hook, Object* extra, int flags) {
    StartScope::ScriptLoad scriptload;
    if (hook.empty()) return LoadFile(path, nullptr, nullptr, flags);
    ScriptCalls::StackScope scope;
    ScriptCallback callback(hook, extra);
    return LoadFile(path, &ScriptHook, &callback, flags);
}

namespace {

// A map is loaded into the current World: with none, the load is refused having made nothing
// (nothing would ever give its entities back).
bool NoWorld(const std::string& path) {
    if (World::GetCurrent()) return false;
    System::Print("Error: Failed to load map \"" + FileSystem::RealPath(path) + "\": no World is current.");
    return true;
}

}  // namespace

bool Map::LoadFile(const std::string& path, Hook hook, Object* extra, int flags) {
    if (NoWorld(path)) return false;
    std::string real = FileSystem::RealPath(path);
    if (!(flags & LoadQuiet)) System::Print("Loading map \"" + real + "\"...");
    Stream* stream = FileSystem::ReadFile(real);
    if (!stream) {
        System::Print("Error: Failed to read file \"" + real + "\".");
        return false;
    }
    bool ok = LoadStream(stream, hook, extra, flags, path);
    delete stream;
    return ok;
}

bool Map::LoadStream(Stream* stream, Hook hook, Object* extra, int flags, const std::string& path) {
    // A "Start" function or a hook may release the world: it dies when the load is done. One
    // that clears the world destroys what the load has made so far, collapsed models
    // included; the load forgets each through the destroy hook and finishes the rest.
    if (NoWorld(path)) return false;
    World* world = World::GetCurrent();
    World::Hold hold(world);
    // A load that fails leaves the world as it found it: what it made is taken back (Read)
    // and so are the ambient light and shadow direction its file set.
    Vec4 ambient = world ? world->GetAmbientLight() : Vec4();
    Vec3 shadow = world ? world->shadowdirection : Vec3();
    Map* map = new Map;
    map->path = path;
    map->stream = stream;
    map->takeback = true;
    bool ok = map->Read(flags);
    if (!ok) {
        if (world && !world->dying) {
            world->SetAmbientLight(ambient.x, ambient.y, ambient.z, ambient.w);
            if (!(world->shadowdirection == shadow)) {
                world->SetShadowDirection(shadow);
                world->shadowdirection = shadow;
            }
        }
        delete map;
        return false;
    }
    // Entries are read afresh each time: a hook may destroy entities of the load.
    for (size_t i = 0; i < map->loaded.size(); ++i) {
        Entity* e = map->loaded[i];
        if (!e) continue;
        if (e->GetClass() == BrushClass && !e->component && e->GetMass() == 0 && !map->referenced.count(e)) {
            map->Collapse(static_cast<Brush*>(e));
            continue;
        }
        if (e->GetClass() == BrushClass) e->BuildShape(false, false);
        if (hook && map->loaded[i]) hook(e, extra);
    }
    for (Model* model : map->collapsedmodels) {
        if (!model) continue;
        for (Surface* surface : model->surfaces) {
            surface->UpdateAABB();
            surface->Update(false);
        }
        model->UpdateSurfaces();
        model->UpdateAABB(Entity::LocalAABB | Entity::GlobalAABB | Entity::RecursiveAABB);
        model->UpdateOctreeNode(false);
    }
    delete map;
    return true;
}

// ---- brushes ----

Model* Map::FindCollapsedModel(Brush* b) {
    int ct = b->GetCollisionType();
    bool nav = b->GetNavigationMode();
    int sm = b->shadowmode;
    for (Model* m : collapsedmodels)
        if (m && m->GetCollisionType() == ct && m->GetNavigationMode() == nav && m->shadowmode == sm) return m;
    Model* m = Model::Create(nullptr);
    if (!m) return nullptr;
    m->AddHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&Map::DestroyHook));
    m->collapsed = 1;
    m->SetCollisionType(ct);
    m->SetNavigationMode(nav, false);
    m->shadowmode = sm;
    collapsedmodels.push_back(m);
    return m;
}

void Map::Collapse(Brush* b) {
    Model* model = nullptr;
    for (int f = 0; f < b->CountFaces(); ++f) {
        Face* face = b->GetFace(f);
        if (!face->surface) continue;
        Material* material = face->surface->GetMaterial();
        if (material && material->caulk) continue;
        if (!model) model = FindCollapsedModel(b);
        if (!model) return;
        Surface* s = model->FindSurface(material, face->references[0]);
        if (!s) {
            s = model->AddSurface();
            if (!s) return;
            s->SetMaterial(face->GetMaterial());
            s->SetArray(face->references[0], 0);
            s->SetArray(face->references[1], 1);
        }
        face->surface->Add(s, b->mat);
    }
    while (b->CountChildren() > 0) b->GetChild(0)->SetParent(nullptr, true);
    if (b->TakeFirstReference()) b->Release();
}

// ---- the file ----

Entity* Map::ReadEntityReference() {
    auto it = entityids.find(file.reader.ReadInt());
    return it == entityids.end() ? nullptr : it->second;
}

bool Map::ReadTextures() {
    int size = file.reader.ReadInt();
    int count = file.reader.ReadInt();
    if (file.reader.failed) return Fail("Unexpected end of map file.");
    if (count <= 0) return true;
    if (size < 1 || size > 65536) return Fail("Invalid lightmap size in map file.");
    long long chain = 0;
    for (long long edge = size;; edge /= 2) {
        chain += edge * edge * 4;
        if (edge == 1) break;
    }
    // One entry's bytes (at most about 4.6e10) fit in 64 bits; the count is checked against
    // what the file has left by division, so no product can overflow.
    int chains = file.version > 12 ? 2 : 1;
    long long entry = chain * chains;
    if (count > file.reader.Left() / entry) return Fail("Lightmaps do not fit in the map file.");
    lightmaps.assign(count, nullptr);
    lightmaps2.assign(count, nullptr);
    // Each texture remembers where its pixels lie in the scene file, so that a reload
    // reads them from there again.
    std::string realpath = FileSystem::RealPath(path);
    for (int i = 0; i < count; ++i) {
        for (int c = 0; c < chains; ++c) {
            Texture* texture = Texture::Create(size, size, 1, 0, 1, 0);
            if (texture) {
                texture->SetFilter(1);
                texture->dataoffset = streamstart + file.reader.position;
                texture->path = realpath;
            }
            int level = 0;
            for (int edge = size;; edge /= 2, ++level) {
                int n = edge * edge * 4;
                if (texture) texture->SetPixels(file.reader.data + file.reader.position, level, 0, 0);
                file.reader.Skip(n);
                if (edge == 1) break;
            }
            (c == 0 ? lightmaps : lightmaps2)[i] = texture;
        }
    }
    return true;
}

bool Map::Read(int flags) {
    // Every "Start" asked for during the read waits for its end (for the end of the
    // outermost scope when this file is read inside another): ReadAll opens the scope once
    // the file's prefabs are loaded, whose own "Start" functions have run by then.
    std::optional<StartScope> starts;
    std::vector<PrefabBase*> held;
    bool ok, refused;
    firstserial = Entity::NextSerial();
    {
        LoadScope loading;
        ok = ReadAll(flags, starts);
        refused = Loading().refused;
        held = loading.End();
    }
    {
        // What a "Start" or a "Delete" loads is a load of its own.
        LoadPause pause;
        // A failed map load, and any load refused for what it makes, leaves no part of itself
        // behind, and none of its "Start" functions runs: what dies is passed by.
        if (!ok && (takeback || refused)) Unload();
        starts.reset();
    }
    // The prefabs the load placed from: one that no instance holds goes now.
    for (PrefabBase* prefab : held) prefab->Release();
    return ok;
}

namespace {

// Refuses a file (false) whose placements would take the load under way past a bound,
// counting what it and every prefab file the load would read for it make and do from their
// records, before any is read. A file the load has counted so (one such prefab file) passes.
bool Foresee(const std::string& path, const Placements& p) {
    LoadCount& load = Loading();
    if (load.foreseen.count(Prefab::Key(path))) return true;
    long long makes = p.records, work = 0;
    std::vector<std::string> pending;
    for (const auto& [placed, times] : p.paths) {
        const Census& c = CensusOf(placed, ReadDepth() + 1);
        makes = Capped(makes + times * c.tree, Map::MaxEntities);
        if (std::string key = Prefab::Key(placed); c.work > 0 && load.foreseen.insert(key).second)
            pending.push_back(key);
    }
    // Every file the load would read, once each, with what its read makes.
    while (!pending.empty()) {
        auto found = load.censuses.find(pending.back());
        pending.pop_back();
        if (found == load.censuses.end()) continue;
        const Census& c = found->second;
        makes = Capped(makes + c.made, Map::MaxEntities);
        work = Capped(work + c.work, Map::MaxPrefabWork);
        for (const std::string& key : c.reads)
            if (load.foreseen.insert(key).second) pending.push_back(key);
    }
    if (load.refused) return Refuse(load, "");
    if (load.work + work > Map::MaxPrefabWork) return Refuse(load, WorkLine());
    return Map::Fits(makes);
}

}  // namespace

bool Map::LoadPrefabs() {
    MapRecordReader scan = file;
    FileRecords records = WalkRecords(scan);
    const Placements& p = records.all;
    // The placements are known: a file of more than the bound is refused before any is read.
    prepassed = p.placed;
    if (!Work(p.placed)) {
        file.failed = true;
        return false;
    }
    // So is a file whose prefabs would take the load past a bound, counted from their records.
    if (!Foresee(path, p)) {
        file.failed = true;
        return false;
    }
    LoadCount& load = Loading();
    for (const auto& [path, times] : p.paths) {
        std::string key = Prefab::Key(path);
        if (auto known = load.prefabs.find(key); known != load.prefabs.end()) {
            placing[path] = known->second;
            continue;
        }
        // One that places a file being read fails each placement again, as it did here.
        bool reread = Prefab::BeingRead(key);
        int refusals = Refusals();
        PrefabBase* prefab = nullptr;
        {
            // The file is read as if placed one level below: a chain of files placing each
            // other nests like one file.
            Nesting nesting(ReadDepth());
            if (ReadDepth() > MaxRecordDepth) {
                ++Refusals();
                return Fail("Map file entities are nested too deeply.");
            }
            prefab = Prefab::Acquire(path, 48);
        }
        if (!reread) {
            load.prefabs[key] = prefab;
            placing[path] = prefab;
        } else if (prefab) {
            prefab->Release();
        }
        // A prefab refused for its nesting or for what the load makes fails this file too.
        if (Refusals() != refusals) {
            file.failed = true;
            return false;
        }
    }
    // What the file will make is known now: past the bound it is refused before any of it is
    // made (a fan-out of files placing each other, each many times).
    long long makes = p.records;
    for (const auto& [path, times] : p.paths) {
        auto known = placing.find(path);
        if (known != placing.end() && known->second) makes += times * known->second->CountEntities();
    }
    if (!Fits(makes)) {
        file.failed = true;
        return false;
    }
    return true;
}

bool Map::ReadAll(int flags, std::optional<StartScope>& starts) {
    streamstart = stream->GetPos();
    if (!ByteReader::Slurp(stream, bytes)) return Fail("Map file is too large.");
    file = MapRecordReader(bytes.data(), static_cast<int>(bytes.size()));
    if (!file.ReadHeader()) return false;
    if (!LoadPrefabs()) return false;
    starts.emplace();
    if (!file.reader.Seek(file.texturepos)) return Fail("Invalid map file header.");
    if (!ReadTextures()) return false;
    if (file.version > 15) {
        float r = file.reader.ReadFloat(), g = file.reader.ReadFloat(), b = file.reader.ReadFloat(),
              a = file.reader.ReadFloat();
        if (file.reader.failed) return Fail("Unexpected end of map file.");
        if (World* world = World::GetCurrent()) world->SetAmbientLight(r, g, b, a);
    }
    if (!file.reader.Seek(file.entitypos)) return Fail("Invalid map file header.");
    int count = file.reader.ReadInt();
    if (file.reader.failed || count < 0) return Fail("Invalid entity block in map file.");
    for (int i = 0; i < count && !file.failed; ++i) {
        if (file.reader.Left() == 0) return Fail("Unexpected end of map file.");
        ReadEntity(nullptr, i, 0);
    }
    if (file.failed) return false;

    if (flags & LoadScripts) {
        for (size_t i = 0; i < loaded.size() && !file.failed; ++i)
            if (loaded[i] && !loaded[i]->fromprefab) ApplyScripts(loaded[i]);
        if (file.version > 3)
            for (size_t i = 0; i < loaded.size() && !file.failed; ++i)
                if (loaded[i] && !loaded[i]->fromprefab) ApplyConnections(loaded[i]);
        if (file.failed) return false;
    }
    // Each entity starts once a load: a prefab's instance (and each child of it that a
    // record matches) is a copy, whose "Start" functions the copy asked for when it was made.
    for (size_t i = 0; i < loaded.size(); ++i)
        if (loaded[i] && !loaded[i]->fromprefab) StartScope::Start(loaded[i]);
    for (Texture*& t : lightmaps) {
        if (t) t->Release();
        t = nullptr;
    }
    for (Texture*& t : lightmaps2) {
        if (t) t->Release();
        t = nullptr;
    }
    return true;
}

void Map::ApplyScripts(Entity* e) {
    auto block = scriptblocks.find(e);
    if (block == scriptblocks.end()) return;
    file.reader.Seek(block->second);
    int scripts = file.reader.ReadInt();
    if (scripts < 0 || scripts > file.reader.Left() / 8) {
        Fail("Invalid script block in map file.");
        return;
    }
    for (int j = 0; j < scripts && !file.failed; ++j) {
        std::string script = file.ReadString();
        if (file.failed) return;
        if (String::Lower(FileSystem::ExtractExt(script)) != "lua") {
            Fail("Script path \"" + script + "\" is not a Lua file.");
            return;
        }
        Component* c = nullptr;
        if (j == 0) {
            // The first attach of a script file runs its main chunk, which may destroy the
            // entity: its remaining values are then read and passed over.
            attaching = e;
            e->SetScript(script, false);
            if (!attaching) e = nullptr;
            attaching = nullptr;
            c = e ? e->component : nullptr;
        }
        int properties = file.reader.ReadInt();
        if (properties < 0 || properties > file.reader.Left() / 12) {
            Fail("Invalid script block in map file.");
            return;
        }
        for (int p = 0; p < properties && !file.failed; ++p) {
            std::string name = String::Trim(file.ReadString());
            int kind = file.reader.ReadInt();
            std::string text;
            int id = 0;
            if (kind == 0)
                text = file.ReadString();
            else
                id = file.reader.ReadInt();
            if (!c) continue;
            const std::string* type = ScriptCalls::PropertyType(c, name);
            if (!type) continue;
            const std::string& t = *type;
            if (t == "entity") {
                auto it = entityids.find(id);
                if (id != 0 && it != entityids.end() && it->second) {
                    ScriptCalls::SetProperty(c, name, ScriptValue(it->second, false));
                    referenced.insert(it->second);
                }
            } else if (t == "float") {
                ScriptCalls::SetProperty(c, name, ScriptValue(String::Float(text)));
            } else if (t == "int" || t == "choice") {
                ScriptCalls::SetProperty(c, name, ScriptValue(String::Int(text)));
            } else if (t == "vec2") {
                ScriptCalls::SetProperty(c, name, ScriptValue(new Vec2(text), true));
            } else if (t == "vec3") {
                ScriptCalls::SetProperty(c, name, ScriptValue(new Vec3(text), true));
            } else if (t == "vec4" || t == "color") {
                ScriptCalls::SetProperty(c, name, ScriptValue(new Vec4(text), true));
            } else if (t == "bool") {
                ScriptCalls::SetProperty(c, name, ScriptValue(String::Int(text) != 0));
            } else if (t == "string" || t == "choiceedit" || t == "path") {
                ScriptCalls::SetProperty(c, name, ScriptValue(text));
            }
        }
    }
    if (file.reader.failed) Fail("Unexpected end of map file.");
    if (e) connectionblocks[e] = file.reader.position;
}

void Map::ApplyConnections(Entity* e) {
    auto block = connectionblocks.find(e);
    if (block == connectionblocks.end()) return;
    file.reader.Seek(block->second);
    file.reader.Skip(12);
    int connections = file.reader.ReadInt();
    if (connections < 0 || connections > file.reader.Left() / 24) {
        Fail("Invalid connection list in map file.");
        return;
    }
    for (int n = 0; n < connections && !file.failed; ++n) {
        file.ReadString();
        std::string output = file.ReadString();
        Entity* target = ReadEntityReference();
        file.ReadString();
        std::string function = file.ReadString();
        int arguments = file.reader.ReadInt();
        if (arguments < 0 || arguments > file.reader.Left() / 12) {
            Fail("Invalid connection list in map file.");
            return;
        }
        if (target) referenced.insert(target);
        Connection* connection = nullptr;
        if (target && e->component && target->component)
            connection = ScriptCalls::Connect(e->component, output, target->component, function);
        for (int a = 0; a < arguments && !file.failed; ++a) {
            Entity* source = ReadEntityReference();
            file.ReadString();
            std::string argument = file.ReadString();
            if (source) referenced.insert(source);
            if (source && connection && source->component)
                ScriptCalls::SetArgument(connection, source->component, argument, static_cast<unsigned>(a));
        }
    }
    if (file.reader.failed) Fail("Unexpected end of map file.");
}

// ---- records ----

Entity* Map::FindPrefabChild(Entity* parent, int n) {
    if (!parent) return nullptr;
    for (Entity* child : parent->kids) {
        if (!child->fromprefab || !child->prefabpath.empty()) continue;
        if (n-- == 0) return child;
    }
    return nullptr;
}

bool Map::CompareSiblingOrder(Entity* a, Entity* b) { return a->siblingorder > b->siblingorder; }

void Map::Track(Entity* entity, int entityid) {
    tracked[entity].push_back({loaded.size(), entityid});
    loaded.push_back(entity);
    entity->AddHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&Map::DestroyHook));
    entityids[entityid] = entity;
}

Entity* Map::PassOver(const MapRecord& record) {
    if (file.version >= 10) {
        file.PassOverRecord(record);
        return nullptr;
    }
    ++discarding;
    int children = file.ReadChildCount();
    for (int c = 0; c < children && !file.failed; ++c) ReadEntity(nullptr, c, 0);
    --discarding;
    return nullptr;
}

Entity* Map::PlacePrefab(const MapRecord& r, Entity* parent, int prefabchild) {
    if (r.prefabpath.empty()) return FindPrefabChild(parent, prefabchild);
    // Loaded before the file made anything; one that failed is passed over. A path the file
    // did not load then (one placing a file still being read, or a record the walk could not
    // read past that the read passed over by its size) is loaded here, and a placement the
    // walk did not count counts toward the load's work here.
    if (++placed > prepassed && !Work(1)) {
        file.failed = true;
        return nullptr;
    }
    PrefabBase* prefab = nullptr;
    bool own = false;
    if (auto known = placing.find(r.prefabpath); known != placing.end()) {
        prefab = known->second;
    } else {
        int refusals = Refusals();
        std::string key = Prefab::Key(r.prefabpath);
        LoadCount& load = Loading();
        if (auto loaded = load.prefabs.find(key); loaded != load.prefabs.end()) {
            prefab = loaded->second;
        } else if (Prefab::BeingRead(key)) {
            // Places a file being read: fails again, with its error line.
            prefab = Prefab::Acquire(r.prefabpath, 48);
            own = prefab != nullptr;
        } else {
            // Remembered for the load (a failure too), as the prefabs loaded before the read.
            prefab = Prefab::Acquire(r.prefabpath, 48);
            Loading().prefabs[key] = prefab;
        }
        if (!own) placing[r.prefabpath] = prefab;
        if (!prefab && Refusals() != refusals) file.failed = true;
    }
    if (!prefab || !prefab->root) {
        if (own) prefab->Release();
        return nullptr;
    }
    // The tree is placed whole: its levels count below this record, before it is copied.
    if (ReadDepth() + TreeHeight(prefab->root) > MaxRecordDepth) {
        if (own) prefab->Release();
        ++Refusals();
        Fail("Map file entities are nested too deeply.");
        return nullptr;
    }
    int refusals = Refusals();
    Entity* entity = prefab->Instance();
    if (own) prefab->Release();
    if (!entity) {
        // Refused for what the load makes: this file fails too (the error is printed).
        if (Refusals() != refusals) file.failed = true;
        return nullptr;
    }
    // A prefab loaded here runs scripts (main chunks, the "Delete" of what its file made
    // beside its tree) that may have destroyed the parent: the instance is then a root.
    if (parent && std::find(reading.begin(), reading.end(), parent) == reading.end()) parent = nullptr;
    entity->SetParent(parent, false);
    entity->SetPosition(r.position, false);
    entity->SetRotation(r.rotation, false);
    entity->SetScale(r.scale);
    entity->prefabpath = r.prefabpath;
    return entity;
}

Entity* Map::Create(const MapRecord& r, Entity* parent, int index) {
    MakeContext context{parent, index, lightmaps, lightmaps2};
    for (const ClassMaker& maker : Makers)
        if (maker.classid == r.classid) return maker.make(r, context);
    return nullptr;
}

namespace {

// The primitive of a record's shape type and values; null for another type.
Shape* MakePrimitive(int type, const float* s) {
    switch (type) {
    case 1:
        return Shape::Box(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    case 2:
        return Shape::Cylinder(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    case 3:
        return Shape::Cone(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    case 4:
        return Shape::Sphere(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]);
    default:
        return nullptr;
    }
}

}  // namespace

// A shape file is the shape cache's (every record naming it gets the same shape, as
// before). A primitive is built once per type and values: each record gets its own shape
// object sharing that one's collision and surfaces, so that what a script does to one
// entity's shape (release it, rename it) never reaches another's.
Shape* Map::MakeShape(const MapRecord& r) {
    if (String::Lower(FileSystem::ExtractExt(r.shapefile)) == "phy") return Shape::Load(r.shapefile, 0);
    if (r.shapetype < 1 || r.shapetype > 4) return nullptr;
    // Keyed by the values' bits: every value has one key, NaN included.
    PrimitiveKey key{};
    key[0] = static_cast<uint32_t>(r.shapetype);
    std::memcpy(&key[1], r.shapevalues, sizeof(r.shapevalues));
    Shape*& built = primitiveshapes[key];
    if (!built) built = MakePrimitive(r.shapetype, r.shapevalues);
    if (!built) return nullptr;
    if (Shape* shared = built->Share()) return shared;
    return MakePrimitive(r.shapetype, r.shapevalues);
}

// The order is the file's contract with the entity classes:
// - the parent comes first, so that the position, rotation and scale are the parent's local
//   ones (a limb keeps its place in its model);
// - a directional light takes the world's shadow direction from its rotation;
// - the shadow mode and colours are set before the material, which may change them, and set
//   again after it: the file's values win;
// - the collision type, swept mode and physics mode come before the mass (a body with mass
//   is dynamic), and the shape comes last, once the body is what the record says.
void Map::Apply(Entity* entity, const MapRecord& r, Entity* parent) {
    if (!r.IsLimb()) entity->SetParent(parent, true);
    entity->SetPosition(r.position, false);
    entity->SetRotation(r.rotation, false);
    entity->SetScale(r.scale);
    if (r.classid == DirectionalLightClass && entity->world)
        entity->world->SetShadowDirection(Vec3(entity->mat.k.x, entity->mat.k.y, entity->mat.k.z));
    if (r.hasshadowmode) entity->SetShadowMode(r.shadowmode);
    for (int mode = 0; mode < 3; ++mode)
        entity->SetColor(r.colors[mode].x, r.colors[mode].y, r.colors[mode].z, r.colors[mode].w, mode, false);
    entity->SetIntensity(r.intensities[0], 0, false);
    entity->SetIntensity(r.intensities[1], 1, false);
    if (r.classid == BrushClass) {
        static_cast<Brush*>(entity)->Build();
    } else if (!r.material.empty()) {
        if (Material* material = Material::Load(r.material, 0)) {
            entity->SetMaterial(material, false);
            material->Release();
        }
    }
    if (r.hasshadowmode) entity->shadowmode = r.shadowmode;
    for (int mode = 1; mode < 3; ++mode)
        entity->SetColor(r.colors[mode].x, r.colors[mode].y, r.colors[mode].z, r.colors[mode].w, mode, false);
    entity->SetCollisionType(r.collisiontype);
    entity->SetSweptCollisionMode(r.swept != 0);
    // Mode 0 (none) and the two physics modes; another value from the file is not applied.
    if (r.physicsmode == 0 || r.physicsmode == Entity::RigidBodyPhysics || r.physicsmode == Entity::CharacterPhysics)
        entity->SetPhysicsMode(r.physicsmode);
    else
        System::Print("Error: Invalid physics mode " + std::to_string(r.physicsmode) + " in map file.");
    entity->SetCharacterControllerAngle(r.angle);
    if (r.mass > 0) entity->SetMass(r.mass);
    entity->SetNavigationMode(r.navigation != 0, false);
    entity->SetKeyValue("name", r.name);
    if (Shape* shape = MakeShape(r)) {
        entity->SetShape(shape);
        shape->Release();
    }
}

Entity* Map::ReadEntity(Entity* parent, int index, int prefabchild) {
    if (file.failed) return nullptr;
    Nesting nesting(ReadDepth());
    if (ReadDepth() > MaxRecordDepth) {
        ++Refusals();
        Fail("Map file entities are nested too deeply.");
        return nullptr;
    }
    MapRecord record;
    MapRecordReader::Outcome outcome = file.ReadRecord(record);
    if (outcome == MapRecordReader::Broken) return nullptr;
    if (outcome == MapRecordReader::PassOver || discarding) return PassOver(record);

    // A limb names an entity its model made; every other record makes one.
    if (!record.IsLimb() && !record.prefab && !Make(1)) {
        file.failed = true;
        return nullptr;
    }
    Entity* entity = nullptr;
    if (record.prefab) {
        entity = PlacePrefab(record, parent, prefabchild);
        if (!entity) return file.failed ? nullptr : PassOver(record);
        entity->fromprefab = 1;
        Track(entity, record.entityid);
    } else {
        entity = Create(record, parent, index);
        if (!entity) return PassOver(record);
        if (!parent) root = entity;
        if (record.hidden) entity->Hide();
        scriptblocks[entity] = record.scriptpos;
        Track(entity, record.entityid);
        Apply(entity, record, parent);
    }

    // Children. A script run while a child is read may destroy this entity: the children
    // after that are read as roots.
    entity->siblingorder = index;
    int children = file.ReadChildCount();
    if (children < 0) return entity;
    size_t slot = reading.size();
    reading.push_back(entity);
    int k = 0;
    for (int c = 0; c < children && !file.failed; ++c) {
        Entity* child = ReadEntity(reading[slot], c, k);
        if (child && child->fromprefab && child->prefabpath.empty()) ++k;
    }
    entity = reading[slot];
    reading.pop_back();
    if (entity) entity->kids.sort(&Map::CompareSiblingOrder);
    return entity;
}

}  // namespace Corvantis
