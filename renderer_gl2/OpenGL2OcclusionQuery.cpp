/*
 * Counts the samples a draw passes and collects the number later without stalling. Begin and End
 * bracket the draw, GetStatus polls GL, and GetResult only returns the stored number, so GetStatus
 * must be called for a new result to arrive.
 */
#include "renderer_gl2/OpenGL2OcclusionQuery.h"

#include "renderer_gl2/GL.h"
#include "renderer_gl2/OpenGL2GraphicsDriver.h"

namespace Corvantis {

OpenGL2OcclusionQuery::OpenGL2OcclusionQuery(OpenGL2GraphicsDriver* gd) {
    driver = gd;
    if (gd && gd->occlusionqueries) glGenQueries(1, &query);
}

OpenGL2OcclusionQuery::~OpenGL2OcclusionQuery() {
    if (query) glDeleteQueries(1, &query);
}

void OpenGL2OcclusionQuery::Reset() {
    issued = pending = active = false;
    result = 1000;
}

void OpenGL2OcclusionQuery::Begin() {
    if (query) glBeginQuery(GL_SAMPLES_PASSED, query);
    active = true;
}

void OpenGL2OcclusionQuery::End() {
    if (query) glEndQuery(GL_SAMPLES_PASSED);
    active = false;
    pending = true;
    issued = true;
}

int OpenGL2OcclusionQuery::GetResult() { return result; }

int OpenGL2OcclusionQuery::GetStatus() {
    // Tested first, because a first run is active before issued is set.
    if (active) return Running;
    if (!issued) return NeverRun;
    if (!pending) return Available;
    GLint available = 0;
    if (query) glGetQueryObjectiv(query, GL_QUERY_RESULT_AVAILABLE, &available);
    if (!available) return Pending;
    // Cleared so that later calls answer from the stored result.
    pending = false;
    GLuint samples = 0;
    glGetQueryObjectuiv(query, GL_QUERY_RESULT, &samples);
    result = static_cast<int>(samples);
    return Available;
}

}  // namespace Corvantis
