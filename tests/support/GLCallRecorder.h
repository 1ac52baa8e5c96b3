#pragma once
// Counts and records the GL calls a stretch of drawing makes: every entry point the renderer
// draws a frame with (the GL 1.1 table and the GLEW entry points below) is swapped for a
// wrapper that notes the call's name and its first two integer arguments, then calls GL. The
// recorder lives from Start to Stop; its destructor puts every entry point back. A GLEW
// (re)initialisation puts the real entry points back: start again after making a context.
// Main thread only. Include after renderer_gl2/GL.h.
#include <functional>
#include <string>
#include <type_traits>
#include <vector>

#include "renderer_gl2/GL.h"

// The GLEW entry points a frame uses (state, buffers, attributes, uniforms, draws, queries).
#define CORVANTIS_GLEW_RECORDED(X) \
    X(glActiveTexture)             \
    X(glBeginQuery)                \
    X(glBindBuffer)                \
    X(glBindFramebuffer)           \
    X(glBlitFramebuffer)           \
    X(glBufferData)                \
    X(glDisableVertexAttribArray)  \
    X(glDrawBuffers)               \
    X(glEnableVertexAttribArray)   \
    X(glEndQuery)                  \
    X(glUniform1f)                 \
    X(glUniform1fv)                \
    X(glUniform1i)                 \
    X(glUniform2f)                 \
    X(glUniform2fv)                \
    X(glUniform3f)                 \
    X(glUniform3fv)                \
    X(glUniform4f)                 \
    X(glUniform4fv)                \
    X(glUniformMatrix3fv)          \
    X(glUniformMatrix4fv)          \
    X(glUseProgram)                \
    X(glVertexAttrib4f)            \
    X(glVertexAttribPointer)

namespace CorvantisTest {

struct GLCall {
    std::string name;
    long long a = 0, b = 0;  // the first two integer arguments (0 where there are none)
    bool operator==(const GLCall&) const = default;
};

class GLCallRecorder {
public:
    GLCallRecorder() { Hook(); }
    ~GLCallRecorder() {
        Stop();
        for (auto& restore : Restores()) restore();
        Restores().clear();
    }
    GLCallRecorder(const GLCallRecorder&) = delete;
    GLCallRecorder& operator=(const GLCallRecorder&) = delete;

    // Swaps the entry points for the wrappers again (after a GLEW initialisation).
    void Hook() {
// Each expansion keeps the real entry point in a static of its own block.
#define CORVANTIS_GL_HOOK_ONE(f)                           \
    {                                                      \
        using Slot = std::remove_reference_t<decltype(f)>; \
        static Slot real = nullptr;                        \
        static const Slot wrapper = [](auto... a) {        \
            Note(#f, a...);                                \
            return real(a...);                             \
        };                                                 \
        if (f && f != wrapper) {                           \
            real = f;                                      \
            f = wrapper;                                   \
            Restores().push_back([] {                      \
                if (f == wrapper) f = real;                \
            });                                            \
        }                                                  \
    }
        CORVANTIS_GL_FUNCTIONS(CORVANTIS_GL_HOOK_ONE)
        CORVANTIS_GLEW_RECORDED(CORVANTIS_GL_HOOK_ONE)
#undef CORVANTIS_GL_HOOK_ONE
    }
    // Counting from zero, and with `keep` recording each call.
    void Start(bool keep = true) {
        Count() = 0;
        Calls().clear();
        Keep() = keep;
        On() = true;
    }
    void Stop() { On() = false; }
    long long Total() const { return Count(); }
    const std::vector<GLCall>& Recorded() const { return Calls(); }

    // The calls recorded, one "name(a, b)" a line, for failure messages.
    std::string Listing() const {
        std::string out;
        for (const GLCall& c : Calls()) out += c.name + "(" + std::to_string(c.a) + ", " + std::to_string(c.b) + ")\n";
        return out;
    }

    // Called by every wrapper.
    template <class... A>
    static void Note(const char* name, A... args) {
        if (!On()) return;
        ++Count();
        if (!Keep()) return;
        GLCall call;
        call.name = name;
        [[maybe_unused]] int n = 0;
        (Take(call, n, args), ...);
        Calls().push_back(std::move(call));
    }

private:
    template <class T>
    static void Take(GLCall& call, int& n, T value) {
        if constexpr (std::is_integral_v<T> || std::is_enum_v<T>) {
            if (n == 0) call.a = static_cast<long long>(value);
            if (n == 1) call.b = static_cast<long long>(value);
            ++n;
        }
    }
    static bool& On() {
        static bool on = false;
        return on;
    }
    static bool& Keep() {
        static bool keep = false;
        return keep;
    }
    static long long& Count() {
        static long long count = 0;
        return count;
    }
    static std::vector<GLCall>& Calls() {
        static std::vector<GLCall> calls;
        return calls;
    }
    static std::vector<std::function<void()>>& Restores() {
        static std::vector<std::function<void()>> restores;
        return restores;
    }
};

}  // namespace CorvantisTest
