/*
 * Turns the bytes of a scene file into a version, a string table and MapRecord values. ReadHeader
 * has to run first, because the later reads branch on the version it stores and look strings up in
 * the table it fills. A caller then takes each record with ReadRecord, and on Read goes on to
 * ReadChildCount, while on PassOver it calls PassOverRecord. Two flags are kept apart:
 * reader.failed belongs to the byte reader, and failed means the whole file is given up. From
 * version 10 a record carries its size, so a bad one can often be skipped; in older files the same
 * fault ends the read.
 */
#include "scene/files/MapRecord.h"

#include "core/Object.h"
#include "core/System.h"
#include "scene/Emitter.h"

namespace Corvantis {

bool MapRecord::IsLimb() const { return (classid == ModelClass || classid == BoneClass) && limbflag != 0; }

// Returns false so that a bool caller can fail and return in one statement. The flag is set even
// when quiet holds back the line, and once it is set later calls print nothing, so the first cause
// is the one reported.
bool MapRecordReader::Fail(const std::string& text) {
    if (!failed && !quiet) System::Print("Error: " + text);
    failed = true;
    return false;
}

std::string MapRecordReader::ReadString() {
    int index = reader.ReadInt();
    if (reader.failed) {
        Fail("Unexpected end of map file.");
        return "";
    }
    // Settled before the lookup, since -1 is never a key of the table and would otherwise fail the
    // file.
    if (index == -1) return "";
    auto it = strings.find(index);
    if (index < -1 || it == strings.end()) {
        Fail("String index out of range.");
        return "";
    }
    return it->second;
}

bool MapRecordReader::ReadHeader() {
    char id[4] = {};
    reader.Read(id, 4);
    if (reader.failed || std::string(id, 4) != "SCEN") return Fail("Map file identifier not found.");
    version = reader.ReadInt();
    if (version < 3 || version > 16 || version == 6 || version == 13)
        return Fail("Map file version " + std::to_string(version) + " not supported.");
    stringpos = reader.ReadInt();
    entitypos = reader.ReadInt();
    texturepos = reader.ReadInt();
    // Only the string table is visited here. The entity and texture positions are just stored, and
    // the reader is left behind the last string, so records need a seek of their own.
    if (reader.failed || !reader.Seek(stringpos)) return Fail("Invalid map file header.");
    int count = reader.ReadInt();
    // Even an empty string takes one byte for its closing zero, so a count above the bytes left
    // cannot be true.
    if (count < 0 || count > reader.Left()) return Fail("Invalid string table in map file.");
    for (int i = 0; i < count; ++i) {
        std::string text;
        while (true) {
            unsigned char c = reader.ReadUChar();
            // Tested before the zero check, so a string cut off by the end of the file fails
            // instead of passing as a complete one.
            if (reader.failed) return Fail("Unexpected end of map file.");
            if (c == 0) break;
            text.push_back(static_cast<char>(c));
        }
        // A string's index is its place in the table, counted from 0; ReadString looks up these
        // keys.
        strings[i] = text;
    }
    return true;
}

void MapRecordReader::SkipScriptBlock() {
    int scripts = reader.ReadInt();
    // A script takes at least 8 bytes, a string index and a property count: with 100 bytes left,
    // 12 scripts pass and 13 are refused.
    if (scripts < 0 || scripts > reader.Left() / 8) {
        Fail("Invalid script block in map file.");
        return;
    }
    for (int j = 0; j < scripts && !failed; ++j) {
        // The text is dropped, but the index is still checked, so a bad one fails the file even in
        // a block that is only being skipped.
        ReadString();
        int properties = reader.ReadInt();
        if (properties < 0 || properties > reader.Left() / 12) {
            Fail("Invalid script block in map file.");
            return;
        }
        for (int p = 0; p < properties && !failed; ++p) {
            ReadString();
            int kind = reader.ReadInt();
            // Either kind of value takes one integer; for kind 0 it is a string index and is
            // checked as such.
            if (kind == 0)
                ReadString();
            else
                reader.ReadInt();
        }
    }
    if (version > 3) {
        reader.Skip(12);
        int connections = reader.ReadInt();
        // The 24 bytes are the six integers each connection has at least: four string indices, the
        // integer between them and the argument count.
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

// Returns false without calling Fail for bad counts or corners, leaving ReadRecord to decide by
// version whether the file can go on. Vertices and faces are appended, so data must arrive empty.
bool MapRecordReader::ReadBrushData(BrushData& data) {
    int vertices = reader.ReadInt();
    if (reader.failed || vertices < 0 || vertices > reader.Left() / 12) return false;
    for (int v = 0; v < vertices; ++v) {
        // Declarators run left to right, which fixes the read order; reads placed straight in the
        // constructor's arguments would have no fixed order.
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
        // A bad material index sets failed rather than reader.failed, so both are tested.
        if (reader.failed || failed) return false;
        data.faces.push_back(std::move(face));
    }
    return !reader.failed;
}

// False when the curves do not fit in the bytes left, or the particle count is past any
// emitter's.
bool MapRecordReader::ReadEmitterData(EmitterData& data) {
    auto reversed3 = [&]() {
        float z = reader.ReadFloat(), y = reader.ReadFloat(), x = reader.ReadFloat();
        return Vec3(x, y, z);
    };
    auto reversed4 = [&]() {
        float a = reader.ReadFloat(), b = reader.ReadFloat(), g = reader.ReadFloat(), r = reader.ReadFloat();
        return Vec4(r, g, b, a);
    };
    // A point takes 8 bytes, value first: the floats 0.5, 2.0 in the file become the point (2.0,
    // 0.5).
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
    return !reader.failed && data.count <= Emitter::MaxParticles;
}

// Fields that the file's version or class does not give are left untouched and lists are appended
// to, so the caller should pass a fresh MapRecord.
MapRecordReader::Outcome MapRecordReader::ReadRecord(MapRecord& r) {
    if (failed) return Broken;
    if (version >= 10) {
        r.size = reader.ReadInt();
        // Taken after the size field, so the size counts from the class id on.
        r.start = reader.position;
        if (reader.failed || r.size < 0 || r.size > reader.Left()) {
            Fail("Invalid entity record in map file.");
            return Broken;
        }
    }
    r.classid = reader.ReadInt();
    r.entityid = reader.ReadInt();
    // Read and dropped to keep the position in step with the file.
    reader.ReadInt();
    r.hasshadowmode = version >= 9;
    if (r.hasshadowmode) r.shadowmode = reader.ReadInt();
    for (Vec3* v : {&r.position, &r.rotation, &r.scale}) {
        float x = reader.ReadFloat(), y = reader.ReadFloat(), z = reader.ReadFloat();
        *v = Vec3(x, y, z);
    }
    r.prefab = reader.ReadInt() != 0;
    if (reader.failed) {
        Fail("Unexpected end of map file.");
        return Broken;
    }
    if (r.prefab) {
        r.prefabpath = ReadString();
        return failed ? Broken : Read;
    }

    r.name = ReadString();
    for (int mode = 0; mode < 3; ++mode) {
        float red = reader.ReadFloat(), green = reader.ReadFloat(), blue = reader.ReadFloat(),
              alpha = reader.ReadFloat();
        r.colors[mode] = Vec4(red, green, blue, alpha);
        // Intensities lie between the colours: colour 0, intensity 0, colour 1, intensity 1,
        // colour 2. Before version 12 they stay at 1.
        if (mode < 2 && version >= 12) r.intensities[mode] = reader.ReadFloat();
    }
    r.material = ReadString();
    r.hidden = reader.ReadInt();
    r.navigation = reader.ReadInt();
    if (version >= 5) r.physicsmode = reader.ReadInt();
    r.mass = reader.ReadFloat();
    r.shapetype = reader.ReadInt();
    for (float& f : r.shapevalues) f = reader.ReadFloat();
    r.shapefile = ReadString();
    r.swept = reader.ReadInt();
    r.collisiontype = reader.ReadInt();
    if (version >= 8) r.angle = reader.ReadFloat();
    if (version >= 15) reader.ReadInt();
    int scriptblocksize = version >= 10 ? reader.ReadInt() : 0;
    // Lies behind the size field when there is one, so it points at the script count in every
    // version.
    r.scriptpos = reader.position;
    if (version >= 10) {
        // The stored size allows a jump without looking inside the block; older files must be
        // walked through to find its end.
        if (scriptblocksize < 0 || !reader.Skip(scriptblocksize)) Fail("Invalid entity record in map file.");
    } else {
        SkipScriptBlock();
    }
    if (reader.failed) Fail("Unexpected end of map file.");
    if (failed) return Broken;

    // The class data. Below version 10 nothing delimits a record, so one that cannot be
    // read stops the file; from version 10 it is passed over.
    switch (r.classid) {
    case PivotClass:
    case ListenerClass:
        break;
    case ModelClass:
        r.modelpath = ReadString();
        r.limbflag = reader.ReadInt();
        break;
    case CameraClass:
        for (float& f : r.floats) f = reader.ReadFloat();
        break;
    case DirectionalLightClass:
    case PointLightClass:
        r.lightrange = version >= 11;
        if (r.lightrange) r.floats[0] = reader.ReadFloat();
        break;
    case SpotLightClass:
        r.lightrange = version >= 11;
        if (r.lightrange)
            for (float& f : r.floats) f = reader.ReadFloat();
        break;
    case AttractorClass:
        r.floats[0] = reader.ReadFloat();
        r.floats[1] = reader.ReadFloat();
        r.attractoralpha = reader.ReadInt();
        break;
    case JointClass:
        reader.Skip(24);
        break;
    case BoneClass:
        r.limbflag = reader.ReadInt();
        break;
    case EmitterClass:
        if (!ReadEmitterData(r.emitter)) {
            if (version < 10) {
                Fail("Invalid emitter record in map file.");
                return Broken;
            }
            // Printed directly, because Fail would set failed and stop the file, while this record
            // alone can be skipped.
            if (!quiet) System::Print("Error: Invalid emitter record in map file.");
            return PassOver;
        }
        break;
    case BrushClass:
        if (!ReadBrushData(r.brush)) {
            // A bad string index in a face has already failed the reader, so the file stops here
            // even from version 10.
            if (failed) return Broken;
            if (version < 10) {
                Fail("Invalid brush record in map file.");
                return Broken;
            }
            if (!quiet) System::Print("Error: Invalid brush record in map file.");
            return PassOver;
        }
        break;
    default:
        if (version < 10) {
            Fail("Entity class " + std::to_string(r.classid) + " cannot be read from this map file.");
            return Broken;
        }
        return PassOver;
    }
    if (reader.failed) Fail("Unexpected end of map file.");
    return failed ? Broken : Read;
}

void MapRecordReader::PassOverRecord(const MapRecord& record) {
    // Widened before adding so the sum cannot overflow an int: start 100 and size 60 lead to 160.
    // Below version 10 both fields keep their default 0, and this would seek to the start of the
    // file.
    reader.Seek(static_cast<long long>(record.start) + record.size);
}

int MapRecordReader::ReadChildCount() {
    int children = reader.ReadInt();
    // A loose lower bound per child, enough to refuse absurd counts: with 160 bytes left, 10
    // children pass and 11 fail.
    if (reader.failed || children < 0 || children > reader.Left() / 16) {
        Fail("Invalid entity record in map file.");
        return -1;
    }
    return children;
}

}  // namespace Corvantis
