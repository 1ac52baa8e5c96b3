/*
 * Holds the drawing state that a graphics driver's material applies, and fills it from text
 * through the same setters a program calls. Load wraps a texture in a new material or goes through
 * the shared loader; Reload resets the material, then reads its file line by line, handing texture
 * lines to ReadTextureLine and "user:" lines to the named-value setters. Each filled shader or
 * texture slot owns one reference, exchanged in SetShader and SetTexture, so Reset empties the
 * slots through them. Named values share one map, and each entry carries the type its getter must
 * ask for.
 */
#include "graphics/Material.h"

#include "core/Debug.h"
#include "core/GraphicsDriver.h"
#include "core/String.h"
#include "core/System.h"
#include "files/FileSystem.h"
#include "files/Stream.h"
#include "graphics/Shader.h"
#include "graphics/Texture.h"

namespace Corvantis {

void MaterialValue::Apply(Shader* shader) {
    if (!shader) return;
    // Float and vector values use this row from x on, so a Vector2 passes x and y and ignores the
    // rest; Matrix4 passes the whole matrix.
    const Vec4& r = value.i;
    switch (type) {
    case Float:
        shader->SetFloat(name, r.x);
        break;
    case Vector2:
        shader->SetVec2(name, Vec2(r.x, r.y));
        break;
    case Vector3:
        shader->SetVec3(name, Vec3(r.x, r.y, r.z));
        break;
    case Vector4:
        shader->SetVec4(name, r);
        break;
    case Matrix4:
        shader->SetMat4(name, value);
        break;
    default:
        break;
    }
}

// The derived part is already destroyed here, so virtual calls made from Reset also stay in this
// class. Reset must run to give back the references held by the slots, since raw pointers release
// nothing themselves.
Material::~Material() {
    if (!path.empty()) System::Print("Deleting material \"" + LogPath() + "\"");
    Material::Reset();
}

std::string Material::GetClassName() { return "Material"; }

void Material::Reset() {
    colors[0] = Vec4(1, 1, 1, 1);
    colors[1] = Vec4(0, 0, 0, 0);
    blendmode = 0;
    // Passing null through the setters releases what each slot held; assigning null to the arrays
    // directly would leak those references.
    for (int n = 0; n < ShaderCount; ++n) SetShader(nullptr, n);
    for (int n = 0; n < TextureCount; ++n) SetTexture(nullptr, n);
    shadowmode = true;
    mode = 0;
    values.clear();
}

// --- named values ---

MaterialValue* Material::FindValue(const std::string& name, int type) {
    // A name stored with another type counts as missing: after SetFloat("glow", 2),
    // GetVec2("glow") finds nothing and answers (0, 0).
    auto it = values.find(name);
    if (it == values.end() || it->second.type != type) return nullptr;
    return &it->second;
}

void Material::SetValue(const std::string& name, int type, const Vec4& v) {
    MaterialValue value;
    value.name = name;
    value.type = type;
    value.value.i = v;
    // One name holds one value, whatever its type: setting "glow" as a Vec3 replaces a float of
    // that name, and GetFloat then answers 0.
    values[name] = value;
}

void Material::SetFloat(const std::string& name, float f) { SetValue(name, MaterialValue::Float, Vec4(f, 0, 0, 0)); }
// Forwards to the component overload, which is virtual too, so a derived class that overrides that
// one also catches calls made with a vector.
void Material::SetVec2(const std::string& name, const Vec2& v) { SetVec2(name, v.x, v.y); }
void Material::SetVec2(const std::string& name, float x, float y) {
    SetValue(name, MaterialValue::Vector2, Vec4(x, y, 0, 0));
}
void Material::SetVec3(const std::string& name, const Vec3& v) { SetVec3(name, v.x, v.y, v.z); }
void Material::SetVec3(const std::string& name, float x, float y, float z) {
    SetValue(name, MaterialValue::Vector3, Vec4(x, y, z, 0));
}
void Material::SetVec4(const std::string& name, const Vec4& v) { SetVec4(name, v.x, v.y, v.z, v.w); }
void Material::SetVec4(const std::string& name, float x, float y, float z, float w) {
    SetValue(name, MaterialValue::Vector4, Vec4(x, y, z, w));
}

// Looks at the name alone, not the type, so it can answer true while a getter of another type
// answers zero. It also tells a stored zero from a missing value.
bool Material::HasValue(const std::string& name) { return values.find(name) != values.end(); }

float Material::GetFloat(const std::string& name) {
    MaterialValue* v = FindValue(name, MaterialValue::Float);
    return v ? v->value.i.x : 0.0f;
}

Vec2 Material::GetVec2(const std::string& name) {
    MaterialValue* v = FindValue(name, MaterialValue::Vector2);
    return v ? Vec2(v->value.i.x, v->value.i.y) : Vec2(0, 0);
}

Vec3 Material::GetVec3(const std::string& name) {
    MaterialValue* v = FindValue(name, MaterialValue::Vector3);
    return v ? Vec3(v->value.i.x, v->value.i.y, v->value.i.z) : Vec3(0, 0, 0);
}

Vec4 Material::GetVec4(const std::string& name) {
    MaterialValue* v = FindValue(name, MaterialValue::Vector4);
    return v ? v->value.i : Vec4(0, 0, 0, 0);
}

Mat3 Material::GetMat3(const std::string& name) {
    MaterialValue* v = FindValue(name, MaterialValue::Matrix3);
    return v ? Mat3(v->value) : Mat3();
}

Mat4 Material::GetMat4(const std::string& name) {
    MaterialValue* v = FindValue(name, MaterialValue::Matrix4);
    return v ? v->value : Mat4();
}

// --- plain state ---

void Material::SetMode(int m) { mode = m; }
int Material::GetMode() { return mode; }
void Material::SetBlendMode(int m) { blendmode = m; }
int Material::GetBlendMode() { return blendmode; }
void Material::SetBackFaceCullMode(bool m) { backfacecullmode = m; }
bool Material::GetBackFaceCullMode() { return backfacecullmode; }
void Material::SetSortMode(bool m) { sortmode = m; }
bool Material::GetSortMode() { return sortmode; }
void Material::SetLightingMode(int m) { lightingmode = m; }
int Material::GetLightingMode() { return lightingmode; }
void Material::SetDepthTestMode(bool m) { depthtestmode = m; }
bool Material::GetDepthTestMode() { return depthtestmode; }
void Material::SetDepthMaskMode(bool m) { depthmaskmode = m; }
bool Material::GetDepthMaskMode() { return depthmaskmode; }
void Material::SetShadowMode(bool m) { shadowmode = m; }
bool Material::GetShadowMode() { return shadowmode; }

void Material::SetColor(float r, float g, float b, float a, int index) {
    if (index < 0 || index >= ColorCount) return;
    colors[index] = Vec4(r, g, b, a);
}

void Material::SetColor(float r, float g, float b) { SetColor(r, g, b, colors[0].w, 0); }

void Material::SetColor(const Vec4& color, int index) { SetColor(color.x, color.y, color.z, color.w, index); }

Vec4 Material::GetColor(int index) {
    if (index < 0 || index >= ColorCount) return Vec4(0, 0, 0, 0);
    return colors[index];
}

// The new reference is taken before the old one is released. Setting the shader a slot already
// holds would otherwise drop what may be its last reference and delete it before it is stored
// again.
void Material::SetShader(Shader* shader, int index) {
    if (index < 0 || index >= ShaderCount) return;
    if (shader) shader->AddRef();
    Shader* old = shaders[index];
    shaders[index] = shader;
    if (old) old->Release();
}

// The pointer is borrowed: no reference is added, so a caller that keeps it beyond the slot's next
// change must take its own.
Shader* Material::GetShader(int index) {
    if (index < 0 || index >= ShaderCount) return nullptr;
    return shaders[index];
}

void Material::SetTexture(Texture* texture, int index) {
    // Unlike SetShader there is no early return, because this error ends the program; the slot
    // access below relies on that.
    if (index < 0 || index >= TextureCount) Debug::Error("Texture index out of range.");
    if (texture) texture->AddRef();
    Texture* old = textures[index];
    textures[index] = texture;
    if (old) old->Release();
}

Texture* Material::GetTexture(int index) {
    if (index < 0 || index >= TextureCount) Debug::Error("Texture index out of range.");
    return textures[index];
}

void Material::Enable(int, int) {}

// --- loading ---

Material* Material::Create() {
    // The driver is also recorded in the new material, which ties it to the driver that made it.
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) return nullptr;
    Material* material = driver->CreateMaterial();
    if (material) material->driver = driver;
    return material;
}

Material* Material::Load(const std::string& path, int flags) {
    GraphicsDriver* driver = GraphicsDriver::GetCurrent();
    if (!driver) return nullptr;
    // Any extension but "mat", in any case, is tried as a texture first. When no texture loads,
    // control falls through and the path is read as a material file after all.
    if (String::Lower(FileSystem::ExtractExt(path)) != "mat") {
        if (Texture* texture = Texture::Load(path, 0)) {
            Material* material = Create();
            if (material) material->SetTexture(texture, 0);
            // The slot took its own reference in SetTexture, so the one from Texture::Load is
            // given back. This must also happen when Create gave null, or the texture would leak.
            texture->Release();
            return material;
        }
    }
    return LoadShared<Material>(driver, path, flags, "material",
                                [driver]() -> Material* { return driver->CreateMaterial(); });
}

namespace {

bool IsFile(const std::string& path) { return FileSystem::GetFileType(path) == FileSystem::File; }

std::string RemoveQuotes(const std::string& text) { return String::Replace(text, "\"", ""); }

// "texture0" to "texture31" give 0 to 31; any other key gives -1.
int TextureKeyIndex(const std::string& key) {
    // "texture" is 7 characters, so one or two digits make a length of 8 or 9.
    if (key.size() < 8 || key.size() > 9 || key.compare(0, 7, "texture") != 0) return -1;
    for (size_t n = 7; n < key.size(); ++n)
        if (key[n] < '0' || key[n] > '9') return -1;
    int index = String::Int(key.substr(7));
    // Rebuilding the key rejects leading zeros: "texture07" gives 7, which rebuilds to "texture7"
    // and does not match. "texture32" fails the upper limit, which keeps the index valid for
    // SetTexture, where a bad one is fatal.
    if (index > 31 || "texture" + String::FromInt(index) != key) return -1;
    return index;
}

bool Flag(const std::string& value) { return String::Int(value) != 0; }

}  // namespace

// Rewrites the path in steps whose order matters: slashes first, so that ".\" is recognised as
// "./", then the prefix, the extension and the folder. In a material in "mats",
// "abstract::brick.dds" becomes "./brick.dds", then "./brick.tex", then "mats/brick.tex". Paths
// without "./" are taken from FileSystem::GetDir().
void Material::ReadTextureLine(int index, const std::string& value) {
    std::string file = String::Replace(RemoveQuotes(value), "\\", "/");
    if (file.size() > 1) {
        if (file.compare(0, 10, "abstract::") == 0) file = "./" + file.substr(10);
        if (String::Lower(FileSystem::ExtractExt(file)) == "dds") file = FileSystem::StripExt(file) + ".tex";
        if (file.compare(0, 2, "./") == 0) {
            file = FileSystem::ExtractDir(path) + "/" + file.substr(2);
        } else {
            file = FileSystem::GetDir() + "/" + file;
        }
    }
    // An empty name leaves the slot as it is, whereas a texture that fails to load sets the slot
    // to null below.
    if (file.empty()) return;
    Texture* texture = Texture::Load(file, 0);
    SetTexture(texture, index);
    if (texture) texture->Release();
}

bool Material::Reload(int flags) {
    // The old state is dropped before the file is opened, so a failed reload leaves the reset
    // values. Switches that Reset does not touch keep their values unless the file has a line for
    // them.
    Reset();
    if (path.empty()) return false;
    Stream* stream = ReadOwnFile();
    if (!stream) return false;
    while (!stream->EOF()) {
        std::string line = String::Trim(stream->ReadLine());
        if (line.empty()) continue;
        std::vector<std::string> pieces = String::Split(line, "=");
        if (pieces.size() < 2) continue;
        std::string value = String::Trim(pieces[1]);
        // Tested before the key is lowercased, so value names keep their case; the "user:" prefix
        // itself must be in lower case.
        if (pieces[0].compare(0, 5, "user:") == 0) {
            std::string name = pieces[0].substr(5);
            std::vector<std::string> parts = String::Split(value, ",");
            float f[4] = {};
            for (size_t n = 0; n < parts.size() && n < 4; ++n) f[n] = String::Float(parts[n]);
            // The number of comma-separated parts picks the type: "user:tint=1,0.5,0" stores a
            // Vec3, and "user:tint=1" a float. With more than four parts nothing is stored, and
            // the loop above stops at four to stay inside f.
            switch (parts.size()) {
            case 1:
                SetFloat(name, f[0]);
                break;
            case 2:
                SetVec2(name, f[0], f[1]);
                break;
            case 3:
                SetVec3(name, f[0], f[1], f[2]);
                break;
            case 4:
                SetVec4(name, f[0], f[1], f[2], f[3]);
                break;
            default:
                break;
            }
            continue;
        }
        std::string key = String::Lower(String::Trim(pieces[0]));
        int textureindex = TextureKeyIndex(key);
        if (textureindex >= 0) {
            ReadTextureLine(textureindex, value);
        } else if (key == "shader") {
            // Such a shader is not loaded from a file; the line is skipped and slot 0 keeps what
            // it has.
            if (value.compare(0, 10, "abstract::") == 0) continue;
            Shader* shader = Shader::Load(RemoveQuotes(value), flags);
            SetShader(shader, 0);
            // SetShader added the slot's reference, so the one Shader::Load gave is returned here.
            // A failed load passes null and empties the slot.
            if (shader) shader->Release();
        } else if (key == "drawmode") {
            drawmode = String::Int(value);
        } else if (key == "alwaysuseshader") {
            alwaysuseshader = Flag(value);
        } else if (key == "depthmask") {
            depthmaskmode = Flag(value);
        } else if (key == "blendmode") {
            blendmode = String::Int(value);
        } else if (key == "castshadows") {
            shadowmode = Flag(value);
        } else if (key == "zsort") {
            sortmode = Flag(value);
        } else if (key == "decal") {
            decal = Flag(value);
        } else if (key == "lightingmode") {
            lightingmode = String::Int(value);
        } else if (key == "depthtest") {
            depthtestmode = Flag(value);
        } else if (key == "cullbackfaces") {
            backfacecullmode = Flag(value);
        } else if (key == "diffuse") {
            colors[0] = Vec4(value);
        } else if (key == "specular") {
            colors[1] = Vec4(value);
        } else if (key == "caulk") {
            caulk = Flag(value);
        }
        // "texturemode", "alphamask" and unknown keys have no effect.
    }
    delete stream;
    // Success means the file was opened and read; a texture or shader that failed to load does not
    // change the result.
    return true;
}

// Tries the full name beside the texture, then the bare name without a folder, then the name
// without its map suffix beside the texture. For "maps/brick_diffuse.tex" these are
// "maps/brick_diffuse.mat", "brick_diffuse.mat" and "maps/brick.mat". The first file that exists
// decides, even if loading it then fails.
Material* Material::LoadForTexture(const std::string& texturepath, int) {
    std::string folder = FileSystem::ExtractDir(texturepath);
    std::string name = FileSystem::StripAll(texturepath);
    if (!folder.empty() && IsFile(folder + "/" + name + ".mat")) return Load(folder + "/" + name + ".mat", 0);
    if (IsFile(name + ".mat")) return Load(name + ".mat", 0);
    // Each form with an underscore must come before the same word without it: were "diffuse" tried
    // first, "brick_diffuse" would shorten to "brick_" instead of "brick".
    static const char* const suffixes[] = {"_diffuse", "diffuse", "_diff", "diff", "-d",    "_dot3",
                                           "dot3",     "_normal", "_norm", "norm", "_bump", "bump"};
    for (const char* suffix : suffixes) {
        std::string s = suffix;
        if (name.size() >= s.size() && name.compare(name.size() - s.size(), s.size(), s) == 0) {
            name.erase(name.size() - s.size());
            // At most one suffix is removed, so "wall_bump_diff" becomes "wall_bump" and no
            // further.
            break;
        }
    }
    if (IsFile(folder + "/" + name + ".mat")) return Load(folder + "/" + name + ".mat", 0);
    return nullptr;
}

}  // namespace Corvantis
