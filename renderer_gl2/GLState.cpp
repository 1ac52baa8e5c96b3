/*
 * Keeps a shadow copy of GL state in one file-wide record and compares each setter's value with
 * it, so that a repeated setting costs a comparison instead of a GL call. A setter returns early
 * on a match; otherwise it records the new value and then calls GL. Values the record has no slot
 * for go straight to GL every time. Forget marks the whole record unknown, while the three
 * narrower Forget functions drop one object's entries. The record follows one context at a time,
 * so it is right only while it is forgotten at each change of context.
 */
#include "renderer_gl2/GLState.h"

#include "renderer_gl2/GL.h"
#include "renderer_gl2/GLContext.h"

namespace Corvantis {
namespace GLState {

namespace {

constexpr GLenum Capabilities[] = {GL_DEPTH_TEST,   GL_CULL_FACE,    GL_BLEND,      GL_POLYGON_OFFSET_FILL,
                                   GL_LINE_STIPPLE, GL_SCISSOR_TEST, GL_MULTISAMPLE};
constexpr int CapabilityCount = sizeof(Capabilities) / sizeof(Capabilities[0]);
constexpr int Attributes = 16;
constexpr int TextureUnits = 32;
// The texture targets a unit holds a binding for, each on its own.
constexpr GLenum TextureTargets[] = {GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP, GL_TEXTURE_2D_MULTISAMPLE};
constexpr int TextureTargetCount = sizeof(TextureTargets) / sizeof(TextureTargets[0]);

// -1 unknown, else the value held.
struct Held {
    int capability[CapabilityCount];
    int depthmask;
    // From here on a separate flag says whether a value is known, since 0 is itself a valid
    // program, buffer or texture binding and could not stand for unknown.
    bool blendknown;
    GLenum blend[2];
    bool programknown;
    GLuint program;
    bool unitknown;
    GLenum unit;
    bool polygonknown;
    GLenum polygon;
    bool frontknown;
    GLenum front;
    bool bufferknown[2];
    GLuint buffer[2];          // array, index
    unsigned int arraysknown;  // bit n: whether array n's switch is known
    unsigned int arrays;
    unsigned int constantknown;  // bit n: whether attribute n's constant is known
    GLfloat constant[Attributes][4];
    // By unit and target: whether the binding is known, and the texture bound.
    bool textureknown[TextureUnits][TextureTargetCount];
    GLuint texture[TextureUnits][TextureTargetCount];
};

Held held;

int TargetSlot(GLenum target) {
    for (int n = 0; n < TextureTargetCount; ++n)
        if (TextureTargets[n] == target) return n;
    return -1;
}

int CapabilitySlot(GLenum capability) {
    for (int n = 0; n < CapabilityCount; ++n)
        if (Capabilities[n] == capability) return n;
    return -1;
}

// A capability outside the table has no slot and is passed to GL each time. The unknown value -1
// equals neither 0 nor 1, so the first switch after Forget gets through either way.
void Switch(GLenum capability, bool on) {
    const int slot = CapabilitySlot(capability);
    if (slot >= 0) {
        if (held.capability[slot] == static_cast<int>(on)) return;
        held.capability[slot] = on;
    }
    if (on)
        glEnable(capability);
    else
        glDisable(capability);
}

// A zeroed record would read as every capability and the depth mask known to be off, and a first
// Disable would then be skipped. This runs Forget during static initialisation to set them to -1.
struct ForgetAtStart {
    ForgetAtStart() { Forget(); }
} forgetatstart;

}  // namespace

void Enable(GLenum capability) { Switch(capability, true); }

void Disable(GLenum capability) { Switch(capability, false); }

void DepthMask(GLboolean on) {
    // Reduced to 0 or 1 so that any nonzero argument matches a held true.
    const int value = on ? 1 : 0;
    if (held.depthmask == value) return;
    held.depthmask = value;
    glDepthMask(on);
}

void BlendFunc(GLenum source, GLenum destination) {
    if (held.blendknown && held.blend[0] == source && held.blend[1] == destination) return;
    held.blendknown = true;
    held.blend[0] = source;
    held.blend[1] = destination;
    glBlendFunc(source, destination);
}

void UseProgram(GLuint program) {
    if (held.programknown && held.program == program) return;
    held.programknown = true;
    held.program = program;
    glUseProgram(program);
}

void ActiveTexture(GLenum unit) {
    if (held.unitknown && held.unit == unit) return;
    held.unitknown = true;
    held.unit = unit;
    glActiveTexture(unit);
}

void BindTexture(GLenum target, GLuint texture) {
    // Bindings are filed under the active unit, so GL_TEXTURE3 gives index 3. While the unit is
    // unknown, as after Forget, the index is -1 and the bind goes to GL unrecorded.
    const int unit = held.unitknown ? static_cast<int>(held.unit - GL_TEXTURE0) : -1;
    const int slot = TargetSlot(target);
    if (unit >= 0 && unit < TextureUnits && slot >= 0) {
        if (held.textureknown[unit][slot] && held.texture[unit][slot] == texture) return;
        held.textureknown[unit][slot] = true;
        held.texture[unit][slot] = texture;
    }
    glBindTexture(target, texture);
}

// False also covers a binding that is merely unknown, so it does not prove that another texture is
// bound.
bool TextureBound(int unit, GLenum target, GLuint texture) {
    const int slot = TargetSlot(target);
    return unit >= 0 && unit < TextureUnits && slot >= 0 && held.textureknown[unit][slot] &&
           held.texture[unit][slot] == texture;
}

void PolygonMode(GLenum mode) {
    if (held.polygonknown && held.polygon == mode) return;
    held.polygonknown = true;
    held.polygon = mode;
    glPolygonMode(GL_FRONT_AND_BACK, mode);
}

void DrawMode(int mode) {
    if (mode == 1)
        PolygonMode(GL_POINT);
    else if (mode == 2)
        PolygonMode(GL_LINE);
    else if (mode == 4)
        PolygonMode(GL_FILL);
}

void FrontFace(GLenum winding) {
    if (held.frontknown && held.front == winding) return;
    held.frontknown = true;
    held.front = winding;
    glFrontFace(winding);
}

void BindBuffer(GLenum target, GLuint buffer) {
    const int slot = target == GL_ARRAY_BUFFER ? 0 : target == GL_ELEMENT_ARRAY_BUFFER ? 1 : -1;
    if (slot >= 0) {
        if (held.bufferknown[slot] && held.buffer[slot] == buffer) return;
        held.bufferknown[slot] = true;
        held.buffer[slot] = buffer;
    }
    glBindBuffer(target, buffer);
}

void AttributeArrays(unsigned int mask) {
    // A bit is set where the switch differs or is unknown. With all known, held 0011 and mask 0110
    // give 0101: attribute 0 goes off, 2 goes on and 1 is left alone. After Forget all 16 are
    // sent.
    const unsigned int change = (mask ^ held.arrays) | ~held.arraysknown;
    for (GLuint n = 0; n < Attributes; ++n) {
        const unsigned int bit = 1u << n;
        if (!(change & bit)) continue;
        if (mask & bit) {
            glEnableVertexAttribArray(n);
            // Drawing from an enabled array leaves the attribute's constant value undefined in GL,
            // so the next VertexAttrib4f must send it again.
            held.constantknown &= ~bit;
        } else {
            glDisableVertexAttribArray(n);
        }
    }
    held.arrays = mask;
    held.arraysknown = ~0u;
}

void VertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w) {
    if (index < Attributes) {
        const unsigned int bit = 1u << index;
        GLfloat* c = held.constant[index];
        if ((held.constantknown & bit) && c[0] == x && c[1] == y && c[2] == z && c[3] == w) return;
        held.constantknown |= bit;
        c[0] = x, c[1] = y, c[2] = z, c[3] = w;
    }
    glVertexAttrib4f(index, x, y, z, w);
}

void Forget() {
    GLContext::Refresh();
    for (int& c : held.capability) c = -1;
    held.depthmask = -1;
    held.blendknown = false;
    held.programknown = false;
    held.unitknown = false;
    held.polygonknown = false;
    held.frontknown = false;
    held.bufferknown[0] = held.bufferknown[1] = false;
    held.arraysknown = 0;
    held.arrays = 0;
    held.constantknown = 0;
    for (auto& unit : held.textureknown)
        for (bool& known : unit) known = false;
}

void ForgetProgram(GLuint program) {
    if (held.program == program) held.programknown = false;
}

// GL may hand a deleted name out again. Were the entry kept, binding the new texture of that name
// would be taken for a repeat and skipped. Every unit and target is searched, as one texture can
// be bound to several units.
void ForgetTexture(GLuint texture) {
    for (int unit = 0; unit < TextureUnits; ++unit)
        for (int slot = 0; slot < TextureTargetCount; ++slot)
            if (held.texture[unit][slot] == texture) held.textureknown[unit][slot] = false;
}

void ForgetBuffer(GLuint buffer) {
    for (int n = 0; n < 2; ++n)
        if (held.buffer[n] == buffer) held.bufferknown[n] = false;
}

}  // namespace GLState
}  // namespace Corvantis
