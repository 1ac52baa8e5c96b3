#include "scene/files/Map.h"

#include <algorithm>
#include <cmath>
#include <set>

#include "app/Component.h"
#include "app/Interpreter.h"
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
#include "scene/Light.h"
#include "scene/Listener.h"
#include "scene/Model.h"
#include "scene/Pivot.h"
#include "scene/ScriptCallback.h"
#include "scene/World.h"
#include "scene/files/Prefab.h"

namespace Corvantis {

// A brush record's class data, read and checked before the brush is made.
struct BrushFace {
    std::vector<int> corners;
    std::vector<Vec2> texcoords;
    int hidden = 0;
    float offset[2], rotation[2], scale[2];
    int smoothgroup = 0, lightmap = -1;
    std::string material;
};
struct BrushData {
    std::vector<Vec3> vertices;
    std::vector<BrushFace> faces;
};

namespace {

// Deeper record nesting than any scene needs fails the file instead of the stack.
constexpr int MaxRecordDepth = 256;

// Record nesting over every scene file being read: a prefab record reads the prefab's file
// inside the record that places it, so a chain of files nests like one file.
int& ReadDepth() {
    static int depth = 0;
    return depth;
}

// How many reads were refused for their nesting: a prefab refused for it fails the file
// that places it, instead of leaving a tree cut short.
int& DepthRefusals() {
    static int refusals = 0;
    return refusals;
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

struct Transform3 {
    Vec3 position, rotation, scale;
};

// An emitter record's class data, in file order; vectors and colours lie reversed in the
// file (z, y, x and a, b, g, r) and curve points as (value, time).
struct EmitterData {
    int count = 0, paused = 0, loop = 0, duration = 0;
    float rotationspeed = 0;
    Vec3 velocity, spread, acceleration, volume;
    int shape = 0, byvelocity = 0, viewmode = 0;
    Vec4 colors[2];
    std::vector<Vec2> alpha, scale;  // (time, value)
    float maxscale = 1;
    int quantity = 1;
    float columns = 1, rows = 1;
    int cycles = 1;
};

// Reads the emitter data; false when the curves do not fit in the bytes left.
bool ReadEmitterData(ByteReader& reader, EmitterData& data) {
    auto reversed3 = [&]() {
        float z = reader.ReadFloat(), y = reader.ReadFloat(), x = reader.ReadFloat();
        return Vec3(x, y, z);
    };
    auto reversed4 = [&]() {
        float a = reader.ReadFloat(), b = reader.ReadFloat(), g = reader.ReadFloat(), r = reader.ReadFloat();
        return Vec4(r, g, b, a);
    };
    auto curve = [&](std::vector<Vec2>& points) {
        int n = reader.ReadInt();
        if (reader.failed || n < 0 || n > reader.Left() / 8) return false;
        for (int i = 0; i < n; ++i) {
            float value = reader.ReadFloat(), time = reader.ReadFloat();
            points.push_back(Vec2(time, value));
        }
        return true;
    };
    data.count = reader.ReadInt();
    data.paused = reader.ReadInt();
    data.loop = reader.ReadInt();
    data.duration = reader.ReadInt();
    data.rotationspeed = reader.ReadFloat();
    data.velocity = reversed3();
    data.spread = reversed3();
    data.acceleration = reversed3();
    data.shape = reader.ReadInt();
    data.volume = reversed3();
    data.byvelocity = reader.ReadInt();
    data.viewmode = reader.ReadInt();
    data.colors[0] = reversed4();
    data.colors[1] = reversed4();
    if (!curve(data.alpha)) return false;
    data.maxscale = reader.ReadFloat();
    if (!curve(data.scale)) return false;
    data.quantity = reader.ReadInt();
    data.columns = reader.ReadFloat();
    data.rows = reader.ReadFloat();
    data.cycles = reader.ReadInt();
    // A particle count no emitter can have makes the record invalid.
    return !reader.failed && data.count <= Emitter::MaxParticles;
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
    if (data.paused) emitter->Pause();
    else emitter->Play();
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


// The script hook of Map::Load: the entity and the extra object.
void ScriptHook(Entity* entity, Object* callback) { static_cast<ScriptCallback*>(callback)->Call(nullptr, entity); }

}  // namespace

Map::Map() { ActiveMaps().insert(this); }

Map::~Map() {
    ActiveMaps().erase(this);
    std::set<Entity*> hooked;
    for (Entity* e : loaded)
        if (e && hooked.insert(e).second) e->RemoveHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&Map::DestroyHook));
    for (Model* m : collapsedmodels)
        if (m) m->RemoveHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&Map::DestroyHook));
    for (Texture* t : lightmaps)
        if (t) t->Release();
    for (Texture* t : lightmaps2)
        if (t) t->Release();
}

void Map::DestroyHook(Object* object) {
    for (Map* map : ActiveMaps()) map->Forget(object);
}

void Map::Forget(Object* object) {
    for (Entity*& e : loaded)
        if (e == object) e = nullptr;
    if (root == object) root = nullptr;
    // Called while the object is being destroyed: compare addresses, never downcast.
    std::erase_if(referenced, [object](Entity* e) { return e == object; });
    for (auto& [id, e] : entityids)
        if (e == object) e = nullptr;
    for (Model*& m : collapsedmodels)
        if (m == object) m = nullptr;
}

bool Map::Fail(const std::string& text) {
    if (!failed) System::Print("Error: " + text);
    failed = true;
    return false;
}

// ---- loading ----

bool Map::Load(const std::string& path, int flags) { return LoadFile(path, nullptr, nullptr, flags); }

bool Map::Load(const std::string& path, const std::string& hook, Object* extra, int flags) {
    if (hook.empty()) return LoadFile(path, nullptr, nullptr, flags);
    Interpreter::StackGuard guard;
    ScriptCallback callback(hook, extra);
    return LoadFile(path, &ScriptHook, &callback, flags);
}

bool Map::LoadFile(const std::string& path, Hook hook, Object* extra, int flags) {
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
    World::Hold hold(World::GetCurrent());
    Map* map = new Map;
    map->path = path;
    map->stream = stream;
    bool ok = map->Read(flags);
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
    return ok;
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
    b->Release();
}

bool Map::ReadBrushData(BrushData& data) {
    int vertices = reader.ReadInt();
    if (reader.failed || vertices < 0 || vertices > reader.Left() / 12) return false;
    for (int v = 0; v < vertices; ++v) {
        float x = reader.ReadFloat(), y = reader.ReadFloat(), z = reader.ReadFloat();
        data.vertices.push_back(Vec3(x, y, z));
    }
    int faces = reader.ReadInt();
    if (reader.failed || faces < 0 || faces > reader.Left() / 48) return false;
    for (int f = 0; f < faces; ++f) {
        BrushFace face;
        int corners = reader.ReadInt();
        if (reader.failed || corners < 0 || corners > reader.Left() / 12) return false;
        for (int c = 0; c < corners; ++c) {
            int index = reader.ReadInt();
            float u = reader.ReadFloat(), v = reader.ReadFloat();
            // Corners name hull vertices: an index outside them makes the record invalid.
            if (index < 0 || index >= vertices) return false;
            face.corners.push_back(index);
            face.texcoords.push_back(Vec2(u, v));
        }
        face.hidden = reader.ReadInt();
        for (float* pair : {face.offset, face.rotation, face.scale}) {
            pair[0] = reader.ReadFloat();
            pair[1] = reader.ReadFloat();
        }
        face.smoothgroup = reader.ReadInt();
        face.lightmap = reader.ReadInt();
        face.material = ReadString();
        if (reader.failed || failed) return false;
        data.faces.push_back(std::move(face));
    }
    return !reader.failed;
}

Brush* Map::MakeBrush(const BrushData& data) {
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
        if (bf.lightmap >= 0 && bf.lightmap < static_cast<int>(lightmaps.size())) {
            face->SetReference(lightmaps[bf.lightmap], 0);
            face->SetReference(lightmaps2[bf.lightmap], 1);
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

// ---- the file ----

std::string Map::ReadString() {
    int index = reader.ReadInt();
    if (reader.failed) {
        Fail("Unexpected end of map file.");
        return "";
    }
    if (index == -1) return "";
    auto it = strings.find(index);
    if (index < -1 || it == strings.end()) {
        Fail("String index out of range.");
        return "";
    }
    return it->second;
}

Entity* Map::ReadEntityReference() {
    auto it = entityids.find(reader.ReadInt());
    return it == entityids.end() ? nullptr : it->second;
}

bool Map::ReadTextures() {
    int size = reader.ReadInt();
    int count = reader.ReadInt();
    if (reader.failed) return Fail("Unexpected end of map file.");
    if (count <= 0) return true;
    if (size < 1 || size > 65536) return Fail("Invalid lightmap size in map file.");
    long long chain = 0;
    for (long long edge = size;; edge /= 2) {
        chain += edge * edge * 4;
        if (edge == 1) break;
    }
    int chains = version > 12 ? 2 : 1;
    if (chain * chains * count > reader.Left()) return Fail("Lightmaps do not fit in the map file.");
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
                texture->dataoffset = streamstart + reader.position;
                texture->path = realpath;
            }
            int level = 0;
            for (int edge = size;; edge /= 2, ++level) {
                int n = edge * edge * 4;
                if (texture) texture->SetPixels(reader.data + reader.position, level, 0, 0);
                reader.Skip(n);
                if (edge == 1) break;
            }
            (c == 0 ? lightmaps : lightmaps2)[i] = texture;
        }
    }
    return true;
}

void Map::SkipScriptBlock() {
    int scripts = reader.ReadInt();
    if (scripts < 0 || scripts > reader.Left() / 8) {
        Fail("Invalid script block in map file.");
        return;
    }
    for (int j = 0; j < scripts && !failed; ++j) {
        ReadString();
        int properties = reader.ReadInt();
        if (properties < 0 || properties > reader.Left() / 12) {
            Fail("Invalid script block in map file.");
            return;
        }
        for (int p = 0; p < properties && !failed; ++p) {
            ReadString();
            int kind = reader.ReadInt();
            if (kind == 0)
                ReadString();
            else
                reader.ReadInt();
        }
    }
    if (version > 3) {
        reader.Skip(12);
        int connections = reader.ReadInt();
        if (connections < 0 || connections > reader.Left() / 24) {
            Fail("Invalid connection list in map file.");
            return;
        }
        for (int c = 0; c < connections && !failed; ++c) {
            ReadString();
            ReadString();
            reader.ReadInt();
            ReadString();
            ReadString();
            int arguments = reader.ReadInt();
            if (arguments < 0 || arguments > reader.Left() / 12) {
                Fail("Invalid connection list in map file.");
                return;
            }
            for (int a = 0; a < arguments && !failed; ++a) {
                reader.ReadInt();
                ReadString();
                ReadString();
            }
        }
    }
    if (reader.failed) Fail("Unexpected end of map file.");
}

bool Map::Read(int flags) {
    streamstart = stream->GetPos();
    if (!ByteReader::Slurp(stream, bytes)) return Fail("Map file is too large.");
    reader = ByteReader(bytes.data(), static_cast<int>(bytes.size()));
    char id[4] = {};
    reader.Read(id, 4);
    if (reader.failed || std::string(id, 4) != "SCEN") {
        System::Print("Error: Map file identifier not found.");
        return false;
    }
    version = reader.ReadInt();
    if (version < 3 || version > 16 || version == 6 || version == 13) {
        System::Print("Error: Map file version " + std::to_string(version) + " not supported.");
        return false;
    }
    int stringpos = reader.ReadInt();
    int entitypos = reader.ReadInt();
    int texturepos = reader.ReadInt();
    if (reader.failed || !reader.Seek(stringpos)) return Fail("Invalid map file header.");
    int count = reader.ReadInt();
    if (count < 0 || count > reader.Left()) return Fail("Invalid string table in map file.");
    for (int i = 0; i < count; ++i) {
        std::string text;
        while (true) {
            unsigned char c = reader.ReadUChar();
            if (reader.failed) return Fail("Unexpected end of map file.");
            if (c == 0) break;
            text.push_back(static_cast<char>(c));
        }
        strings[i] = text;
    }
    if (!reader.Seek(texturepos)) return Fail("Invalid map file header.");
    if (!ReadTextures()) return false;
    if (version > 15) {
        float r = reader.ReadFloat(), g = reader.ReadFloat(), b = reader.ReadFloat(), a = reader.ReadFloat();
        if (reader.failed) return Fail("Unexpected end of map file.");
        if (World* world = World::GetCurrent()) world->SetAmbientLight(r, g, b, a);
    }
    if (!reader.Seek(entitypos)) return Fail("Invalid map file header.");
    count = reader.ReadInt();
    if (reader.failed || count < 0) return Fail("Invalid entity block in map file.");
    for (int i = 0; i < count && !failed; ++i) {
        if (reader.Left() == 0) return Fail("Unexpected end of map file.");
        ReadEntity(nullptr, i, 0);
    }
    if (failed) return false;

    if (flags & LoadScripts) {
        for (size_t i = 0; i < loaded.size() && !failed; ++i)
            if (loaded[i] && !loaded[i]->fromprefab) ApplyScripts(loaded[i]);
        if (version > 3)
            for (size_t i = 0; i < loaded.size() && !failed; ++i)
                if (loaded[i] && !loaded[i]->fromprefab) ApplyConnections(loaded[i]);
        if (failed) return false;
    }
    for (size_t i = 0; i < loaded.size(); ++i)
        if (loaded[i]) loaded[i]->CallFunction("Start", nullptr);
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
    reader.Seek(block->second);
    int scripts = reader.ReadInt();
    if (scripts < 0 || scripts > reader.Left() / 8) {
        Fail("Invalid script block in map file.");
        return;
    }
    for (int j = 0; j < scripts && !failed; ++j) {
        std::string script = ReadString();
        if (failed) return;
        if (String::Lower(FileSystem::ExtractExt(script)) != "lua") {
            Fail("Script path \"" + script + "\" is not a Lua file.");
            return;
        }
        Component* c = nullptr;
        if (j == 0) {
            e->SetScript(script, false);
            c = e->component;
        }
        int properties = reader.ReadInt();
        if (properties < 0 || properties > reader.Left() / 12) {
            Fail("Invalid script block in map file.");
            return;
        }
        for (int p = 0; p < properties && !failed; ++p) {
            std::string name = String::Trim(ReadString());
            int kind = reader.ReadInt();
            std::string text;
            int id = 0;
            if (kind == 0)
                text = ReadString();
            else
                id = reader.ReadInt();
            if (!c || !c->base) continue;
            auto type = c->base->propertytypes.find(name);
            if (type == c->base->propertytypes.end()) continue;
            const std::string& t = type->second;
            if (t == "entity") {
                auto it = entityids.find(id);
                if (id != 0 && it != entityids.end() && it->second) {
                    c->SetValue(name, it->second, false);
                    referenced.insert(it->second);
                }
            } else if (t == "float") {
                c->SetValue(name, String::Float(text));
            } else if (t == "int" || t == "choice") {
                c->SetValue(name, String::Int(text));
            } else if (t == "vec2") {
                c->SetValue(name, new Vec2(text), true);
            } else if (t == "vec3") {
                c->SetValue(name, new Vec3(text), true);
            } else if (t == "vec4" || t == "color") {
                c->SetValue(name, new Vec4(text), true);
            } else if (t == "bool") {
                c->SetValue(name, String::Int(text) != 0);
            } else if (t == "string" || t == "choiceedit" || t == "path") {
                c->SetValue(name, text);
            }
        }
    }
    if (reader.failed) Fail("Unexpected end of map file.");
    connectionblocks[e] = reader.position;
}

void Map::ApplyConnections(Entity* e) {
    auto block = connectionblocks.find(e);
    if (block == connectionblocks.end()) return;
    reader.Seek(block->second);
    reader.Skip(12);
    int connections = reader.ReadInt();
    if (connections < 0 || connections > reader.Left() / 24) {
        Fail("Invalid connection list in map file.");
        return;
    }
    for (int n = 0; n < connections && !failed; ++n) {
        ReadString();
        std::string output = ReadString();
        Entity* target = ReadEntityReference();
        ReadString();
        std::string function = ReadString();
        int arguments = reader.ReadInt();
        if (arguments < 0 || arguments > reader.Left() / 12) {
            Fail("Invalid connection list in map file.");
            return;
        }
        if (target) referenced.insert(target);
        Connection* connection = nullptr;
        if (target && e->component && target->component)
            connection = e->component->AddConnection(output, target->component, function);
        for (int a = 0; a < arguments && !failed; ++a) {
            Entity* source = ReadEntityReference();
            ReadString();
            std::string argument = ReadString();
            if (source) referenced.insert(source);
            if (source && connection && source->component)
                connection->SetArgument(source->component, argument, static_cast<unsigned>(a));
        }
    }
    if (reader.failed) Fail("Unexpected end of map file.");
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

Entity* Map::ReadEntity(Entity* parent, int index, int prefabchild) {
    if (failed) return nullptr;
    struct Depth {
        int& d;
        explicit Depth(int& depth) : d(++depth) {}
        ~Depth() { --d; }
    } nesting(ReadDepth());
    auto toodeep = [this]() -> Entity* {
        ++DepthRefusals();
        Fail("Map file entities are nested too deeply.");
        return nullptr;
    };
    if (ReadDepth() > MaxRecordDepth) return toodeep();
    int recordsize = 0, recordstart = 0;
    if (version >= 10) {
        recordsize = reader.ReadInt();
        recordstart = reader.position;
        if (reader.failed || recordsize < 0 || recordsize > reader.Left()) {
            Fail("Invalid entity record in map file.");
            return nullptr;
        }
    }
    int classid = reader.ReadInt();
    int entityid = reader.ReadInt();
    reader.ReadInt();
    int shadowmode = version >= 9 ? reader.ReadInt() : 0;
    Transform3 tr;
    for (Vec3* v : {&tr.position, &tr.rotation, &tr.scale}) {
        float x = reader.ReadFloat(), y = reader.ReadFloat(), z = reader.ReadFloat();
        *v = Vec3(x, y, z);
    }
    int prefabflag = reader.ReadInt();
    if (reader.failed) {
        Fail("Unexpected end of map file.");
        return nullptr;
    }

    // Passing over a record that makes nothing: through its size, or below version 10 by
    // reading its children without making them.
    auto skip = [&]() -> Entity* {
        if (version >= 10) {
            reader.Seek(static_cast<long long>(recordstart) + recordsize);
            return nullptr;
        }
        ++discarding;
        int children = reader.ReadInt();
        if (reader.failed || children < 0 || children > reader.Left() / 16) {
            Fail("Invalid entity record in map file.");
        } else {
            for (int c = 0; c < children && !failed; ++c) ReadEntity(nullptr, c, 0);
        }
        --discarding;
        return nullptr;
    };

    Entity* entity = nullptr;
    bool limb = false;
    if (prefabflag != 0) {
        std::string prefab = ReadString();
        if (failed) return nullptr;
        if (discarding) return skip();
        if (!prefab.empty()) {
            int refusals = DepthRefusals();
            entity = Prefab::Load(prefab, 48);
            if (!entity) {
                if (DepthRefusals() == refusals) return skip();
                failed = true;
                return nullptr;
            }
            // A tree loaded earlier is placed whole: its levels count below this record, as
            // they do when the file is read here, so the cache never changes what loads.
            if (ReadDepth() + TreeHeight(entity) > MaxRecordDepth) {
                entity->Release();
                return toodeep();
            }
            entity->SetParent(parent, false);
            entity->SetPosition(tr.position, false);
            entity->SetRotation(tr.rotation, false);
            entity->SetScale(tr.scale);
            entity->prefabpath = prefab;
        } else {
            entity = FindPrefabChild(parent, prefabchild);
            if (!entity) return skip();
        }
        entity->fromprefab = 1;
        loaded.push_back(entity);
        entity->AddHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&Map::DestroyHook));
        entityids[entityid] = entity;
    } else {
        // Fields 10 to 30.
        std::string name = ReadString();
        Vec4 colors[3];
        float intensities[2] = {1.0f, 1.0f};
        for (int mode = 0; mode < 3; ++mode) {
            float r = reader.ReadFloat(), g = reader.ReadFloat(), b = reader.ReadFloat(), a = reader.ReadFloat();
            colors[mode] = Vec4(r, g, b, a);
            if (mode < 2 && version >= 12) intensities[mode] = reader.ReadFloat();
        }
        std::string materialpath = ReadString();
        int hidden = reader.ReadInt();
        int navigation = reader.ReadInt();
        int physicsmode = version >= 5 ? reader.ReadInt() : 1;
        float mass = reader.ReadFloat();
        int shapetype = reader.ReadInt();
        float shapevalues[9];
        for (float& f : shapevalues) f = reader.ReadFloat();
        std::string shapefile = ReadString();
        int swept = reader.ReadInt();
        int collisiontype = reader.ReadInt();
        float angle = version >= 8 ? reader.ReadFloat() : 0.0f;
        if (version >= 15) reader.ReadInt();
        int scriptblocksize = version >= 10 ? reader.ReadInt() : 0;
        int scriptpos = reader.position;
        if (version >= 10) {
            if (scriptblocksize < 0 || !reader.Skip(scriptblocksize)) Fail("Invalid entity record in map file.");
        } else {
            SkipScriptBlock();
        }
        if (reader.failed) Fail("Unexpected end of map file.");
        if (failed) return nullptr;

        // Class data (field 32).
        std::string modelpath;
        int limbflag = 0;
        BrushData brushdata;
        EmitterData emitterdata;
        float floats[3] = {0, 0, 0};
        int attractoralpha = 0;
        switch (classid) {
        case PivotClass:
        case ListenerClass:
            break;
        case ModelClass:
            modelpath = ReadString();
            limbflag = reader.ReadInt();
            break;
        case CameraClass:
            for (float& f : floats) f = reader.ReadFloat();
            break;
        case DirectionalLightClass:
        case PointLightClass:
            if (version >= 11) floats[0] = reader.ReadFloat();
            break;
        case SpotLightClass:
            if (version >= 11)
                for (float& f : floats) f = reader.ReadFloat();
            break;
        case AttractorClass:
            floats[0] = reader.ReadFloat();
            floats[1] = reader.ReadFloat();
            attractoralpha = reader.ReadInt();
            break;
        case JointClass:
            reader.Skip(24);
            break;
        case BoneClass:
            limbflag = reader.ReadInt();
            break;
        case EmitterClass:
            if (!ReadEmitterData(reader, emitterdata)) {
                if (version < 10) {
                    Fail("Invalid emitter record in map file.");
                    return nullptr;
                }
                System::Print("Error: Invalid emitter record in map file.");
                return skip();
            }
            break;
        case BrushClass:
            if (!ReadBrushData(brushdata)) {
                if (failed) return nullptr;
                if (version < 10) {
                    Fail("Invalid brush record in map file.");
                    return nullptr;
                }
                System::Print("Error: Invalid brush record in map file.");
                return skip();
            }
            break;
        default:
            // Unknown classes are passed over whole; below
            // version 10 nothing delimits them.
            if (version < 10) {
                Fail("Entity class " + std::to_string(classid) + " cannot be read from this map file.");
                return nullptr;
            }
            return skip();
        }
        if (reader.failed) Fail("Unexpected end of map file.");
        if (failed) return nullptr;
        if (discarding) return skip();

        switch (classid) {
        case PivotClass:
            entity = Pivot::Create(nullptr);
            break;
        case ListenerClass:
            entity = Listener::Create(nullptr);
            break;
        case ModelClass:
        case BoneClass:
            if (limbflag != 0) {
                if (parent && index >= 0 && index < parent->CountChildren()) {
                    entity = parent->GetChild(index);
                    limb = true;
                } else if (parent && classid == BoneClass) {
                    System::Print("Error: Model limb not found.");
                }
            } else if (classid == BoneClass) {
                entity = Bone::Create(nullptr);
            } else if (String::Lower(FileSystem::ExtractExt(modelpath)) == "mdl") {
                entity = Model::Load(modelpath, 0);
            }
            break;
        case CameraClass:
            if (Camera* camera = Camera::Create(nullptr)) {
                camera->SetFOV(floats[0]);
                entity = camera;
            }
            break;
        case DirectionalLightClass:
        case PointLightClass:
        case SpotLightClass: {
            Light* light = classid == DirectionalLightClass ? static_cast<Light*>(DirectionalLight::Create(nullptr))
                           : classid == PointLightClass   ? static_cast<Light*>(PointLight::Create(nullptr))
                                                          : static_cast<Light*>(SpotLight::Create(nullptr));
            if (light && version >= 11) {
                light->SetRange(floats[0]);
                if (classid == SpotLightClass) static_cast<SpotLight*>(light)->SetConeAngles(floats[1], floats[2]);
            }
            entity = light;
            break;
        }
        case BrushClass:
            entity = MakeBrush(brushdata);
            break;
        case EmitterClass:
            entity = MakeEmitter(emitterdata);
            break;
        case AttractorClass:
            if (Attractor* attractor = Attractor::Create(10, 1, nullptr)) {
                attractor->SetForce(floats[0]);
                attractor->SetRange(floats[1]);
                attractor->SetAlphaMode(attractoralpha != 0);
                entity = attractor;
            }
            break;
        default:
            break;
        }
        if (!entity) return skip();

        if (!parent) root = entity;
        if (hidden) entity->Hide();
        scriptblocks[entity] = scriptpos;
        loaded.push_back(entity);
        entity->AddHook(Corvantis::DestroyHook, reinterpret_cast<void*>(&Map::DestroyHook));
        entityids[entityid] = entity;
        if (!limb) entity->SetParent(parent, true);
        entity->SetPosition(tr.position, false);
        entity->SetRotation(tr.rotation, false);
        entity->SetScale(tr.scale);
        if (classid == DirectionalLightClass && entity->world)
            entity->world->SetShadowDirection(Vec3(entity->mat.k.x, entity->mat.k.y, entity->mat.k.z));
        if (version >= 9) entity->SetShadowMode(shadowmode);
        for (int mode = 0; mode < 3; ++mode)
            entity->SetColor(colors[mode].x, colors[mode].y, colors[mode].z, colors[mode].w, mode, false);
        entity->SetIntensity(intensities[0], 0, false);
        entity->SetIntensity(intensities[1], 1, false);
        if (classid == BrushClass) {
            static_cast<Brush*>(entity)->Build();
        } else if (!materialpath.empty()) {
            if (Material* material = Material::Load(materialpath, 0)) {
                entity->SetMaterial(material, false);
                material->Release();
            }
        }
        if (version >= 9) entity->shadowmode = shadowmode;
        for (int mode = 1; mode < 3; ++mode)
            entity->SetColor(colors[mode].x, colors[mode].y, colors[mode].z, colors[mode].w, mode, false);
        entity->SetCollisionType(collisiontype);
        entity->SetSweptCollisionMode(swept != 0);
        // Mode 0 (none) and the two physics modes; another value from the file is not applied.
        if (physicsmode == 0 || physicsmode == Entity::RigidBodyPhysics || physicsmode == Entity::CharacterPhysics)
            entity->SetPhysicsMode(physicsmode);
        else
            System::Print("Error: Invalid physics mode " + std::to_string(physicsmode) + " in map file.");
        entity->SetCharacterControllerAngle(angle);
        if (mass > 0) entity->SetMass(mass);
        entity->SetNavigationMode(navigation != 0, false);
        entity->SetKeyValue("name", name);
        Shape* shape = nullptr;
        if (String::Lower(FileSystem::ExtractExt(shapefile)) == "phy") {
            shape = Shape::Load(shapefile, 0);
        } else {
            const float* s = shapevalues;
            switch (shapetype) {
            case 1: shape = Shape::Box(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]); break;
            case 2: shape = Shape::Cylinder(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]); break;
            case 3: shape = Shape::Cone(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]); break;
            case 4: shape = Shape::Sphere(s[0], s[1], s[2], s[3], s[4], s[5], s[6], s[7], s[8]); break;
            default: break;
            }
        }
        if (shape) {
            entity->SetShape(shape);
            shape->Release();
        }
    }

    // Children.
    entity->siblingorder = index;
    int children = reader.ReadInt();
    if (reader.failed || children < 0 || children > reader.Left() / 16) {
        Fail("Invalid entity record in map file.");
        return entity;
    }
    int k = 0;
    for (int c = 0; c < children && !failed; ++c) {
        Entity* child = ReadEntity(entity, c, k);
        if (child && child->fromprefab && child->prefabpath.empty()) ++k;
    }
    entity->kids.sort(&Map::CompareSiblingOrder);
    return entity;
}

}  // namespace Corvantis
