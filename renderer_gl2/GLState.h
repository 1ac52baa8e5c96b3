#pragma once
// The GL state the renderer sets, as it last set it in the current context: the switches
// (depth test, culling, blending, polygon offset, line stipple, scissor, multisampling), the
// depth mask, the blend function, the polygon mode, the front face, the program, the active texture unit, the texture
// bound to each unit, the vertex attribute arrays switched on, the constant value of each attribute, and the bound
// array and index buffers. Every draw path sets this state through here, and a value goes to GL only when it
// differs from the one held.
//
// What is held is forgotten (the next setting of each goes to GL) whenever another context may
// have become current (GLContext::MakeCurrent, making or deleting a context); deleting a
// program, a buffer or a texture forgets it where it is held. Code that sets GL state past this owner
// (a test) calls Forget after it. Each context has state of its own, so nothing held for one context is assumed for
// another. Main thread only.
#include "renderer_gl2/GLFunctions.h"

namespace Corvantis {
namespace GLState {

// Switches a capability on or off.
void Enable(GLenum capability);
void Disable(GLenum capability);
void DepthMask(GLboolean on);
void BlendFunc(GLenum source, GLenum destination);
void UseProgram(GLuint program);
void ActiveTexture(GLenum unit);
// Binds a texture (GL_TEXTURE_2D, GL_TEXTURE_CUBE_MAP or GL_TEXTURE_2D_MULTISAMPLE) to the active unit.
void BindTexture(GLenum target, GLuint texture);
// Whether the texture is known to be bound to unit n (0 for GL_TEXTURE0) for the target in the current context.
bool TextureBound(int unit, GLenum target, GLuint texture);
// The polygon mode of both faces.
void PolygonMode(GLenum mode);
// The polygon mode of a camera's or material's draw mode: 1 points, 2 lines, 4 filled; any
// other leaves it as it is.
void DrawMode(int mode);
void FrontFace(GLenum winding);
// GL_ARRAY_BUFFER or GL_ELEMENT_ARRAY_BUFFER.
void BindBuffer(GLenum target, GLuint buffer);
// Switches on exactly the vertex attribute arrays of the mask (bit n: attribute n, below 16).
void AttributeArrays(unsigned int mask);
// The constant value of an attribute whose array is off; a draw with its array on makes it
// unknown again.
void VertexAttrib4f(GLuint index, GLfloat x, GLfloat y, GLfloat z, GLfloat w);

// Everything unknown: the next setting of each goes to GL.
void Forget();
// A deleted object leaves what is held (GL unbinds it itself).
void ForgetProgram(GLuint program);
void ForgetBuffer(GLuint buffer);
void ForgetTexture(GLuint texture);

}  // namespace GLState
}  // namespace Corvantis
