#pragma once
// Writes small scene files ("SCEN") for tests and fuzz seeds: a string table, a lightmap
// block, optional ambient light and entity records laid out for the file's version.
#include <string>
#include <utility>
#include <vector>

#include "tests/scene/ModelFileWriter.h"

namespace SceneFile {

using ModelFile::Bytes;

struct Property {
    std::string name;
    std::string text;  // kind 0
    int entity = -1;   // kind 1 when not -1
};

struct Script {
    std::string path;
    std::vector<Property> properties;
};

// A flowgraph link: the output fires the target's function, whose arguments come from the
// functions named on the source entities.
struct Connection {
    std::string output;
    int target = 0;
    std::string function;
    std::vector<std::pair<int, std::string>> arguments;  // (source entity id, its function)
};

struct Record {
    int classid = 1;
    int id = 0;
    float position[3] = {0, 0, 0};
    float rotation[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    bool prefab = false;
    std::string prefabpath;
    std::string name;
    std::string material;
    int hidden = 0;
    int physicsmode = 1;
    float mass = 0;
    int shapetype = 0;
    std::vector<Script> scripts;
    std::vector<Connection> connections;
    // Class data written as it is; strings in it are indices from Writer::String.
    Bytes classdata;
    std::vector<Record> children;
};

class Writer {
public:
    int version;
    std::vector<std::string> strings;
    // The texture block: the lightmaps' edge and the RGBA8 bytes of each whole mip chain,
    // in file order (from version 14 two chains make one entry).
    int lightmapsize = 0;
    std::vector<std::string> lightmapchains;
    explicit Writer(int v) : version(v) {}

    int String(const std::string& s) {
        if (s.empty()) return -1;
        for (size_t i = 0; i < strings.size(); ++i)
            if (strings[i] == s) return static_cast<int>(i);
        strings.push_back(s);
        return static_cast<int>(strings.size()) - 1;
    }

    Bytes RecordBytes(const Record& r) {
        Bytes b;
        b.Int(r.classid).Int(r.id).Int(0);
        if (version >= 9) b.Int(0);
        for (const float* v : {r.position, r.rotation, r.scale}) b.Floats({v[0], v[1], v[2]});
        b.Int(r.prefab ? 1 : 0);
        if (r.prefab) {
            b.Int(String(r.prefabpath));
        } else {
            b.Int(String(r.name));
            for (int mode = 0; mode < 3; ++mode) {
                b.Floats({1, 1, 1, 1});
                if (mode < 2 && version >= 12) b.Float(1);
            }
            b.Int(String(r.material)).Int(r.hidden).Int(0);
            if (version >= 5) b.Int(r.physicsmode);
            b.Float(r.mass).Int(r.shapetype).Floats({0, 0, 0, 0, 0, 0, 1, 1, 1}).Int(-1).Int(0).Int(1);
            if (version >= 8) b.Float(0);
            if (version >= 15) b.Int(0);
            Bytes scripts;
            scripts.Int(static_cast<int>(r.scripts.size()));
            for (const Script& s : r.scripts) {
                scripts.Int(String(s.path)).Int(static_cast<int>(s.properties.size()));
                for (const Property& p : s.properties) {
                    scripts.Int(String(p.name));
                    if (p.entity == -1)
                        scripts.Int(0).Int(String(p.text));
                    else
                        scripts.Int(1).Int(p.entity);
                }
            }
            if (version >= 4) {
                scripts.Int(0).Int(0).Int(0).Int(static_cast<int>(r.connections.size()));
                for (const Connection& c : r.connections) {
                    scripts.Int(-1).Int(String(c.output)).Int(c.target).Int(-1).Int(String(c.function));
                    scripts.Int(static_cast<int>(c.arguments.size()));
                    for (const auto& [source, function] : c.arguments)
                        scripts.Int(source).Int(-1).Int(String(function));
                }
            }
            if (version >= 10) b.Int(static_cast<int>(scripts.data.size()));
            b.data += scripts.data;
            b.data += r.classdata.data;
        }
        b.Int(static_cast<int>(r.children.size()));
        for (const Record& c : r.children) b.data += RecordBytes(c).data;
        if (version < 10) return b;
        Bytes sized;
        sized.Int(static_cast<int>(b.data.size()));
        sized.data += b.data;
        return sized;
    }

    // The whole file: header, entity block, string table, then the texture block.
    std::string File(const std::vector<Record>& records) {
        Bytes entities;
        entities.Int(static_cast<int>(records.size()));
        for (const Record& r : records) entities.data += RecordBytes(r).data;
        Bytes table;
        table.Int(static_cast<int>(strings.size()));
        for (const std::string& s : strings) table.Text(s);
        int entitypos = 20;
        int stringpos = entitypos + static_cast<int>(entities.data.size());
        int texturepos = stringpos + static_cast<int>(table.data.size());
        Bytes out;
        out.data = "SCEN";
        out.Int(version).Int(stringpos).Int(entitypos).Int(texturepos);
        out.data += entities.data + table.data;
        int perentry = version > 12 ? 2 : 1;
        out.Int(lightmapsize).Int(static_cast<int>(lightmapchains.size()) / perentry);
        for (const std::string& chain : lightmapchains) out.data += chain;
        if (version >= 16) out.Floats({0.5f, 0.5f, 0.5f, 1});
        return out.data;
    }
};

// A model record loading the model file at path.
inline Record ModelRecord(Writer& w, const std::string& path, int id = 0) {
    Record r;
    r.classid = 2;
    r.id = id;
    r.classdata.Int(w.String(path)).Int(0);
    return r;
}

// A brush record of a unit cube centred on the origin; every face in the smoothing group,
// with the material and the lightmap entry given; badindex puts a corner outside the hull; a
// height of 0 makes it flat.
inline Record CubeBrush(Writer& w, const std::string& material = "", int smoothgroup = 0, bool badindex = false,
                        int lightmap = -1, float height = 1) {
    Record r;
    r.classid = 13;
    Bytes& b = r.classdata;
    b.Int(8);
    for (int v = 0; v < 8; ++v) b.Floats({v & 1 ? 0.5f : -0.5f, (v & 2 ? 0.5f : -0.5f) * height, v & 4 ? 0.5f : -0.5f});
    const int faces[6][4] = {{0, 2, 3, 1}, {4, 5, 7, 6}, {0, 1, 5, 4}, {2, 6, 7, 3}, {0, 4, 6, 2}, {1, 3, 7, 5}};
    b.Int(6);
    for (int f = 0; f < 6; ++f) {
        b.Int(4);
        for (int c = 0; c < 4; ++c) b.Int(badindex && f == 5 && c == 3 ? 8 : faces[f][c]).Floats({0, 0});
        b.Int(0).Floats({0, 0, 0, 0, 1, 1}).Int(smoothgroup).Int(lightmap).Int(w.String(material));
    }
    return r;
}

// An emitter record of count particles: 8 paused 0, loop on, duration 2000, rotation speed
// 45, velocity stored as 1, 2, 3, acceleration (0, -1, 0), shape 2 of volume 0.5, rotation
// by velocity, view mode 2, colours red and (0, 0, 1, 0.5), curvecount alpha points (two
// written: (0, 0) and (0.5, 1)), maximum scale 2, release quantity 2, the columns given,
// rows 2.2 and one cycle.
inline Record EmitterRecord(int count, int curvecount = 2, float columns = 3.9f) {
    Record r;
    r.classid = 14;
    Bytes& b = r.classdata;
    b.Int(count).Int(0).Int(1).Int(2000).Float(45);
    b.Floats({1, 2, 3}).Floats({0, 0, 0}).Floats({0, -1, 0});  // z, y, x each
    b.Int(2).Floats({0.5f, 0.5f, 0.5f});
    b.Int(1).Int(2);
    b.Floats({1, 0, 0, 1}).Floats({0.5f, 1, 0, 0});  // a, b, g, r each
    b.Int(curvecount);
    if (curvecount > 0) b.Floats({0, 0, 1, 0.5f});  // (value, time) pairs
    b.Float(2).Int(0);
    b.Int(2).Float(columns).Float(2.2f).Int(1);
    return r;
}

}  // namespace SceneFile
