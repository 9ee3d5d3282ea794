/*
 * Creates an offscreen OpenGL ES 2 context on Mesa's surfaceless EGL platform, backed by a pbuffer
 * of a given size, and reads rendered pixels back or writes them to a PNG file. create sets up the
 * display, config, surface and context in that order; on a failure it undoes only the steps
 * already done. The handles reach the members only once every step has succeeded, and destroy and
 * the early return in create both test those members. shared makes at most one attempt at a
 * process-wide instance. readPixels returns rows top to bottom, which is the order writePng
 * expects.
 */
#include "engine/render/gles2/EglHeadless.h"

#include <EGL/egl.h>
#include <EGL/eglext.h>
#include <GLES2/gl2.h>
#include <png.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "engine/file.h"
#include "engine/utils.h"

// destroy returns at once when _display is null, so destroying an object whose create failed does
// nothing.
EglHeadless::~EglHeadless() { destroy(); }

bool EglHeadless::create(int width, int height) {
    // A second create on a live context keeps the first size; the new width and height are
    // ignored.
    if (_context) return true;
    if (width <= 0 || height <= 0) {
        Logger::error("[EglHeadless::create] invalid size %dx%d", width, height);
        return false;
    }

    // The surfaceless platform needs the platform-display entry point; EGL_DEFAULT_DISPLAY alone
    // would look for an X server.
    const char* clientExtensions = eglQueryString(EGL_NO_DISPLAY, EGL_EXTENSIONS);
    // The client extension string is queried with no display. A missing extension stops create
    // before any EGL object exists.
    if (!clientExtensions || !strstr(clientExtensions, "EGL_MESA_platform_surfaceless")) {
        Logger::error("[EglHeadless::create] EGL_MESA_platform_surfaceless is not available");
        return false;
    }
    auto getPlatformDisplay =
        (PFNEGLGETPLATFORMDISPLAYEXTPROC)eglGetProcAddress("eglGetPlatformDisplayEXT");
    if (!getPlatformDisplay) {
        Logger::error("[EglHeadless::create] eglGetPlatformDisplayEXT is missing");
        return false;
    }
    // EGL_DEFAULT_DISPLAY here is the native-display argument of the surfaceless platform, not a
    // window-system display.
    EGLDisplay display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    if (display == EGL_NO_DISPLAY || !eglInitialize(display, &major, &minor)) {
        Logger::error("[EglHeadless::create] no surfaceless display (0x%x)", eglGetError());
        return false;
    }

    // The config must support pbuffers, ES 2 rendering, 8 bits per colour channel plus alpha,
    // 24-bit depth and 8-bit stencil. Only the first matching config is taken.
    const EGLint configAttributes[] = {
        EGL_SURFACE_TYPE, EGL_PBUFFER_BIT,
        EGL_RENDERABLE_TYPE, EGL_OPENGL_ES2_BIT,
        EGL_RED_SIZE, 8, EGL_GREEN_SIZE, 8, EGL_BLUE_SIZE, 8, EGL_ALPHA_SIZE, 8,
        EGL_DEPTH_SIZE, 24, EGL_STENCIL_SIZE, 8,
        EGL_NONE};
    EGLConfig config = nullptr;
    EGLint configCount = 0;
    if (!eglChooseConfig(display, configAttributes, &config, 1, &configCount) || configCount < 1) {
        Logger::error("[EglHeadless::create] no RGBA8/depth 24/stencil 8 pbuffer config (0x%x)", eglGetError());
        eglTerminate(display);
        return false;
    }
    // eglBindAPI applies to the calling thread, and the context made below is created for the API
    // bound here.
    if (!eglBindAPI(EGL_OPENGL_ES_API)) {
        Logger::error("[EglHeadless::create] eglBindAPI failed (0x%x)", eglGetError());
        eglTerminate(display);
        return false;
    }

    const EGLint surfaceAttributes[] = {EGL_WIDTH, width, EGL_HEIGHT, height, EGL_NONE};
    EGLSurface surface = eglCreatePbufferSurface(display, config, surfaceAttributes);
    if (surface == EGL_NO_SURFACE) {
        Logger::error("[EglHeadless::create] eglCreatePbufferSurface failed (0x%x)", eglGetError());
        eglTerminate(display);
        return false;
    }
    const EGLint contextAttributes[] = {EGL_CONTEXT_CLIENT_VERSION, 2, EGL_NONE};
    EGLContext context = eglCreateContext(display, config, EGL_NO_CONTEXT, contextAttributes);
    if (context == EGL_NO_CONTEXT) {
        Logger::error("[EglHeadless::create] eglCreateContext failed (0x%x)", eglGetError());
        eglDestroySurface(display, surface);
        eglTerminate(display);
        return false;
    }
    // Making the context current ties it to the calling thread. GL calls from other threads do not
    // reach it.
    if (!eglMakeCurrent(display, surface, surface, context)) {
        Logger::error("[EglHeadless::create] eglMakeCurrent failed (0x%x)", eglGetError());
        eglDestroyContext(display, context);
        eglDestroySurface(display, surface);
        eglTerminate(display);
        return false;
    }

    // The members are written only here, so any failed step leaves this object empty.
    _display = display;
    _surface = surface;
    _context = context;
    _width = width;
    _height = height;
    return true;
}

void EglHeadless::destroy() {
    if (!_display) return;
    // The context is released from the thread before it and the surface are destroyed, so that
    // neither is kept alive as current.
    eglMakeCurrent((EGLDisplay)_display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    if (_context) eglDestroyContext((EGLDisplay)_display, (EGLContext)_context);
    if (_surface) eglDestroySurface((EGLDisplay)_display, (EGLSurface)_surface);
    eglTerminate((EGLDisplay)_display);
    // Releases the calling thread's own EGL state, which eglTerminate does not cover.
    eglReleaseThread();
    _display = _surface = _context = nullptr;
    _width = _height = 0;
}

// Only the first call's size counts. If that first attempt fails, every later call returns null
// without trying again.
EglHeadless* EglHeadless::shared(int width, int height) {
    // Never destroyed: the context must outlive every static that still holds GL objects.
    static EglHeadless* instance = nullptr;
    static bool tried = false;
    if (!tried) {
        tried = true;
        auto* context = new EglHeadless();
        if (context->create(width, height)) instance = context;
        else delete context;
    }
    return instance;
}

std::vector<uint8_t> EglHeadless::readPixels(int x, int y, int width, int height) {
    std::vector<uint8_t> rows;
    if (width <= 0 || height <= 0) return rows;
    // Four bytes per pixel: a 640x480 read takes 1228800 bytes. An alignment of 1 keeps the rows
    // unpadded, matching the rowBytes stride used below.
    std::vector<uint8_t> raw((size_t)width * height * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, width, height, GL_RGBA, GL_UNSIGNED_BYTE, raw.data());
    rows.resize(raw.size());
    const size_t rowBytes = (size_t)width * 4;
    // GL returns the bottom row first. Output row r takes source row height-1-r, so with a height
    // of 3, output row 0 comes from source row 2.
    for (int r = 0; r < height; ++r)
        memcpy(&rows[(size_t)r * rowBytes], &raw[(size_t)(height - 1 - r) * rowBytes], rowBytes);
    return rows;
}

uint32_t EglHeadless::readPixel(int x, int y) {
    uint8_t p[4] = {0, 0, 0, 0};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // Red goes in the low byte and alpha in the high byte, so opaque pure red reads as 0xFF0000FF.
    return (uint32_t)p[0] | ((uint32_t)p[1] << 8) | ((uint32_t)p[2] << 16) | ((uint32_t)p[3] << 24);
}

bool EglHeadless::writePng(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    // A buffer longer than width*height*4 bytes is accepted; only its first width*height*4 bytes
    // are written.
    if (width <= 0 || height <= 0 || rgba.size() < (size_t)width * height * 4) {
        Logger::error("[EglHeadless::writePng] %dx%d image has %zu bytes", width, height, rgba.size());
        return false;
    }
    // The folder is the caller's choice, the file at its name the picture's own: a link there (to a
    // file elsewhere, which would be overwritten, or to none, which would be made) or a pipe is
    // refused, not written through.
    const char* refused = nullptr;
    FILE* file = openRegularFile(path, "wb", &refused);
    if (!file) {
        // errno is saved before the logger call can change it. A non-null refused reason takes its
        // place in the message.
        const int error = errno;
        Logger::error("[EglHeadless::writePng] cannot open %s: %s", path.c_str(),
                      refused ? refused : std::strerror(error));
        return false;
    }
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png ? png_create_info_struct(png) : nullptr;
    if (!png || !info) {
        png_destroy_write_struct(png ? &png : nullptr, nullptr);
        fclose(file);
        Logger::error("[EglHeadless::writePng] libpng could not start");
        return false;
    }
    // The row pointers point into the caller's buffer without copying it, at a stride of width*4
    // bytes.
    std::vector<png_bytep> rows((size_t)height);
    for (int r = 0; r < height; ++r) rows[(size_t)r] = const_cast<png_bytep>(&rgba[(size_t)r * width * 4]);
    // libpng jumps back here on an error. png, info and file are all set before this point, so
    // this branch can release them.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(file);
        Logger::error("[EglHeadless::writePng] libpng failed writing %s", path.c_str());
        return false;
    }
    png_init_io(png, file);
    // Eight bits per channel in RGBA, with no interlacing.
    png_set_IHDR(png, info, (png_uint_32)width, (png_uint_32)height, 8, PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    // The last bytes reach the file at the close: a full disk shows there.
    if (fclose(file) != 0) {
        Logger::error("[EglHeadless::writePng] writing %s failed: %s", path.c_str(), std::strerror(errno));
        return false;
    }
    return true;
}
