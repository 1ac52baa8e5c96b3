#pragma once
// The scene file reader ("SCEN", versions 3 to 16 except 6 and 13): a string table, a
// block of lightmap textures, optional ambient light and a tree of entity records with
// their scripts, script properties and flowgraph connections. Maps are read into the
// current world by Map::Load; prefabs (Prefab.h) read the same format with no world.
//
// A Map is a one-shot reader over the whole file in memory, in three steps per record: a
// MapRecordReader (MapRecord.h) reads the record as data, the class's maker makes its entity
// (or finds the limb or the prefab child it names), and one apply step sets the record's
// values on it in a fixed order. A malformed file (string
// indices outside the table, counts past the end of the file, texture chains that do not
// fit, script paths that are not ".lua") stops the read with an "Error: " line and a failed
// load; nothing is read outside the file's bytes. Record nesting is counted over every
// file being read (a prefab record reads the prefab's file inside it, and a tree placed from
// the prefab cache counts its own levels): past 256 levels the load fails, and so does every
// file placing the refused prefab. What one load makes is bounded the same way: past
// MaxEntities entities (records, prefab files and copies of cached prefabs together) it
// fails, and a map load refused for it takes back what it made. Its work is bounded too: past
// MaxPrefabWork prefab placements and prefab file reads it fails the same way, and a prefab
// that failed to load is remembered for the rest of the load instead of being read again.
//
// The prefabs a file places are loaded before the file makes anything (LoadPrefabs): a
// prefab file read then runs its own "Start" functions at the end of its read, while no
// load holds anything a script could free, so its instances copy what they did (also for a
// load a script asks for while another operation waits on it: StartScope::ScriptLoad). The load
// holds a reference to each until it ends. Before any is loaded, what they would make and do
// is counted from the records of their files and of the files those place (read as data, each
// once a load: Foresee): a file that would take the load past a bound is refused having read
// none of them and made nothing. Once they are loaded, what the file will make is known
// (a prefab's own "Start" may have added to its tree) and checked again before it makes any.
//
// No other script runs while a record is read: every "Start" (the map's, those of the copies
// a prefab placement makes) waits for the end of the load (scene/StartScope.h), and the load
// forgets what a script run meanwhile destroys (a script file's main chunk, a "Delete"). Each
// entity starts once a load: a placed prefab's instance, and each child of it a record
// matches, start as the copy they are, not again with the file's own entities.
//
// The map fuzz harness also runs the MapRecordReader alone. Script properties and connections
// go through the scene's script seam (scene/ScriptCalls.h). Records with the same primitive
// shape share it: the first builds the shape, each entity gets its own Shape::Share of it (a
// shape object of its own over the same collision and surfaces). Static brushes (no script, no
// mass, named by no entity property or connection) are then merged into one model per collision
// type, navigation mode and shadow mode; entities (and merged models) destroyed by a "Start" or
// a hook leave the loader's lists through a destroy hook, which also forgets the records being
// read (reading) and the entity being given its script when they die, and the load holds the
// world until it ends.
//
// Foresee walks the records as data (a quiet MapRecordReader): each file the load would read is
// walked once a load, its bytes let go before the files it places are counted, into a Census of
// its tree, what its read makes and its work; cached and already loaded prefabs count their
// trees; a file past either bound is refused having made nothing and run no "Start"; a file of
// the count, read later, is not counted again. Each prefab is loaded through Prefab::Acquire. A
// placement the walk did not reach (a record it could not read past, which the read passes over
// by its size) is loaded, remembered and counted by the read itself, its file counting its own
// prefabs first; such a prefab is read inside the map's scope, so its own "Start" functions
// wait for the end of that load, after its copies there are made.
//
// A map load that fails, for whatever reason, takes back what it made before any of its "Start"
// functions runs (Unload, a scene/LevelEnd.h scope: each entity's first reference, "Delete"
// functions running, pass after pass; one a script took a reference to meanwhile lives on by
// it, and an entity older than the load that a script put under one of its entities is set free
// as a root first, told by Entity::serial against the scope's window), calls no hook, and puts
// back the world's ambient light and shadow direction. A map load with no World current is
// refused before it reads anything (nothing would give its entities back).
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/Object.h"
#include "scene/StartScope.h"
#include "scene/files/MapRecord.h"

namespace Corvantis {

class Brush;
class Entity;
class Model;
class PrefabBase;
class Shape;
class Stream;
class Texture;

class Map {
public:
    // Load flags the reader tests.
    static constexpr int LoadQuiet = 4;
    static constexpr int LoadScripts = 16;

    typedef void (*Hook)(Entity* entity, Object* extra);

    // Entities one load may make: well above any level (a real one makes a few thousand, the
    // largest tens of thousands), well below what takes the machine down (an entity takes
    // about 3.4 KB, so the bound is some 850 MB and a few seconds to make and take back).
    static constexpr long long MaxEntities = 250000;
    // Prefab placements and prefab file reads one load may do (each distinct file is read at
    // most once a load, so this bounds what files of placements alone can ask for).
    static constexpr long long MaxPrefabWork = 250000;

    // Open while a map or prefab load is under way: the outermost counts what the loads
    // inside it make.
    class LoadScope {
    public:
        LoadScope();
        // Ends the scope if End has not; the prefabs the load held are released.
        ~LoadScope();
        LoadScope(const LoadScope&) = delete;
        LoadScope& operator=(const LoadScope&) = delete;
        // Ends the scope: the outermost hands back the prefabs the load held (one reference
        // each), for the caller to release once nothing of the load is under way.
        std::vector<PrefabBase*> End();

    private:
        bool open = true;
    };
    // Counts n more entities for the load under way; past MaxEntities prints the error line
    // (once a load) and answers false, as every later count of the load does.
    static bool Make(long long n);
    // Whether n more entities stay within the bound; refuses the load (as Make) when not.
    static bool Fits(long long n);
    // Counts n more prefab placements or file reads; past MaxPrefabWork refuses the load.
    static bool Work(long long n);

    // The last entity made from a top-level ordinary record.
    Entity* root = nullptr;
    Stream* stream = nullptr;
    std::map<int, Entity*> entityids;
    std::map<Entity*, int> scriptblocks;
    std::map<Entity*, int> connectionblocks;
    // Every entity made or matched, parents before children; an entry is null once the
    // entity has been destroyed during the load.
    std::vector<Entity*> loaded;
    // Where each tracked entity stands in loaded and under which id, so that forgetting a
    // destroyed entity costs as little however large the load.
    std::unordered_map<const Object*, std::vector<std::pair<size_t, int>>> tracked;
    std::vector<Texture*> lightmaps;
    std::vector<Texture*> lightmaps2;
    // Null once destroyed during the load (a hook that clears the world).
    std::vector<Model*> collapsedmodels;
    std::string path;
    // Entities named by entity properties or connections: brushes among them stay
    // entities instead of being merged into models.
    std::set<const Object*> referenced;
    // The entities whose records are being read, outermost first, and the one whose script
    // is being attached: null once a script run meanwhile destroyed it.
    std::vector<Entity*> reading;
    Entity* attaching = nullptr;
    // Set for a map load into the world: a read that fails takes back what it made before
    // any of its "Start" functions runs (a prefab file's read leaves that to the prefab).
    bool takeback = false;
    // The serial of the first entity the read made: one of a smaller serial was there before.
    unsigned long long firstserial = 0;

    Map();
    virtual ~Map();

    // Loads a scene file into the current world; false when it cannot be read.
    static bool Load(const std::string& path, int flags = LoadScripts);
    // The same, calling the global script function named hook (when not empty) with each
    // loaded entity and the extra object.
    static bool Load(const std::string& path, const std::string& hook, Object* extra = nullptr,
                     int flags = LoadScripts);
    static bool LoadFile(const std::string& path, Hook hook, Object* extra, int flags);
    static bool LoadStream(Stream* stream, Hook hook, Object* extra, int flags, const std::string& path);

    // Reads the whole file: header, strings, the prefabs it places, textures, records, then
    // scripts, connections and every "Start".
    virtual bool Read(int flags);
    // One record and its children; null when the record makes no entity.
    virtual Entity* ReadEntity(Entity* parent, int index, int prefabchild);

    // The n-th child of the parent that came from a prefab and is not itself an instance.
    static Entity* FindPrefabChild(Entity* parent, int n);
    static bool CompareSiblingOrder(Entity* a, Entity* b);
    // The model that collects brushes of this brush's collision type, navigation mode and
    // shadow mode (made on first use).
    virtual Model* FindCollapsedModel(Brush* brush);

private:
    std::vector<unsigned char> bytes;
    // The file's bytes, version and strings; its `failed` is set by the first error, and the
    // read then unwinds.
    MapRecordReader file;
    // Position in the stream of the first byte read (reader position 0).
    int streamstart = 0;
    // Records read only to be passed over (a record below version 10 that makes nothing).
    int discarding = 0;
    // The primitive shapes made for records so far, by kind and values: records with the
    // same shape share its collision and surfaces. One reference held each.
    using PrimitiveKey = std::array<uint32_t, 10>;  // shape type, then the nine values' bits
    std::map<PrimitiveKey, Shape*> primitiveshapes;

    // The prefabs this file places, by the path its records give, loaded before it makes
    // anything; null for one that failed (remembered by the load too). A path missing here
    // is loaded when placed.
    std::map<std::string, PrefabBase*> placing;
    // The prefab placements the walk before the read counted, and those the read has made.
    long long prepassed = 0, placed = 0;

    bool Fail(const std::string& text) { return file.Fail(text); }
    // Read after the header, with the file's "Start" scope opened once its prefabs are loaded.
    bool ReadAll(int flags, std::optional<StartScope>& starts);
    // Counts what the prefabs the file places would make and do from their records, then
    // loads them and checks what the file will make against the bound; false (the file
    // fails) when the count, a prefab or the file would pass a bound.
    bool LoadPrefabs();
    Entity* ReadEntityReference();
    // Passes over a record that makes nothing: through its size, or below version 10 by
    // reading its children without making them.
    Entity* PassOver(const MapRecord& record);
    // A prefab record's entity: a new instance of the prefab, or the prefab child of the
    // parent it matches; null when there is none (or the read failed).
    Entity* PlacePrefab(const MapRecord& record, Entity* parent, int prefabchild);
    // Makes the entity of an ordinary record by its class; null when it makes none.
    Entity* Create(const MapRecord& record, Entity* parent, int index);
    // Sets the record's values on the entity made for it.
    void Apply(Entity* entity, const MapRecord& record, Entity* parent);
    // The record's collision shape (one reference to the caller), or null.
    Shape* MakeShape(const MapRecord& record);
    // Enters an entity of the load under its record's id.
    void Track(Entity* entity, int entityid);
    // Merges a static brush's faces into the collapsed models and releases it.
    void Collapse(Brush* brush);
    bool ReadTextures();
    void SkipScriptBlock();
    void ApplyScripts(Entity* e);
    void ApplyConnections(Entity* e);
    void Forget(Object* entity);
    // Gives back the first reference of each entity the load made that nothing else of the
    // load takes with it (a failed map load, a load refused for what it makes).
    void Unload();
    static void DestroyHook(Object* object);
};

}  // namespace Corvantis
