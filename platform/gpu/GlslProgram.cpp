/*
 * Compiles and links GLSL programs for the device, and supplies a vertex shader and state reset
 * for full-screen passes. CompileStage compiles one stage. LinkStages attaches the successful
 * shaders to a new program, links it, and deletes the shader objects either way, appending any log
 * to the caller's string. For a program with a geometry stage, LinkGlslProgram first tries sources
 * carrying layer-atlas hooks and marks the program through SetLayerHooks, falling back to the
 * plain sources. DeleteGlslProgram unbinds a current program and clears its hook mark before
 * deleting it.
 */
#include "platform/gpu/GlslProgram.h"

#include "platform/gpu/Device.h"
#include "platform/gpu/LayerAtlas.h"

#include <epoxy/gl.h>

#include <vector>

namespace gpu
{
namespace
{
// Appends the info log of a shader or program (read through the matching pair of GL calls).
void AppendLog(GLuint object, PFNGLGETSHADERIVPROC getParameter, PFNGLGETSHADERINFOLOGPROC getLog, std::string* log)
{
    GLint length = 0;
    getParameter(object, GL_INFO_LOG_LENGTH, &length);
    // The buffer has one char more than the reported length and starts zero-filled, so an empty
    // log still yields an empty string.
    std::vector<char> text(static_cast<size_t>(length) + 1);
    getLog(object, length, nullptr, text.data());
    // With a null log, the text is read and then dropped.
    if (log)
        *log += text.data();
}

GLuint CompileStage(GLenum stage, const char* source, std::string* log)
{
    const GLuint shader = glCreateShader(stage);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        AppendLog(shader, glGetShaderiv, glGetShaderInfoLog, log);
        // A failed shader is deleted here, and 0 tells the caller that compilation failed.
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}
// Links the stages whose sources are given (null: no such stage).
template <size_t N>
GLuint LinkStages(const GLenum (&stages)[N], const char* const (&sources)[N], std::string* log)
{
    GLuint shaders[N] = {};
    bool ok = true;
    // Compilation stops at the first failed stage; later stages stay 0 and are never compiled.
    for (size_t i = 0; i < N && ok; ++i)
        if (sources[i])
            ok = (shaders[i] = CompileStage(stages[i], sources[i], log)) != 0;
    GLuint program = 0;
    if (ok)
    {
        program = glCreateProgram();
        // Absent or uncompiled stages are 0 and are skipped when attaching.
        for (GLuint s : shaders)
            if (s)
                glAttachShader(program, s);
        glLinkProgram(program);
        GLint linked = 0;
        glGetProgramiv(program, GL_LINK_STATUS, &linked);
        if (!linked)
        {
            AppendLog(program, glGetProgramiv, glGetProgramInfoLog, log);
            glDeleteProgram(program);
            program = 0;
        }
    }
    // Shaders are deleted after the link whatever its result. GL keeps attached shaders alive
    // until their program is deleted.
    for (GLuint s : shaders)
        if (s)
            glDeleteShader(s);
    return program;
}

GLuint Link(const char* vertex, const char* geometry, const char* pixel, std::string* log)
{
    const GLenum stages[3] = {GL_VERTEX_SHADER, GL_GEOMETRY_SHADER, GL_FRAGMENT_SHADER};
    const char* const sources[3] = {vertex, geometry, pixel};
    return LinkStages(stages, sources, log);
}
} // namespace

uint32_t LinkGlslProgram(Device* device, const char* vertex, const char* geometry, const char* pixel, std::string* log)
{
    device->MakeCurrent();
    // Layered programs get the hooks of the layer atlas; should the hooked sources not link,
    // the program keeps the layered path alone.
    std::string hookedGeometry = geometry ? geometry : "", hookedPixel = pixel ? pixel : "";
    // Hooks are tried only when there is a geometry stage. The pixel stage gets hooked only when
    // it exists, and a false from AddHooks goes straight to the plain link.
    if (geometry && detail::LayerAtlas::AddHooks(&hookedGeometry, pixel ? &hookedPixel : nullptr))
    {
        // The hooked attempt passes a null log, so a failed attempt leaves no text; the plain link
        // below writes the log.
        const GLuint program = Link(vertex, hookedGeometry.c_str(), pixel ? hookedPixel.c_str() : nullptr, nullptr);
        if (program)
        {
            device->SetLayerHooks(program, true);
            return program;
        }
    }
    return Link(vertex, geometry, pixel, log);
}

uint32_t LinkGlslComputeProgram(Device* device, const char* compute, std::string* log)
{
    device->MakeCurrent();
    const GLenum stages[1] = {GL_COMPUTE_SHADER};
    const char* const sources[1] = {compute};
    return LinkStages(stages, sources, log);
}

// The shader draws three vertices with no attributes. IDs 0, 1 and 2 give corners (0,0), (2,0) and
// (0,2), which map to clip positions (-1,-1), (3,-1) and (-1,3): one triangle that covers the
// whole viewport.
const char* const kFullScreenVertex = R"(#version 450
void main()
{
    vec2 corner = vec2((gl_VertexID << 1) & 2, gl_VertexID & 2);
    gl_Position = vec4(corner * 2.0 - 1.0, 0.0, 1.0);
}
)";

// Blending is turned off on draw buffers 0 through 7, but the colour mask is reset only on buffer
// 0.
void SetFullScreenPassState(bool scissor)
{
    for (GLuint i = 0; i < 8; ++i)
        glDisablei(GL_BLEND, i);
    glColorMaski(0, GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDisable(GL_DEPTH_TEST);
    glDisable(GL_STENCIL_TEST);
    if (scissor)
        glEnable(GL_SCISSOR_TEST);
    else
        glDisable(GL_SCISSOR_TEST);
    glDisable(GL_CULL_FACE);
    glDisable(GL_SAMPLE_ALPHA_TO_COVERAGE);
    glDisable(GL_RASTERIZER_DISCARD);
    glPolygonMode(GL_FRONT_AND_BACK, GL_FILL);
    // User clip planes 0 through 7 are disabled, so none of them can cut the full-screen triangle.
    for (GLenum d = 0; d < 8; ++d)
        glDisable(GL_CLIP_DISTANCE0 + d);
}

void DeleteGlslProgram(Device* device, uint32_t program)
{
    device->MakeCurrent();
    // A current program is unbound first, so the device's current program never names a deleted
    // program.
    if (device->CurrentProgram() == program)
        device->UseProgram(0);
    // The hook mark is cleared because GL may hand this program name out again.
    device->SetLayerHooks(program, false);
    glDeleteProgram(program);
}
} // namespace gpu
