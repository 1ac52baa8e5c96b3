#pragma once
// GLEW, and through it the GL headers. Only the renderer's sources include this; it costs
// a few seconds per translation unit, so headers never do.
#include <GL/glew.h>
