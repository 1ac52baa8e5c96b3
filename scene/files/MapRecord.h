#pragma once
// The scene file's bytes as data: the header, the string table and the entity records,
// read by a MapRecordReader that makes no engine object. Map (Map.h) walks the records it
// reads, makes an entity for each by its class and applies the record to it.
//
// Every count is checked against the bytes left before anything is read for it; a
// malformed record fails the reader with an "Error: " line (the first only), and every read
// stays inside the file's bytes.
#include <map>
#include <string>
#include <vector>

#include "core/Vec2.h"
#include "core/Vec3.h"
#include "core/Vec4.h"
#include "scene/files/ByteReader.h"

namespace Corvantis {

// A brush face as the file holds it; corners name the brush's vertices.
struct BrushFace {
    std::vector<int> corners;
    std::vector<Vec2> texcoords;
    int hidden = 0;
    float offset[2] = {0, 0}, rotation[2] = {0, 0}, scale[2] = {0, 0};
    int smoothgroup = 0, lightmap = -1;
    std::string material;
};

struct BrushData {
    std::vector<Vec3> vertices;
    std::vector<BrushFace> faces;
};

// An emitter record's class data. Vectors and colours lie reversed in the file (z, y, x and
// a, b, g, r) and curve points as (value, time); here they are in their usual order.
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

// One entity record up to its children.
struct MapRecord {
    // Where the record's bytes lie (from version 10, which gives records a size).
    int start = 0, size = 0;

    int classid = 0;
    int entityid = 0;
    int shadowmode = 0;
    bool hasshadowmode = false;  // the file gives the shadow mode (from version 9)
    Vec3 position, rotation, scale;

    // A record placing a prefab (its path), or matching a child of the prefab placed by its
    // parent (an empty path). Nothing below is read for it.
    bool prefab = false;
    std::string prefabpath;

    std::string name;
    Vec4 colors[3];
    float intensities[2] = {1.0f, 1.0f};
    std::string material;
    int hidden = 0;
    int navigation = 0;
    int physicsmode = 1;
    float mass = 0;
    int shapetype = 0;
    float shapevalues[9] = {};
    std::string shapefile;
    int swept = 0;
    int collisiontype = 0;
    float angle = 0;
    // Position of the script block (scripts, properties, connections), read after the tree.
    int scriptpos = 0;

    // Class data.
    std::string modelpath;        // model
    int limbflag = 0;             // model, bone: the record matches a limb of the parent's model
    float floats[3] = {0, 0, 0};  // camera: fov; lights: range (and spot cone angles); attractor: force, range
    int attractoralpha = 0;
    bool lightrange = false;  // lights: the file gives the range (from version 11)
    BrushData brush;
    EmitterData emitter;

    // A model or bone record that names a limb of its parent instead of making an entity.
    bool IsLimb() const;
};

class MapRecordReader {
public:
    // What reading a record came to.
    enum Outcome {
        Read,      // the record is complete; its children follow
        PassOver,  // the record makes nothing and is passed over (with its children)
        Broken,    // the file cannot be read on (`failed` is set)
    };

    ByteReader reader;
    int version = 0;
    int stringpos = 0, entitypos = 0, texturepos = 0;
    std::map<int, std::string> strings;
    // Set by the first error.
    bool failed = false;
    // Prints no error line (a walk over records that the read proper reports on).
    bool quiet = false;

    MapRecordReader() = default;
    MapRecordReader(const unsigned char* bytes, int size) : reader(bytes, size) {}

    // The identifier, version and block positions, then the string table. An unknown
    // identifier or version prints its line and fails.
    bool ReadHeader();
    // One record up to its child count. Unknown classes (from version 10), and emitter and
    // brush records that do not hold together, are passed over; the caller passes over the
    // rest of such a record with PassOverRecord.
    Outcome ReadRecord(MapRecord& record);
    // After a record that is passed over from version 10: moves to the end of the record.
    void PassOverRecord(const MapRecord& record);
    // The number of children that follow a record; -1 (and failed) when it cannot be right.
    int ReadChildCount();

    // A string of the table by its index (-1: the empty string).
    std::string ReadString();
    // A script block read only to be passed over (below version 10, which gives it no size).
    void SkipScriptBlock();
    // Prints the error (the first only) and fails the read.
    bool Fail(const std::string& text);

private:
    bool ReadBrushData(BrushData& data);
    bool ReadEmitterData(EmitterData& data);
};

}  // namespace Corvantis
