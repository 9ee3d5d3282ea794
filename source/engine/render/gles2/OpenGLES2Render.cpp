/*
 * Turns engine shaders, textures, geometries and render targets into OpenGL ES 2 objects and
 * issues the draws. Each device record (ShaderProgram, GeometryBuffers, DeviceTexture,
 * DeviceFramebuffer) hangs on an engine object and deletes its GL objects in its destructor.
 * Before doing so, a record scrubs the caches of every live renderer through the static
 * registries. Each renderer caches the bound vertex array, the index buffer, the active texture
 * unit, the bound textures and the current program to skip redundant calls, so any code that
 * changes a GL binding directly must reset the matching cache. Threads other than the render
 * thread queue their shader and texture work and block until beginFrame drains it. A frame runs
 * beginFrame, then render targets bracketed by beginRenderTarget and finishRenderTarget, with
 * bindGeometry before each drawTriangles or drawLines.
 */
#include "engine/render/gles2/OpenGLES2Render.h"

#include <EGL/egl.h>

#include <algorithm>
#include <cstring>

#include "engine/IGame.h"
#include "engine/render/Geometry.h"
#include "engine/render/RenderTarget.h"
#include "engine/render/Shader.h"
#include "engine/render/Texture.h"
#include "engine/utils.h"

// ---- Bookkeeping shared by the device records ----
// Records die with the engine objects that carry them (a geometry, a texture, a shader), maybe
// after the renderer that made them. They find the live renderers and programs here to drop
// every cached reference to what they delete. Render thread only, like every device call.

static std::vector<OpenGLES2Render*>& liveRenderers() {
    // Every constructed renderer is listed here: the constructor adds it and the destructor
    // removes it. Being a function-local static, the list exists before any record's destructor
    // first reaches it.
    static std::vector<OpenGLES2Render*> renderers;
    return renderers;
}

// createShaderNow adds each program it builds, and forgetProgram removes it. forgetBuffers walks
// this list to drop signature entries.
static std::vector<ShaderProgram*>& livePrograms() {
    static std::vector<ShaderProgram*> programs;
    return programs;
}

// Vertex array objects come from an extension; the records need its delete entry point.
static PFNGLDELETEVERTEXARRAYSOESPROC gDeleteVertexArrays = nullptr;

// A record's address is a key in every program's signature cache. The key is erased before the
// record goes, so a new record placed at the same address cannot inherit a stale signature. The
// index buffer cache is cleared only for an owning record; a batch member (ownsBuffers false)
// shares its group's buffer, which is deleted with the group record.
void OpenGLES2Render::forgetBuffers(const GeometryBuffers* record) {
    for (ShaderProgram* program : livePrograms()) program->signatureCache.erase(record);
    for (OpenGLES2Render* render : liveRenderers()) {
        if (render->boundIndexBuffer == (GLint)record->indexBuffer && record->ownsBuffers)
            render->boundIndexBuffer = -1;
    }
}

// The index buffer cache is cleared along with the vertex array cache. The element buffer binding
// is part of vertex array state, and deleting the bound array leaves array 0 bound with an element
// binding this renderer has not tracked.
void OpenGLES2Render::forgetVertexArray(GLuint vertexArray) {
    for (OpenGLES2Render* render : liveRenderers()) {
        if (render->boundVertexArray == (GLint)vertexArray) {
            render->boundVertexArray = -1;
            render->boundIndexBuffer = -1;
        }
    }
}

// Only cache entries whose texture carries this record are cleared; the Texture objects themselves
// stay.
void OpenGLES2Render::forgetTexture(const DeviceTexture* record) {
    for (OpenGLES2Render* render : liveRenderers()) {
        for (Texture*& bound : render->boundTextures)
            if (bound && bound->_deviceTexture == record) bound = nullptr;
    }
}

// currentShader is cleared together with currentProgram, because the two are kept as a pair.
void OpenGLES2Render::forgetProgram(const ShaderProgram* program) {
    for (OpenGLES2Render* render : liveRenderers()) {
        if (render->currentProgram == program) {
            render->currentProgram = nullptr;
            render->currentShader = nullptr;
        }
    }
    auto& programs = livePrograms();
    programs.erase(std::remove(programs.begin(), programs.end(), program), programs.end());
}

// The renderers forget this program first, so none keeps a dangling current pointer. Detaching the
// stages before deleting them lets GL free them now instead of only flagging them.
ShaderProgram::~ShaderProgram() {
    OpenGLES2Render::forgetProgram(this);
    if (program) {
        if (vertexShader) glDetachShader(program, vertexShader);
        if (fragmentShader) glDetachShader(program, fragmentShader);
        glDeleteProgram(program);
    }
    if (vertexShader) glDeleteShader(vertexShader);
    if (fragmentShader) glDeleteShader(fragmentShader);
}

// A linear search by name. -1 means the program has no active attribute of that name, and callers
// skip it.
GLint ShaderProgram::attributeLocation(const std::string& name) const {
    for (const Attribute& attribute : attributes)
        if (attribute.name == name) return attribute.location;
    return -1;
}

// A batch member drops its own signature keys, then its share of the group. The group's vertex
// arrays and buffers go when the last member deletes the group record. A member holds no vertex
// arrays of its own, since bindGeometry keys them on the group.
GeometryBuffers::~GeometryBuffers() {
    OpenGLES2Render::forgetBuffers(this);
    if (shared) {
        // A member: the buffers are the group's, which goes with its last member.
        if (--shared->memberCount <= 0) delete shared;
        return;
    }
    // Each vertex array is cleared from the renderers' caches before it is deleted. Deletion
    // happens only if probe stored the extension's entry point.
    for (auto& entry : vertexArrays) {
        OpenGLES2Render::forgetVertexArray(entry.second);
        if (gDeleteVertexArrays) gDeleteVertexArrays(1, &entry.second);
    }
    if (ownsBuffers) {
        if (vertexBuffer) glDeleteBuffers(1, &vertexBuffer);
        if (indexBuffer) glDeleteBuffers(1, &indexBuffer);
    }
}

DeviceTexture::~DeviceTexture() {
    OpenGLES2Render::forgetTexture(this);
    if (handle) glDeleteTextures(1, &handle);
}

// No renderer cache refers to framebuffers, so this destructor needs no forget call.
DeviceFramebuffer::~DeviceFramebuffer() {
    if (framebuffer) glDeleteFramebuffers(1, &framebuffer);
    if (colourRenderbuffer) glDeleteRenderbuffers(1, &colourRenderbuffer);
    if (depthRenderbuffer) glDeleteRenderbuffers(1, &depthRenderbuffer);
}

// ---- Extensions ----

bool GLES2Extensions::has(const char* extensions, const char* name) {
    // Only a whole-word match in the space-separated list counts. A hit that is part of a longer
    // name fails endOk, and the search resumes one character later. A null list, a null name or an
    // empty name gives false.
    if (!extensions || !name || !*name) return false;
    const size_t length = strlen(name);
    for (const char* at = strstr(extensions, name); at; at = strstr(at + 1, name)) {
        const bool startOk = at == extensions || at[-1] == ' ';
        const bool endOk = at[length] == ' ' || at[length] == '\0';
        if (startOk && endOk) return true;
    }
    return false;
}

void GLES2Extensions::probe() {
    // Needs a current context. A null list makes has return false, so every flag below comes out
    // false.
    const char* list = (const char*)glGetString(GL_EXTENSIONS);
    vertexArrayObject = has(list, "GL_OES_vertex_array_object");
    discardFramebuffer = has(list, "GL_EXT_discard_framebuffer");
    anisotropic = has(list, "GL_EXT_texture_filter_anisotropic");
    pvrtc = has(list, "GL_IMG_texture_compression_pvrtc");
    rgb8rgba8 = has(list, "GL_OES_rgb8_rgba8");
    packedDepthStencil = has(list, "GL_OES_packed_depth_stencil");

    if (vertexArrayObject) {
        genVertexArrays = (PFNGLGENVERTEXARRAYSOESPROC)eglGetProcAddress("glGenVertexArraysOES");
        bindVertexArray = (PFNGLBINDVERTEXARRAYOESPROC)eglGetProcAddress("glBindVertexArrayOES");
        deleteVertexArrays = (PFNGLDELETEVERTEXARRAYSOESPROC)eglGetProcAddress("glDeleteVertexArraysOES");
        // An extension that is advertised but whose entry points do not resolve is treated as
        // absent.
        vertexArrayObject = genVertexArrays && bindVertexArray && deleteVertexArrays;
    }
    if (discardFramebuffer) {
        discardFramebuffer_ = (PFNGLDISCARDFRAMEBUFFEREXTPROC)eglGetProcAddress("glDiscardFramebufferEXT");
        discardFramebuffer = discardFramebuffer_ != nullptr;
    }
    // Stored in a global so that record destructors, which have no renderer at hand, can delete
    // vertex arrays.
    if (vertexArrayObject) gDeleteVertexArrays = deleteVertexArrays;
}

// ---- Construction ----

OpenGLES2Render* OpenGLES2Render::create() {
    // The renderer becomes the current Render before init probes and resets the context.
    OpenGLES2Render* render = new OpenGLES2Render();
    Render::setCurrent(render);
    render->init();
    return render;
}

OpenGLES2Render::OpenGLES2Render() {
    // The constructing thread is recorded as the render thread. createShader and uploadTexture do
    // their work directly only on that thread; other threads queue it.
    _renderThread = std::this_thread::get_id();
    liveRenderers().push_back(this);
}

OpenGLES2Render::~OpenGLES2Render() {
    // Nobody is left to serve the queues: let the waiting threads go.
    for (Queue* queue : {&_shaderQueue, &_textureQueue}) {
        std::lock_guard<std::mutex> lock(queue->mutex);
        for (Request* request : queue->requests) request->done = true;
        queue->requests.clear();
        queue->handled.notify_all();
    }
    auto& renderers = liveRenderers();
    renderers.erase(std::remove(renderers.begin(), renderers.end(), this), renderers.end());
}

void OpenGLES2Render::init() {
    _extensions.probe();
    // The state caches start from known values; make the device agree with them, whatever the
    // context saw before this renderer.
    glDisable(GL_BLEND);
    glDisable(GL_CULL_FACE);
    glDepthMask(GL_FALSE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // GL_ALWAYS stands for "depth test off" in this renderer: disableDepthTest changes the depth
    // function instead of disabling GL_DEPTH_TEST.
    glDepthFunc(GL_ALWAYS);
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    // Vertex array 0 is bound so that later buffer bindings go to the default state.
    if (_extensions.vertexArrayObject) _extensions.bindVertexArray(0);
    Logger::message("[OpenGLES2Render::init] %s, %s; vertex arrays %d, discard %d, anisotropy %d, PVRTC %d",
                    (const char*)glGetString(GL_RENDERER), (const char*)glGetString(GL_VERSION),
                    _extensions.vertexArrayObject, _extensions.discardFramebuffer, _extensions.anisotropic,
                    _extensions.pvrtc);
}

// ---- Frame ----

void OpenGLES2Render::beginFrame() {
    // Queues are drained only here, shaders before textures. A waiting thread therefore blocks
    // until the next frame begins.
    drainQueue(_shaderQueue, true);
    drainQueue(_textureQueue, false);
    // The default framebuffer is read once, at the first frame, from whatever binding the platform
    // left. -1 marks it as not yet read, and beginRenderTarget uses it for external targets.
    if (defaultFramebuffer == -1) glGetIntegerv(GL_FRAMEBUFFER_BINDING, &defaultFramebuffer);
    programSwitches = 0;
    triangles = 0;
    drawCalls = 0;
    // -1 means unknown, which forces the next setActiveTextureUnit to call glActiveTexture.
    activeTextureUnit = -1;
    glViewport(0, 0, (GLsizei)IGame::hostWidth(), (GLsizei)IGame::hostHeight());
    glClearStencil(0);
    glClearColor(0, 0, 0, 0);
    glClearDepthf(1.0f);
    glCullFace(GL_BACK);
    glFrontFace(GL_CCW);
    glDepthFunc(GL_LEQUAL);
    glDepthMask(GL_TRUE);
    glEnable(GL_DEPTH_TEST);
    // -1 marks both bindings as unknown, so the next bind of each goes through to GL.
    boundVertexArray = -1;
    boundIndexBuffer = -1;
    indexBase = 0;
    toggleCulling(true);
    toggleCullFace(1);
    toggleDepthWrite(true);
    toggleDepthTest(true);
}

// Only flushes; nothing here presents the frame.
void OpenGLES2Render::endFrame() { glFlush(); }

void OpenGLES2Render::createRenderTargets() {
    // External targets never get a framebuffer of their own, and targets that already have one
    // keep it.
    for (RenderTarget* target : targets)
        if (!target->_external && !target->_framebuffer) createFramebuffer(target);
}

// ---- Requests from other threads ----

void OpenGLES2Render::waitFor(Queue& queue, void* object) {
    // The request lives on this thread's stack. It is pushed under the lock, and the wait uses a
    // predicate, so a notify that arrives before the wait begins is not lost. createShader and
    // uploadTexture never route render-thread calls here, since that thread is the one that drains
    // the queues.
    Request request;
    request.object = object;
    std::unique_lock<std::mutex> lock(queue.mutex);
    queue.requests.push_back(&request);
    queue.handled.wait(lock, [&request] { return request.done; });
}

void OpenGLES2Render::drainQueue(Queue& queue, bool shaders) {
    // The GL work runs while the queue mutex is held, so threads adding requests wait until this
    // batch finishes.
    std::lock_guard<std::mutex> lock(queue.mutex);
    if (queue.requests.empty()) return;
    for (Request* request : queue.requests) {
        // A request that fails is dealt with all the same: its thread must not wait forever.
        if (shaders) createShaderNow(static_cast<Shader*>(request->object));
        else uploadTextureNow(static_cast<Texture*>(request->object));
        request->done = true;
    }
    queue.requests.clear();
    queue.handled.notify_all();
}

// ---- Shaders ----

void OpenGLES2Render::createShader(Shader* shader) {
    if (!shader) return;
    if (isRenderThread()) createShaderNow(shader);
    else waitFor(_shaderQueue, shader);
}

// One stage of a shader's text; 0 when it does not compile (logged as an error naming the file, with
// the compiler's log). A log beside a stage that compiled is only a message.
static GLuint compileStage(GLenum type, const char* stageLine, const std::string& text, const char* stageName,
                           const std::string& file) {
    // Returns 0 without logging when GL cannot create the shader object.
    GLuint stage = glCreateShader(type);
    if (!stage) return 0;
    // The source is sent as three strings: a stage define, RUNTIME, then the shared text. One file
    // can thus hold both stages, each selected by VERTEX_SHADER or FRAGMENT_SHADER.
    const char* strings[3] = {stageLine, "#define RUNTIME\n", text.c_str()};
    glShaderSource(stage, 3, strings, nullptr);
    glCompileShader(stage);
    std::string log;
    GLint logLength = 0;
    glGetShaderiv(stage, GL_INFO_LOG_LENGTH, &logLength);
    // A length of 1 is only the terminator. The resize to strlen drops the trailing NUL that GL
    // wrote.
    if (logLength > 1) {
        log.assign((size_t)logLength, '\0');
        glGetShaderInfoLog(stage, logLength, nullptr, &log[0]);
        log.resize(std::strlen(log.c_str()));
    }
    GLint compiled = GL_FALSE;
    glGetShaderiv(stage, GL_COMPILE_STATUS, &compiled);
    if (!compiled) {
        Logger::error("[OpenGLES2Render::createShader] the %s stage of %s does not compile:\n%s", stageName,
                      file.c_str(), log.c_str());
        glDeleteShader(stage);
        return 0;
    }
    // A log containing "Success." is treated as empty and not shown.
    if (!log.empty() && log.find("Success.") == std::string::npos)
        Logger::message("The %s stage's compile log of %s:\n%s", stageName, file.c_str(), log.c_str());
    return stage;
}

void OpenGLES2Render::createShaderNow(Shader* shader) {
    // A text that failed once fails again: it is not compiled (and logged) at every upload.
    if (!shader || shader->_program || shader->_buildFailed) return;
    // A null source compiles as empty text. The appended newline ends the last line.
    const std::string text = std::string(shader->_source ? shader->_source : "") + "\n";
    // The name used in log messages: the quoted file, or a fixed phrase for shaders made in code.
    const std::string file = shader->_file.empty() ? std::string("a shader made in code") : "'" + shader->_file + "'";

    GLuint vertexShader = compileStage(GL_VERTEX_SHADER, "#define VERTEX_SHADER\n", text, "vertex", file);
    if (!vertexShader) {
        shader->_buildFailed = 1;
        return;
    }
    GLuint fragmentShader = compileStage(GL_FRAGMENT_SHADER, "#define FRAGMENT_SHADER\n", text, "fragment", file);
    if (!fragmentShader) {
        shader->_buildFailed = 1;
        glDeleteShader(vertexShader);
        return;
    }

    GLuint program = glCreateProgram();
    glAttachShader(program, vertexShader);
    glAttachShader(program, fragmentShader);
    glLinkProgram(program);
    std::string log;
    GLint logLength = 0;
    glGetProgramiv(program, GL_INFO_LOG_LENGTH, &logLength);
    if (logLength > 0) {
        log.assign((size_t)logLength, '\0');
        glGetProgramInfoLog(program, logLength, nullptr, &log[0]);
        log.resize(std::strlen(log.c_str()));
    }
    GLint linked = GL_FALSE;
    glGetProgramiv(program, GL_LINK_STATUS, &linked);
    if (!linked) {
        Logger::error("[OpenGLES2Render::createShader] the stages of %s do not link:\n%s", file.c_str(), log.c_str());
        shader->_buildFailed = 1;
        glDetachShader(program, vertexShader);
        glDetachShader(program, fragmentShader);
        glDeleteProgram(program);
        glDeleteShader(vertexShader);
        glDeleteShader(fragmentShader);
        return;
    }
    if (!log.empty() && log.find("Success.") == std::string::npos)
        Logger::message("The link log of %s:\n%s", file.c_str(), log.c_str());

    ShaderProgram* record = new ShaderProgram();
    record->program = program;
    record->vertexShader = vertexShader;
    record->fragmentShader = fragmentShader;
    livePrograms().push_back(record);

    char name[32];
    GLint count = 0;
    glGetProgramiv(program, GL_ACTIVE_ATTRIBUTES, &count);
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        glGetActiveAttrib(program, (GLuint)i, sizeof(name), &length, &size, &type, name);
        ShaderProgram::Attribute attribute;
        // The location is looked up by name, because the active-attribute index i is not the
        // attribute's location.
        attribute.location = glGetAttribLocation(program, name);
        attribute.name = name;
        record->attributes.push_back(attribute);
    }

    count = 0;
    glGetProgramiv(program, GL_ACTIVE_UNIFORMS, &count);
    for (GLint i = 0; i < count; ++i) {
        GLsizei length = 0;
        GLint size = 0;
        GLenum type = 0;
        name[0] = '\0';
        glGetActiveUniform(program, (GLuint)i, sizeof(name), &length, &size, &type, name);
        // Likewise, the active-uniform index is not the uniform's location, so it is looked up by
        // name.
        const GLint location = glGetUniformLocation(program, name);
        ShaderUniform* uniform = nullptr;
        switch (type) {
            case GL_FLOAT: uniform = new OpenGLES2FloatShaderUniform(name, location); break;
            case GL_FLOAT_VEC3: uniform = new OpenGLES2Vector3ShaderUniform(name, location); break;
            case GL_FLOAT_VEC4: uniform = new OpenGLES2Vector4ShaderUniform(name, location); break;
            case GL_FLOAT_MAT3: uniform = new OpenGLES2Matrix3ShaderUniform(name, location); break;
            case GL_FLOAT_MAT4: uniform = new OpenGLES2Matrix4ShaderUniform(name, location); break;
            case GL_SAMPLER_2D: uniform = new OpenGLES2SamplerShaderUniform(name, location); break;
            default: break;  // other types get no object
        }
        // Uniform objects belong to the Shader, not to the record; deleteShader releases them
        // through clearUniforms.
        if (uniform) shader->_uniforms.push_back(uniform);
    }

    record->fill(*shader);
    // Each standard sampler tex[unit] is given its own unit number, so tex[2] samples unit 2.
    // bindTexture writes it again on each bind.
    for (int unit = 0; unit < StandardUniforms::TextureUnits; ++unit)
        writeUniformSampler(record->tex[unit], unit);
    // _program is set last, so the shader counts as built only once all setup above is done.
    shader->_program = record;
}

void OpenGLES2Render::deleteShader(Shader* shader) {
    if (!shader || !shader->_program) return;
    // The uniforms are cleared before the record is deleted.
    shader->clearUniforms();
    StandardUniforms* record = shader->_program;
    shader->_program = nullptr;
    // Only currentShader is cleared here; the record's destructor clears currentProgram through
    // forgetProgram.
    if (currentShader == shader) currentShader = nullptr;
    delete record;  // the program, both stages, the attribute list and the signature cache
}

void OpenGLES2Render::useShader(Shader* shader) {
    // A null or unbuilt shader leaves no current program, and indexRangeOk then refuses every
    // draw.
    currentProgram = shader ? shader->_program : nullptr;
    if (!currentProgram) return;
    ShaderProgram* program = static_cast<ShaderProgram*>(currentProgram);
    // Counted on every call with a built shader, even one that re-selects the program already in
    // use.
    ++programSwitches;
    glUseProgram(program->program);
    writeUniformMatrix4(program->projMat, projection.m);
    writeUniformMatrix4(program->viewMat, view.m);
    writeUniformMatrix4(program->worldMat, world.m);
    // Takes the upper-left 3x3 of the 16-float normalMatrix: elements 0-2, 4-6 and 8-10, skipping
    // 3, 7, 11 and the last four.
    const float normal[9] = {normalMatrix[0], normalMatrix[1], normalMatrix[2], normalMatrix[4], normalMatrix[5],
                             normalMatrix[6], normalMatrix[8], normalMatrix[9], normalMatrix[10]};
    writeUniformMatrix3(program->normalMat, normal);
}

void OpenGLES2Render::uploadUniform(ShaderUniform* uniform) {
    if (!uniform) return;
    // getType selects the matching subclass that createShaderNow made for that GL type. The value
    // goes to whichever program is current in GL at the time.
    switch (uniform->getType()) {
        case UniformFloat: {
            auto* u = static_cast<OpenGLES2FloatShaderUniform*>(uniform);
            glUniform1f(u->_location, u->_value);
            break;
        }
        case UniformVector3: {
            auto* u = static_cast<OpenGLES2Vector3ShaderUniform*>(uniform);
            glUniform3fv(u->_location, 1, u->_value);
            break;
        }
        case UniformVector4: {
            auto* u = static_cast<OpenGLES2Vector4ShaderUniform*>(uniform);
            glUniform4fv(u->_location, 1, u->_value);
            break;
        }
        case UniformMatrix3: {
            auto* u = static_cast<OpenGLES2Matrix3ShaderUniform*>(uniform);
            glUniformMatrix3fv(u->_location, 1, GL_FALSE, u->_value);
            break;
        }
        case UniformMatrix4: {
            auto* u = static_cast<OpenGLES2Matrix4ShaderUniform*>(uniform);
            glUniformMatrix4fv(u->_location, 1, GL_FALSE, u->_value);
            break;
        }
        case UniformSampler: {
            auto* u = static_cast<OpenGLES2SamplerShaderUniform*>(uniform);
            glUniform1i(u->_location, u->_value);
            break;
        }
        default: break;
    }
}

// ---- Textures ----

void OpenGLES2Render::setActiveTextureUnit(int unit) {
    // The cache skips repeated glActiveTexture calls; a value of -1 forces the call.
    if (activeTextureUnit == unit) return;
    glActiveTexture(GL_TEXTURE0 + (GLenum)unit);
    activeTextureUnit = unit;
}

void OpenGLES2Render::uploadTexture(Texture* texture) {
    if (!texture) return;
    if (isRenderThread()) uploadTextureNow(texture);
    else waitFor(_textureQueue, texture);
}

void OpenGLES2Render::uploadTextureNow(Texture* texture) {
    // A texture that already has a device record is left alone. Re-uploads go through
    // bindTexture's _reload path.
    if (!texture || texture->_deviceTexture) return;
    GLuint handle = 0;
    glGenTextures(1, &handle);
    glBindTexture(GL_TEXTURE_2D, handle);
    // The bind replaced whatever the active unit held.
    if (activeTextureUnit >= 0 && activeTextureUnit < MaxTextureUnits) boundTextures[activeTextureUnit] = nullptr;
    else for (Texture*& bound : boundTextures) bound = nullptr;

    // Levels beyond the stored pointers are ignored, and null levels are skipped, leaving those
    // levels without data.
    const int levelCount = std::min<int>(texture->_levelCount, (int)texture->_levels.size());
    bool pvrtcReported = false;
    for (int i = 0; i < levelCount; ++i) {
        const uint8_t* data = texture->_levels[(size_t)i];
        if (!data) continue;
        const GLsizei w = (GLsizei)texture->levelWidth(i);
        const GLsizei h = (GLsizei)texture->levelHeight(i);
        switch (texture->_format) {
            case TextureRGB:
            case TextureRGBColorizer:
                // An alignment of 1 is needed because RGB rows are often not multiples of 4 bytes:
                // a width of 5 gives 15-byte rows.
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexImage2D(GL_TEXTURE_2D, i, GL_RGB, w, h, 0, GL_RGB, GL_UNSIGNED_BYTE, data);
                break;
            case TextureRGBA:
            case TextureRGBAColorizer:
                glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
                glTexImage2D(GL_TEXTURE_2D, i, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
                break;
            case TexturePVRTC4RGB:
            case TexturePVRTC4RGBA: {
                if (!_extensions.pvrtc) {
                    // Like ETC1: the texture object exists, without data.
                    if (!pvrtcReported)
                        Logger::message("[OpenGLES2Render::uploadTexture] PVRTC texture %ux%u not uploaded: no "
                                        "IMG_texture_compression_pvrtc on this device",
                                        (unsigned)texture->_width, (unsigned)texture->_height);
                    pvrtcReported = true;
                    break;
                }
                const GLenum format = texture->_format == TexturePVRTC4RGB ? GL_COMPRESSED_RGB_PVRTC_4BPPV1_IMG
                                                                           : GL_COMPRESSED_RGBA_PVRTC_4BPPV1_IMG;
                // PVRTC 4bpp size: each side counts as at least 8 pixels, at 4 bits per pixel
                // rounded up to whole bytes. 16x16 gives 1024 bits, or 128 bytes; a 2x2 level
                // counts as 8x8 and gives 32 bytes.
                const GLsizei size = (std::max(h, 8) * std::max(w, 8) * 4 + 7) / 8;
                glCompressedTexImage2D(GL_TEXTURE_2D, i, format, w, h, 0, size, data);
                break;
            }
            default: break;  // ETC1 and none: nothing is uploaded
        }
    }

    // A mipmapped texture uses trilinear filtering whatever _filter says.
    if (texture->_levelCount > 1) {
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    } else {
        const GLint filter = texture->_filter == FilterNearest ? GL_NEAREST : GL_LINEAR;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
    }
    // The device maximum is read once per process and kept in the static. 0 means there is no
    // extension and nothing is set. A request is clamped to it: asking for 16 on a device with a
    // maximum of 8 gives 8.
    if (texture->_maxAniso > 0) {
        static float deviceMaximum = -1.0f;
        if (deviceMaximum < 0) {
            deviceMaximum = 0;
            if (_extensions.anisotropic) glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &deviceMaximum);
        }
        if (deviceMaximum > 0)
            glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT, std::min(deviceMaximum, texture->_maxAniso));
    }
    const GLint wrap = texture->_addressMode == AddressClamp ? GL_CLAMP_TO_EDGE : GL_REPEAT;
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrap);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrap);
    // A record is made even when no level received data (no PVRTC support, ETC1), so later binds
    // do not upload again.
    texture->_deviceTexture = new DeviceTexture(handle);
}

void OpenGLES2Render::deleteTexture(Texture* texture) {
    if (!texture || !texture->_deviceTexture) return;
    delete texture->_deviceTexture;  // deletes the device texture, forgets it in the bindings
    texture->_deviceTexture = nullptr;
}

void OpenGLES2Render::bindTexture(int unit, Texture* texture) {
    if (!texture || unit < 0 || unit >= MaxTextureUnits) return;
    // _reload drops the device copy; the upload below rebuilds it from _levels.
    if (texture->_reload) {
        deleteTexture(texture);
        texture->_reload = 0;
    }
    if (!texture->_deviceTexture) {
        // The unit is made active before the upload, so the cache clearing in uploadTextureNow
        // hits this unit's entry.
        setActiveTextureUnit(unit);
        uploadTexture(texture);
        // Without a device texture there is nothing to bind.
        if (!texture->_deviceTexture) return;
    }
    setActiveTextureUnit(unit);
    glBindTexture(GL_TEXTURE_2D, static_cast<DeviceTexture*>(texture->_deviceTexture)->handle);
    // The sampler uniform is pointed at this unit on every bind.
    if (currentProgram) writeUniformSampler(currentProgram->tex[unit], unit);
}

// ---- Geometry ----

void OpenGLES2Render::bindVertexArrayCached(GLint vertexArray) {
    // Without vertex array support this does nothing, and the caches stay as they were.
    if (!_extensions.vertexArrayObject || boundVertexArray == vertexArray) return;
    _extensions.bindVertexArray((GLuint)vertexArray);
    boundVertexArray = vertexArray;
    // The element buffer binding belongs to the vertex array.
    boundIndexBuffer = -1;
}

void OpenGLES2Render::createGeometry(Geometry* geometry) {
    // Dynamic geometry is drawn from client memory and gets no buffers. Geometry that already has
    // buffers keeps them.
    if (!geometry || geometry->isDynamic() || geometry->_deviceBuffers) return;
    // A nonzero count without data is refused. Zero counts are allowed and produce empty buffers.
    if ((geometry->_vertexCount && !geometry->_vertices) || (geometry->_indexCount && !geometry->_indices)) {
        Logger::error("[OpenGLES2Render::createGeometry] no data for %u vertices and %u indices",
                      geometry->_vertexCount, geometry->_indexCount);
        return;
    }
    // Buffer bindings made now must not land in a vertex array that happens to be bound.
    bindVertexArrayCached(0);
    GeometryBuffers* record = new GeometryBuffers();
    glGenBuffers(1, &record->vertexBuffer);
    glGenBuffers(1, &record->indexBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, record->vertexBuffer);
    glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)geometry->_vertexCount * geometry->_stride, geometry->_vertices,
                 GL_STATIC_DRAW);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, record->indexBuffer);
    // Indices are 16-bit, two bytes each: 300 indices fill 600 bytes.
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)geometry->_indexCount * 2, geometry->_indices, GL_STATIC_DRAW);
    record->indexCount = geometry->_indexCount;
    record->vertexCount = geometry->_vertexCount;
    geometry->_deviceBuffers = record;

    // The vertex array can be built ahead of time only while a program is current, since attribute
    // locations come from the program; otherwise bindGeometry builds it on first use.
    if (currentProgram && _extensions.vertexArrayObject) {
        ShaderProgram* program = static_cast<ShaderProgram*>(currentProgram);
        const uint32_t signature = signatureFor(program, record, geometry);
        if (!record->vertexArrays.count(signature)) buildVertexArray(record, geometry, signature);
    }
    // buildVertexArray has already left array 0 bound, so these unbinds reach the default state.
    // The caches are set to match.
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    boundIndexBuffer = 0;
    boundVertexArray = -1;
}

static bool sameLayout(const Geometry* a, const Geometry* b) {
    // Only the stride and each attribute's type and component count are compared, not the names.
    // Members therefore use the vertex array built from the first member's layout.
    if (a->_stride != b->_stride || a->_attributes.size() != b->_attributes.size()) return false;
    for (size_t i = 0; i < a->_attributes.size(); ++i) {
        if (a->_attributes[i].type != b->_attributes[i].type ||
            a->_attributes[i].components != b->_attributes[i].components)
            return false;
    }
    return true;
}

void OpenGLES2Render::batchGeometries(const std::vector<Geometry*>& geometries) {
    std::vector<Geometry*> remaining;
    for (Geometry* geometry : geometries) {
        if (!geometry || geometry->isDynamic() || geometry->_deviceBuffers) continue;
        // Batching needs both vertices and indices. Empty geometries are skipped quietly; ones
        // with counts but no data are logged.
        if (!geometry->_vertices || !geometry->_indices || geometry->_vertexCount == 0) {
            if (geometry->_vertexCount || geometry->_indexCount)
                Logger::error("[OpenGLES2Render::batchGeometries] no data for %u vertices and %u indices",
                              geometry->_vertexCount, geometry->_indexCount);
            continue;
        }
        remaining.push_back(geometry);
    }
    if (remaining.empty()) return;

    // The scratch buffers start at these byte sizes, grow for any group that needs more, and are
    // released at the end.
    _batchVertices.resize(2758260);
    _batchIndices.resize(141070);
    bindVertexArrayCached(0);

    std::vector<Geometry*> group;
    std::vector<Geometry*> rest;
    // Greedy grouping: the first remaining geometry seeds a group, and each later one that fits
    // the limits and matches its layout joins. The rest wait for a later round. Each round removes
    // at least its seed, so the loop ends.
    while (!remaining.empty()) {
        group.clear();
        rest.clear();
        Geometry* first = remaining[0];
        group.push_back(first);
        uint64_t indexTotal = first->_indexCount;
        uint64_t vertexTotal = first->_vertexCount;
        for (size_t k = 1; k < remaining.size(); ++k) {
            Geometry* candidate = remaining[k];
            // Rebased indices are 16-bit: the group is limited by its vertices as well as its
            // indices, so no member's indices wrap past 65535.
            if (indexTotal + candidate->_indexCount < 65536 && vertexTotal + candidate->_vertexCount <= 65536 &&
                sameLayout(first, candidate)) {
                group.push_back(candidate);
                indexTotal += candidate->_indexCount;
                vertexTotal += candidate->_vertexCount;
            } else {
                rest.push_back(candidate);
            }
        }
        remaining.swap(rest);

        // The first member's stride serves the whole group, since sameLayout requires equal
        // strides.
        const size_t vertexBytes = (size_t)vertexTotal * first->_stride;
        const size_t indexBytes = (size_t)indexTotal * 2;
        if (_batchVertices.size() < vertexBytes) _batchVertices.resize(vertexBytes);
        if (_batchIndices.size() < indexBytes) _batchIndices.resize(indexBytes);
        uint8_t* vertexOut = _batchVertices.data();
        uint16_t* indexOut = reinterpret_cast<uint16_t*>(_batchIndices.data());
        uint32_t vertexBase = 0;
        uint32_t indexBase_ = 0;
        std::vector<uint32_t> firstIndices;
        for (Geometry* member : group) {
            std::memcpy(vertexOut + (size_t)vertexBase * first->_stride, member->_vertices,
                        (size_t)member->_vertexCount * member->_stride);
            for (uint32_t i = 0; i < member->_indexCount; ++i)
                indexOut[indexBase_ + i] = (uint16_t)(member->_indices[i] + vertexBase);
            // The member's start is counted in indices, not bytes; bindGeometry multiplies it by
            // 2.
            firstIndices.push_back(indexBase_);
            vertexBase += member->_vertexCount;
            indexBase_ += member->_indexCount;
        }

        GeometryBuffers* shared = new GeometryBuffers();
        glGenBuffers(1, &shared->vertexBuffer);
        glGenBuffers(1, &shared->indexBuffer);
        glBindBuffer(GL_ARRAY_BUFFER, shared->vertexBuffer);
        glBufferData(GL_ARRAY_BUFFER, (GLsizeiptr)vertexBytes, vertexOut, GL_STATIC_DRAW);
        glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, shared->indexBuffer);
        glBufferData(GL_ELEMENT_ARRAY_BUFFER, (GLsizeiptr)indexBytes, indexOut, GL_STATIC_DRAW);
        shared->indexCount = (uint32_t)indexTotal;
        shared->vertexCount = (uint32_t)vertexTotal;
        // memberCount equals the number of member records. Each member's destructor decrements it,
        // and the last one deletes the group.
        shared->memberCount = (int)group.size();

        for (size_t m = 0; m < group.size(); ++m) {
            GeometryBuffers* record = new GeometryBuffers();
            record->shared = shared;
            record->firstIndex = firstIndices[m];
            record->vertexBuffer = shared->vertexBuffer;
            record->indexBuffer = shared->indexBuffer;
            record->ownsBuffers = false;
            record->indexCount = group[m]->_indexCount;
            record->vertexCount = group[m]->_vertexCount;
            group[m]->_deviceBuffers = record;
            // The member's client data is freed once its content sits in the shared buffers.
            group[m]->freeData();
        }
    }
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    boundIndexBuffer = 0;
    // Swapping with an empty vector releases the capacity, not just the size.
    std::vector<uint8_t>().swap(_batchVertices);
    std::vector<uint8_t>().swap(_batchIndices);
}

uint32_t OpenGLES2Render::signatureFor(ShaderProgram* program, const GeometryBuffers* key, const Geometry* geometry) {
    // Signatures are cached per program and keyed by record; for batch members the key is the
    // group record.
    auto found = program->signatureCache.find(key);
    if (found != program->signatureCache.end()) return found->second;
    // One byte per attribute, for the first four attributes: the program's location, or 255 when
    // absent or out of range. Locations 0, 1 and 2 for three attributes give 0xFF020100.
    uint32_t signature = 0;
    for (int i = 0; i < 4; ++i) {
        uint32_t location = 255;
        if ((size_t)i < geometry->_attributes.size()) {
            const GLint l = program->attributeLocation(geometry->_attributes[(size_t)i].name);
            if (l >= 0 && l < 255) location = (uint32_t)l;
        }
        signature |= location << (8 * i);
    }
    program->signatureCache[key] = signature;
    return signature;
}

// One vertex array per signature. Attributes past the fourth are looked up by name directly. The
// element buffer is not bound here; bindGeometry binds it after binding the array.
GLuint OpenGLES2Render::buildVertexArray(const GeometryBuffers* key, const Geometry* geometry, uint32_t signature) {
    ShaderProgram* program = static_cast<ShaderProgram*>(currentProgram);
    GLuint vertexArray = 0;
    _extensions.genVertexArrays(1, &vertexArray);
    _extensions.bindVertexArray(vertexArray);
    glBindBuffer(GL_ARRAY_BUFFER, key->vertexBuffer);
    uintptr_t offset = 0;
    for (size_t i = 0; i < geometry->_attributes.size(); ++i) {
        const GeometryAttribute& attribute = geometry->_attributes[i];
        GLint location = 255;
        // A stored byte of 255 means the program lacks the attribute, and it is skipped.
        if (i < 4) location = (GLint)((signature >> (8 * i)) & 255u);
        else if (program) location = program->attributeLocation(attribute.name);
        if (location >= 0 && location != 255) {
            glEnableVertexAttribArray((GLuint)location);
            glVertexAttribPointer((GLuint)location, attribute.components,
                                  attribute.type == GeometryAttribute::TypeFloat ? GL_FLOAT : GL_UNSIGNED_BYTE,
                                  GL_FALSE, (GLsizei)geometry->_stride, reinterpret_cast<const void*>(offset));
        }
        // The offset advances past every attribute, skipped or not, so later attributes keep their
        // place in the vertex.
        offset += attribute.byteSize();
    }
    _extensions.bindVertexArray(0);
    boundVertexArray = 0;
    boundIndexBuffer = -1;
    // The vertex array cache on the record is filled even though the key is passed as const.
    const_cast<GeometryBuffers*>(key)->vertexArrays[signature] = vertexArray;
    return vertexArray;
}

// A null base makes offsets relative to the bound GL_ARRAY_BUFFER; a non-null base points into
// client memory. Arrays enabled for the previous geometry but unused now are disabled, so GL does
// not read stale pointers. At most 16 locations are tracked.
void OpenGLES2Render::pointArrays(const Geometry* geometry, const uint8_t* base) {
    ShaderProgram* program = static_cast<ShaderProgram*>(currentProgram);
    GLint used[16];
    int usedCount = 0;
    uintptr_t offset = 0;
    for (const GeometryAttribute& attribute : geometry->_attributes) {
        const GLint location = program->attributeLocation(attribute.name);
        if (location >= 0 && usedCount < 16) {
            glEnableVertexAttribArray((GLuint)location);
            glVertexAttribPointer((GLuint)location, attribute.components,
                                  attribute.type == GeometryAttribute::TypeFloat ? GL_FLOAT : GL_UNSIGNED_BYTE,
                                  GL_FALSE, (GLsizei)geometry->_stride, base + offset);
            used[usedCount++] = location;
        }
        offset += attribute.byteSize();
    }
    for (GLint location : enabledArrays) {
        if (std::find(used, used + usedCount, location) == used + usedCount)
            glDisableVertexAttribArray((GLuint)location);
    }
    enabledArrays.assign(used, used + usedCount);
}

void OpenGLES2Render::bindGeometry(Geometry* geometry) {
    // Reset first, so that every early return leaves draws refused.
    _geometryReady = false;
    _boundIndexCount = 0;
    if (!geometry) return;
    // Static geometry without buffers gets them here, on first bind.
    if (!geometry->_deviceBuffers && !geometry->isDynamic()) createGeometry(geometry);
    ShaderProgram* program = static_cast<ShaderProgram*>(currentProgram);
    GeometryBuffers* buffers = static_cast<GeometryBuffers*>(geometry->_deviceBuffers);

    if (buffers) {
        // indexBase is in bytes: a member starting at index 1200 gives 2400, which each draw adds
        // to its own offset.
        indexBase = (uintptr_t)buffers->firstIndex * 2;
        _boundIndexCount = buffers->indexCount;
        if (!program) return;  // nothing to read the attributes
        // Batch members share the group's buffers and vertex arrays, so the group record is the
        // key.
        GeometryBuffers* key = buffers->shared ? buffers->shared : buffers;
        if (_extensions.vertexArrayObject) {
            const uint32_t signature = signatureFor(program, key, geometry);
            auto found = key->vertexArrays.find(signature);
            const GLuint vertexArray =
                found != key->vertexArrays.end() ? found->second : buildVertexArray(key, geometry, signature);
            bindVertexArrayCached((GLint)vertexArray);
        } else {
            glBindBuffer(GL_ARRAY_BUFFER, key->vertexBuffer);
            pointArrays(geometry, nullptr);
        }
        // The index buffer is bound only when the cache differs. A change of vertex array resets
        // that cache, so each newly bound array gets the element buffer bound again.
        if (boundIndexBuffer != (GLint)key->indexBuffer) {
            glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, key->indexBuffer);
            boundIndexBuffer = (GLint)key->indexBuffer;
        }
        _geometryReady = true;
        return;
    }

    // Drawn from memory: a dynamic geometry whose content changes every frame.
    bindVertexArrayCached(0);
    glBindBuffer(GL_ARRAY_BUFFER, 0);
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, 0);
    boundIndexBuffer = 0;
    // With no element buffer bound, glDrawElements reads indices from this client pointer.
    indexBase = (uintptr_t)geometry->_indices;
    if (!program || !geometry->_vertices || !geometry->_indices) return;
    _boundIndexCount = geometry->_indexCount;
    pointArrays(geometry, geometry->_vertices);
    _geometryReady = true;
}

bool OpenGLES2Render::indexRangeOk(int32_t firstIndex, int32_t indexCount) {
    // No program, no ready geometry or a non-positive count refuses the draw without logging.
    if (!currentProgram || !_geometryReady || indexCount <= 0) return false;
    // The range is checked in indices against the bound geometry's count: with 36 bound, first 30
    // and count 12 reach 42 and are refused.
    if (firstIndex < 0 || (uint64_t)firstIndex + (uint64_t)indexCount > _boundIndexCount) {
        Logger::error("[OpenGLES2Render::draw] indices %d..%d are past the geometry's %u", firstIndex,
                      firstIndex + indexCount - 1, _boundIndexCount);
        return false;
    }
    return true;
}

void OpenGLES2Render::drawTriangles(int32_t firstIndex, int32_t indexCount) {
    if (!indexRangeOk(firstIndex, indexCount)) return;
    // Counts indexCount / 3 triangles, treating the indices as a triangle list.
    triangles += (uint32_t)indexCount / 3;
    ++drawCalls;
    // Byte offset = indexBase + firstIndex*2, which works both for a buffer offset and for a
    // client pointer.
    glDrawElements(GL_TRIANGLES, indexCount, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(indexBase + (uintptr_t)firstIndex * 2));
}

void OpenGLES2Render::drawLines(int32_t firstIndex, int32_t indexCount) {
    if (!indexRangeOk(firstIndex, indexCount)) return;
    ++drawCalls;
    glDrawElements(GL_LINES, indexCount, GL_UNSIGNED_SHORT,
                   reinterpret_cast<const void*>(indexBase + (uintptr_t)firstIndex * 2));
}

// ---- State ----

void OpenGLES2Render::enableCulling() { glEnable(GL_CULL_FACE); }
void OpenGLES2Render::disableCulling() { glDisable(GL_CULL_FACE); }
void OpenGLES2Render::enableBlend() { glEnable(GL_BLEND); }
void OpenGLES2Render::disableBlend() { glDisable(GL_BLEND); }
void OpenGLES2Render::enableDepthWrite() { glDepthMask(GL_TRUE); }
void OpenGLES2Render::disableDepthWrite() { glDepthMask(GL_FALSE); }
void OpenGLES2Render::enableColorWrite() { glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE); }
void OpenGLES2Render::disableColorWrite() { glColorMask(GL_FALSE, GL_FALSE, GL_FALSE, GL_FALSE); }
// Depth testing is switched through the depth function; GL_DEPTH_TEST itself stays as beginFrame
// or beginRenderTarget set it.
void OpenGLES2Render::enableDepthTest() { glDepthFunc(GL_LEQUAL); }
void OpenGLES2Render::disableDepthTest() { glDepthFunc(GL_ALWAYS); }

void OpenGLES2Render::beginStencilWrite() {
    // Each stencil method acts only on targets created with the stencil flag. While writing, every
    // fragment drawn sets its stencil value to 1.
    if (!(currentTargetFlags & RenderTarget::FlagStencil)) return;
    glStencilMask(0xff);
    glEnable(GL_STENCIL_TEST);
    glStencilFunc(GL_ALWAYS, 1, 1);
    glStencilOp(GL_KEEP, GL_KEEP, GL_REPLACE);
}

void OpenGLES2Render::beginStencilTest() {
    // Only pixels whose stencil equals 1 pass. A write mask of 0 keeps the stored values
    // unchanged.
    if (!(currentTargetFlags & RenderTarget::FlagStencil)) return;
    glEnable(GL_STENCIL_TEST);
    glStencilMask(0);
    glStencilFunc(GL_EQUAL, 1, 0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void OpenGLES2Render::endStencilWrite() {
    if (!(currentTargetFlags & RenderTarget::FlagStencil)) return;
    // The test stays enabled with GL_ALWAYS; only the replacing of stencil values stops.
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
}

void OpenGLES2Render::endStencilTest() {
    if (!(currentTargetFlags & RenderTarget::FlagStencil)) return;
    glDisable(GL_STENCIL_TEST);
}

// 1 culls back faces, 0 culls front faces, and any other value leaves the setting unchanged.
void OpenGLES2Render::setCullFace(int face) {
    if (face == 1) glCullFace(GL_BACK);
    else if (face == 0) glCullFace(GL_FRONT);
}

// Premultiplied takes the source as already multiplied by its alpha. Unknown values leave the
// blend function unchanged.
void OpenGLES2Render::setBlendFunc(int function) {
    switch (function) {
        case BlendFuncPremultiplied: glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA); break;
        case BlendFuncAlpha: glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA); break;
        case BlendFuncAdditive: glBlendFunc(GL_ONE, GL_ONE); break;
        default: break;
    }
}

// ---- Targets ----

static uint32_t powerOfTwoAtLeast(uint32_t value) {
    // Smallest power of two not below value: 300 gives 512; 0 and 1 give 1.
    uint32_t p = 1;
    while (p < value) p <<= 1;
    return p;
}

void OpenGLES2Render::createFramebuffer(RenderTarget* target) {
    if (!target || target->_framebuffer) return;
    // Storage is rounded up: a 300x200 target gets 512x256 buffers.
    const GLsizei width = (GLsizei)powerOfTwoAtLeast(target->_width);
    const GLsizei height = (GLsizei)powerOfTwoAtLeast(target->_height);
    GLint previous = 0;
    // The previous binding is restored at the end, so creating a target mid-frame does not
    // redirect the draws that follow.
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previous);

    DeviceFramebuffer* record = new DeviceFramebuffer();
    glGenFramebuffers(1, &record->framebuffer);
    glBindFramebuffer(GL_FRAMEBUFFER, record->framebuffer);

    const uint32_t flags = target->_flags;
    // A colour texture takes the colour attachment, so a renderbuffer would only be replaced.
    if ((flags & RenderTarget::FlagColourBuffer) && !(flags & RenderTarget::FlagColourTexture)) {
        glGenRenderbuffers(1, &record->colourRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, record->colourRenderbuffer);
        // RGBA8 when the extension is present, otherwise RGBA4.
        glRenderbufferStorage(GL_RENDERBUFFER, _extensions.rgb8rgba8 ? GL_RGBA8_OES : GL_RGBA4, width, height);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, record->colourRenderbuffer);
    }
    if (flags & RenderTarget::FlagDepthBuffer) {
        glGenRenderbuffers(1, &record->depthRenderbuffer);
        glBindRenderbuffer(GL_RENDERBUFFER, record->depthRenderbuffer);
        if (flags & RenderTarget::FlagStencil) {
            // The packed depth-stencil renderbuffer is attached at both the depth and the stencil
            // points.
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH24_STENCIL8_OES, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, record->depthRenderbuffer);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_STENCIL_ATTACHMENT, GL_RENDERBUFFER, record->depthRenderbuffer);
        } else {
            glRenderbufferStorage(GL_RENDERBUFFER, GL_DEPTH_COMPONENT16, width, height);
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GL_RENDERBUFFER, record->depthRenderbuffer);
        }
    }
    GLuint colourTexture = 0;
    if (flags & RenderTarget::FlagColourTexture) {
        glGenTextures(1, &colourTexture);
        glBindTexture(GL_TEXTURE_2D, colourTexture);
        // The same bound-texture cache clearing as in uploadTextureNow.
        if (activeTextureUnit >= 0 && activeTextureUnit < MaxTextureUnits) boundTextures[activeTextureUnit] = nullptr;
        else for (Texture*& bound : boundTextures) bound = nullptr;
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, colourTexture, 0);
    }
    // Flag 16 (a depth texture) is not offered by this back end.

    const GLenum status = glCheckFramebufferStatus(GL_FRAMEBUFFER);
    if (status == GL_FRAMEBUFFER_COMPLETE) {
        if (colourTexture) {
            // The GL texture is handed to the target's colour texture, replacing any device
            // texture created by a bind before the framebuffer existed. The texture takes the
            // rounded size, so a 300-wide target reads as 512. Cache entries for it are cleared
            // because its handle changed.
            RenderTarget::RenderTargetTexture* texture = target->_colourTexture;
            deleteTexture(texture);  // an empty stand-in made by an early bind
            texture->_deviceTexture = new DeviceTexture(colourTexture);
            texture->_width = (uint16_t)width;
            texture->_height = (uint16_t)height;
            for (Texture*& bound : boundTextures)
                if (bound == texture) bound = nullptr;
        }
        target->_framebuffer = record;
    } else {
        // No framebuffer is stored, so createRenderTargets or beginRenderTarget tries again next
        // time. The record's destructor deletes the renderbuffers.
        Logger::error("failed to make complete framebuffer object %x\n", status);
        if (colourTexture) glDeleteTextures(1, &colourTexture);
        delete record;
    }
    glBindFramebuffer(GL_FRAMEBUFFER, (GLuint)previous);
}

void OpenGLES2Render::beginRenderTarget(RenderTarget* target) {
    if (!target) return;
    if (!target->_external && !target->_framebuffer) createFramebuffer(target);
    currentTargetFlags = target->_flags;
    // External targets draw into the default framebuffer read at the first frame. If it has not
    // been read yet, -1 clamps to 0.
    GLuint framebuffer = (GLuint)std::max(defaultFramebuffer, 0);
    if (!target->_external && target->_framebuffer)
        framebuffer = static_cast<DeviceFramebuffer*>(target->_framebuffer)->framebuffer;
    glBindFramebuffer(GL_FRAMEBUFFER, framebuffer);
    // The viewport uses the target's own size, not the rounded storage: a 300x200 target draws
    // into the lower-left 300x200 of its 512x256 buffers.
    glViewport(0, 0, target->_width, target->_height);
    // Stencil state never carries over from the previous target: a target without the stencil
    // flag ignores the stencil operations, so a test left on there would mask every draw.
    glDisable(GL_STENCIL_TEST);
    glStencilMask(0xff);
    glStencilOp(GL_KEEP, GL_KEEP, GL_KEEP);
    stencilTestOn = false;
    stencilWriteOn = false;
    // This toggles GL_DEPTH_TEST itself, unlike enableDepthTest.
    if (target->hasDepth()) glEnable(GL_DEPTH_TEST);
    else glDisable(GL_DEPTH_TEST);

    if (target->_clearOnBegin) {
        // Writes on, so the clear reaches every buffer it names, whatever the last material
        // of the previous target switched off.
        toggleDepthWrite(true);
        toggleDepthTest(true);
        toggleStencilWrite(true);
        GLbitfield mask = 0;
        if (target->_clearMask & RenderTarget::ClearColour) {
            toggleColorWrite(true);
            mask |= GL_COLOR_BUFFER_BIT;
        }
        if (target->_clearMask & RenderTarget::ClearDepth) mask |= GL_DEPTH_BUFFER_BIT;
        if (target->_clearMask & RenderTarget::ClearStencil) mask |= GL_STENCIL_BUFFER_BIT;
        // Nothing is cleared when the mask names no buffer.
        if (mask) glClear(mask);
    }
}

void OpenGLES2Render::finishRenderTarget(RenderTarget* target) {
    // Discarding tells the driver it need not keep the contents. It is done only for framebuffers
    // this renderer created, and only with the extension present.
    if (!target || target->_external || !target->_framebuffer || !_extensions.discardFramebuffer) return;
    GLenum attachments[2];
    GLsizei count = 0;
    // Attachments that are textures may be sampled later and are kept; renderbuffer contents are
    // discarded.
    if (!(target->_flags & RenderTarget::FlagColourTexture)) attachments[count++] = GL_COLOR_ATTACHMENT0;
    if (!(target->_flags & RenderTarget::FlagDepthTexture)) attachments[count++] = GL_DEPTH_ATTACHMENT;
    if (count) _extensions.discardFramebuffer_(GL_FRAMEBUFFER, count, attachments);
}
