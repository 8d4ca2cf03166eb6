#include "platform/pal/Compositor.h"

#include "platform/pal/Clock.h"
#include "platform/pal/GLContext.h"
#include "platform/pal/Image.h"
#include "platform/pal/PalLog.h"
#include "platform/pal/Window.h"

#include <EGL/egl.h>
#include <GLES3/gl3.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace pal
{
namespace compositor_detail
{
struct ContextObjects
{
    uint64_t serial = 0;
    GLuint readFB = 0;
    GLuint drawFB = 0;
    GLuint drawAttached = 0; // picture renderbuffer attached to drawFB
    GLuint vao = 0;          // API 3 only
};

struct CachedTexture
{
    std::weak_ptr<Image> image;
    const Image* key;
    GLuint texture;
};

struct Quad
{
    float vertices[16]; // x, y, u, v for top-left, bottom-left, top-right, bottom-right
};

const char* const kVertexShader = "attribute vec2 aPos;\n"
                                  "attribute vec2 aUV;\n"
                                  "varying vec2 vUV;\n"
                                  "void main() { gl_Position = vec4(aPos, 0.0, 1.0); vUV = aUV; }\n";
const char* const kFragmentShader = "precision mediump float;\n"
                                    "varying vec2 vUV;\n"
                                    "uniform sampler2D uTex;\n"
                                    "uniform vec4 uColor;\n"
                                    "void main() { gl_FragColor = texture2D(uTex, vUV) * uColor; }\n";

GLuint CompileShader(GLenum kind, const char* source)
{
    GLuint shader = glCreateShader(kind);
    glShaderSource(shader, 1, &source, nullptr);
    glCompileShader(shader);
    GLint ok = 0;
    glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
    if (!ok)
    {
        char info[512] = {};
        glGetShaderInfoLog(shader, sizeof(info), nullptr, info);
        Log(LogLevel::kError, "Compositor shader failed: %s", info);
        glDeleteShader(shader);
        return 0;
    }
    return shader;
}

// Saved bindings of the presenting context, restored when the present is done. API 2 has one
// framebuffer binding (the draw and read targets and their binding queries are API 3's).
struct SavedBindings
{
    GLint drawFB = 0, readFB = 0, renderbuffer = 0;
    GLboolean scissor = GL_FALSE;
    GLfloat clearColor[4] = {};
    bool api3 = false;
    void Save(bool isApi3)
    {
        api3 = isApi3;
        if (api3)
        {
            glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &drawFB);
            glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &readFB);
        }
        else
        {
            glGetIntegerv(GL_FRAMEBUFFER_BINDING, &drawFB);
        }
        glGetIntegerv(GL_RENDERBUFFER_BINDING, &renderbuffer);
        scissor = glIsEnabled(GL_SCISSOR_TEST);
        glGetFloatv(GL_COLOR_CLEAR_VALUE, clearColor);
    }
    void Restore()
    {
        if (api3)
        {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(drawFB));
            glBindFramebuffer(GL_READ_FRAMEBUFFER, static_cast<GLuint>(readFB));
        }
        else
        {
            glBindFramebuffer(GL_FRAMEBUFFER, static_cast<GLuint>(drawFB));
        }
        glBindRenderbuffer(GL_RENDERBUFFER, static_cast<GLuint>(renderbuffer));
        if (scissor)
            glEnable(GL_SCISSOR_TEST);
        glClearColor(clearColor[0], clearColor[1], clearColor[2], clearColor[3]);
    }
};

// A vertex attribute array the overlays' quads use. Without a vertex array object of its own
// (API 2) the present sets them in the context's one array state, which the engine's device
// keeps a cache of: left pointing at the compositor's buffer, the engine's next draws that
// find their buffer already set would read the overlay quad instead of their mesh.
struct SavedAttribute
{
    GLint enabled = 0, size = 4, type = GL_FLOAT, normalized = 0, stride = 0, buffer = 0;
    void* pointer = nullptr;
    void Save(GLuint index)
    {
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_ENABLED, &enabled);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_SIZE, &size);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_TYPE, &type);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_NORMALIZED, &normalized);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_STRIDE, &stride);
        glGetVertexAttribiv(index, GL_VERTEX_ATTRIB_ARRAY_BUFFER_BINDING, &buffer);
        glGetVertexAttribPointerv(index, GL_VERTEX_ATTRIB_ARRAY_POINTER, &pointer);
    }
    void Restore(GLuint index) const
    {
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(buffer));
        glVertexAttribPointer(index, size, static_cast<GLenum>(type), normalized ? GL_TRUE : GL_FALSE, stride, pointer);
        if (enabled)
            glEnableVertexAttribArray(index);
        else
            glDisableVertexAttribArray(index);
    }
};

struct SavedDrawState
{
    SavedAttribute attributes[2]; // API 2 only: the quads' position and texture coordinates
    GLint program = 0, vao = 0, arrayBuffer = 0, activeTexture = 0, texture = 0;
    GLint viewport[4] = {};
    GLint blendSrcRGB = 0, blendDstRGB = 0, blendSrcA = 0, blendDstA = 0, eqRGB = 0, eqA = 0;
    GLboolean blend = GL_FALSE, depth = GL_FALSE, cull = GL_FALSE, stencil = GL_FALSE;
    GLboolean colorMask[4] = {};
    GLint unpackAlignment = 4, unpackRowLength = 0;
    bool api3 = false;
    void Save(bool isApi3)
    {
        api3 = isApi3;
        glGetIntegerv(GL_CURRENT_PROGRAM, &program);
        if (api3)
            glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &vao);
        else
            for (GLuint i = 0; i < 2; ++i)
                attributes[i].Save(i);
        glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &arrayBuffer);
        glGetIntegerv(GL_ACTIVE_TEXTURE, &activeTexture);
        glActiveTexture(GL_TEXTURE0);
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &texture);
        glGetIntegerv(GL_VIEWPORT, viewport);
        glGetIntegerv(GL_BLEND_SRC_RGB, &blendSrcRGB);
        glGetIntegerv(GL_BLEND_DST_RGB, &blendDstRGB);
        glGetIntegerv(GL_BLEND_SRC_ALPHA, &blendSrcA);
        glGetIntegerv(GL_BLEND_DST_ALPHA, &blendDstA);
        glGetIntegerv(GL_BLEND_EQUATION_RGB, &eqRGB);
        glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &eqA);
        blend = glIsEnabled(GL_BLEND);
        depth = glIsEnabled(GL_DEPTH_TEST);
        cull = glIsEnabled(GL_CULL_FACE);
        stencil = glIsEnabled(GL_STENCIL_TEST);
        glGetBooleanv(GL_COLOR_WRITEMASK, colorMask);
        glGetIntegerv(GL_UNPACK_ALIGNMENT, &unpackAlignment);
        if (api3)
            glGetIntegerv(GL_UNPACK_ROW_LENGTH, &unpackRowLength);
    }
    static void Toggle(GLenum cap, GLboolean on)
    {
        if (on)
            glEnable(cap);
        else
            glDisable(cap);
    }
    void Restore()
    {
        glUseProgram(static_cast<GLuint>(program));
        if (api3)
            glBindVertexArray(static_cast<GLuint>(vao));
        else
            for (GLuint i = 0; i < 2; ++i)
                attributes[i].Restore(i);
        glBindBuffer(GL_ARRAY_BUFFER, static_cast<GLuint>(arrayBuffer));
        glBindTexture(GL_TEXTURE_2D, static_cast<GLuint>(texture));
        glActiveTexture(static_cast<GLenum>(activeTexture));
        glViewport(viewport[0], viewport[1], viewport[2], viewport[3]);
        glBlendFuncSeparate(blendSrcRGB, blendDstRGB, blendSrcA, blendDstA);
        glBlendEquationSeparate(eqRGB, eqA);
        Toggle(GL_BLEND, blend);
        Toggle(GL_DEPTH_TEST, depth);
        Toggle(GL_CULL_FACE, cull);
        Toggle(GL_STENCIL_TEST, stencil);
        glColorMask(colorMask[0], colorMask[1], colorMask[2], colorMask[3]);
        glPixelStorei(GL_UNPACK_ALIGNMENT, unpackAlignment);
        if (api3)
            glPixelStorei(GL_UNPACK_ROW_LENGTH, unpackRowLength);
    }
};

void CollectOverlays(const View& view, std::vector<OverlayScene>* out)
{
    if (view.Hidden())
        return;
    if (view.Kind() != ViewKind::kPlain)
    {
        OverlayScene overlay;
        overlay.kind = view.Kind();
        overlay.bounds = view.Bounds();
        overlay.placement = ViewPlacement::Of(view);
        if (view.Kind() == ViewKind::kActivityIndicator)
        {
            const auto& indicator = static_cast<const ActivityIndicatorView&>(view);
            overlay.style = indicator.Style();
            overlay.animating = indicator.IsAnimating();
            overlay.hidesWhenStopped = indicator.HidesWhenStopped();
        }
        else
        {
            overlay.image = static_cast<const ImageView&>(view).GetImage();
        }
        out->push_back(std::move(overlay));
    }
    for (const View* child : view.Subviews())
        CollectOverlays(*child, out);
}
} // namespace compositor_detail

Point ViewPlacement::Link::ToSuperview(const Point& p) const
{
    Point centred{p.x - (bounds.origin.x + bounds.size.width / 2.0), p.y - (bounds.origin.y + bounds.size.height / 2.0)};
    Point moved = ApplyTransform(centred, transform);
    return Point{moved.x + center.x, moved.y + center.y};
}

ViewPlacement ViewPlacement::Of(const View& view)
{
    ViewPlacement placement;
    const View* v = &view;
    for (; v->Superview(); v = v->Superview())
        placement.links.push_back(Link{v->Bounds(), v->Center(), v->Transform()});
    placement.inWindow = const_cast<View*>(v)->AsWindow() != nullptr;
    placement.windowOrigin = v->Bounds().origin;
    return placement;
}

bool ViewPlacement::ToWindow(const Point& inBounds, Point* out) const
{
    if (!inWindow)
        return false;
    Point p = inBounds;
    for (const Link& link : links)
        p = link.ToSuperview(p);
    *out = Point{p.x - windowOrigin.x, p.y - windowOrigin.y};
    return true;
}

struct Compositor::State
{
    GLShareGroup* group = nullptr;
    // The window's picture: a renderbuffer that API 3 blits from, or on API 2, which has no
    // blit, a texture its quads draw from.
    GLuint picture = 0;
    bool pictureIsTexture = false;
    GLuint layerCopy = 0; // API 2: the layer's picture copied to a texture to draw from
    int copyWidth = 0, copyHeight = 0;
    int width = 0;
    int height = 0;
    bool hasPicture = false;
    GLuint program = 0;
    GLint colorUniform = -1;
    GLint textureUniform = -1;
    GLuint vbo = 0;
    GLuint white = 0;
    std::vector<compositor_detail::ContextObjects> contexts;
    std::vector<compositor_detail::CachedTexture> textures;
    EGLSurface surface = EGL_NO_SURFACE;
    unsigned long surfaceWindow = 0;
    // Window-point to normalised-device transform of the present being drawn.
    double scaleX = 1.0, scaleY = 1.0;

    compositor_detail::ContextObjects& ObjectsFor(GLContext& context)
    {
        for (auto& objects : contexts)
            if (objects.serial == context.Serial())
                return objects;
        compositor_detail::ContextObjects objects;
        objects.serial = context.Serial();
        glGenFramebuffers(1, &objects.readFB);
        glGenFramebuffers(1, &objects.drawFB);
        contexts.push_back(objects);
        return contexts.back();
    }

    // Binds the context's framebuffer of the picture for drawing (API 2: for drawing and reading).
    void AttachPicture(compositor_detail::ContextObjects& objects)
    {
        GLenum target = pictureIsTexture ? GL_FRAMEBUFFER : GL_DRAW_FRAMEBUFFER;
        glBindFramebuffer(target, objects.drawFB);
        if (objects.drawAttached == picture)
            return;
        if (pictureIsTexture)
            glFramebufferTexture2D(target, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, picture, 0);
        else
            glFramebufferRenderbuffer(target, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, picture);
        objects.drawAttached = picture;
    }

    void DeletePicture()
    {
        if (!picture)
            return;
        if (pictureIsTexture)
            glDeleteTextures(1, &picture);
        else
            glDeleteRenderbuffers(1, &picture);
        picture = 0;
    }

    // The picture made (again) for this size and API: a renderbuffer for API 3's blit, a texture
    // for API 2's quads; a new storage is attached again in every context.
    void SizePicture(bool api3, int w, int h)
    {
        if (picture && width == w && height == h && pictureIsTexture != api3)
            return;
        if (picture && pictureIsTexture == api3)
            DeletePicture();
        pictureIsTexture = !api3;
        if (api3)
        {
            if (!picture)
                glGenRenderbuffers(1, &picture);
            glBindRenderbuffer(GL_RENDERBUFFER, picture);
            glRenderbufferStorage(GL_RENDERBUFFER, GL_RGBA8, w, h);
        }
        else
        {
            if (!picture)
                glGenTextures(1, &picture);
            DefineTexture(picture, w, h);
        }
        width = w;
        height = h;
        for (auto& other : contexts)
            other.drawAttached = 0; // storage changed: attach again everywhere
    }

    // The layer's pixels made the source and the picture the target: API 3 reads the layer's
    // renderbuffer to blit; API 2, with no blit, copies them (lw x lh) to a texture drawn as a quad.
    void SourceLayer(bool api3, compositor_detail::ContextObjects& objects, GLESLayer& layer, int lw, int lh)
    {
        if (api3)
        {
            AttachPicture(objects);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.readFB);
            glFramebufferRenderbuffer(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER,
                                      layer.StorageRenderbuffer());
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, objects.drawFB);
            return;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, objects.readFB);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, layer.StorageRenderbuffer());
        if (!layerCopy)
            glGenTextures(1, &layerCopy);
        if (copyWidth != lw || copyHeight != lh)
        {
            DefineTexture(layerCopy, lw, lh);
            copyWidth = lw;
            copyHeight = lh;
        }
        glBindTexture(GL_TEXTURE_2D, layerCopy);
        glCopyTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, 0, 0, lw, lh);
        AttachPicture(objects);
    }

    // Where the layer's view sits in the window, in picture pixels (y up, as GL counts): the
    // whole picture without an owner or when no corner of it reaches the window.
    void LayerRect(const ComposeScene& scene, int& x0, int& y0, int& x1, int& y1) const
    {
        x0 = 0;
        y0 = 0;
        x1 = width;
        y1 = height;
        if (!scene.hasOwner)
            return;
        Rect ob = scene.ownerBounds;
        double minX = INFINITY, minY = INFINITY, maxX = -INFINITY, maxY = -INFINITY;
        const Point corners[4] = {ob.origin, Point{ob.origin.x + ob.size.width, ob.origin.y},
                                  Point{ob.origin.x, ob.origin.y + ob.size.height},
                                  Point{ob.origin.x + ob.size.width, ob.origin.y + ob.size.height}};
        for (const Point& c : corners)
        {
            Point p;
            if (!scene.owner.ToWindow(c, &p))
                continue;
            minX = std::min(minX, p.x);
            minY = std::min(minY, p.y);
            maxX = std::max(maxX, p.x);
            maxY = std::max(maxY, p.y);
        }
        if (minX <= maxX && minY <= maxY)
        {
            x0 = static_cast<int>(std::lround(minX * scaleX));
            x1 = static_cast<int>(std::lround(maxX * scaleX));
            y0 = height - static_cast<int>(std::lround(maxY * scaleY));
            y1 = height - static_cast<int>(std::lround(minY * scaleY));
        }
    }

    // A texture of the given size for a framebuffer's pixels; the caller has saved the binding.
    static void DefineTexture(GLuint texture, int w, int h)
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    }

    bool EnsureProgram()
    {
        if (program)
            return true;
        GLuint vs = compositor_detail::CompileShader(GL_VERTEX_SHADER, compositor_detail::kVertexShader);
        GLuint fs = compositor_detail::CompileShader(GL_FRAGMENT_SHADER, compositor_detail::kFragmentShader);
        if (!vs || !fs)
            return false;
        GLuint p = glCreateProgram();
        glAttachShader(p, vs);
        glAttachShader(p, fs);
        glBindAttribLocation(p, 0, "aPos");
        glBindAttribLocation(p, 1, "aUV");
        glLinkProgram(p);
        glDeleteShader(vs);
        glDeleteShader(fs);
        GLint ok = 0;
        glGetProgramiv(p, GL_LINK_STATUS, &ok);
        if (!ok)
        {
            Log(LogLevel::kError, "Compositor program failed to link");
            glDeleteProgram(p);
            return false;
        }
        program = p;
        colorUniform = glGetUniformLocation(p, "uColor");
        textureUniform = glGetUniformLocation(p, "uTex");
        glGenBuffers(1, &vbo);
        glGenTextures(1, &white);
        glBindTexture(GL_TEXTURE_2D, white);
        const uint8_t pixel[4] = {255, 255, 255, 255};
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, 1, 1, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixel);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        return true;
    }

    GLuint TextureFor(const std::shared_ptr<Image>& image)
    {
        for (auto& cached : textures)
            if (cached.key == image.get() && !cached.image.expired())
                return cached.texture;
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, image->PixelWidth(), image->PixelHeight(), 0, GL_RGBA,
                     GL_UNSIGNED_BYTE, image->Pixels().data());
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        textures.push_back({image, image.get(), texture});
        return texture;
    }

    void PurgeTextures()
    {
        for (auto it = textures.begin(); it != textures.end();)
        {
            if (it->image.expired())
            {
                glDeleteTextures(1, &it->texture);
                it = textures.erase(it);
            }
            else
            {
                ++it;
            }
        }
    }

    // A point of a view's bounds in normalised device coordinates of the picture.
    bool ToDevice(const ViewPlacement& placement, double x, double y, float* outX, float* outY) const
    {
        Point p;
        if (!placement.ToWindow(Point{x, y}, &p))
            return false;
        *outX = static_cast<float>(p.x * scaleX / width * 2.0 - 1.0);
        *outY = static_cast<float>(1.0 - p.y * scaleY / height * 2.0);
        return true;
    }

    // Draws the quad with corners given in the view's bounds coordinates.
    void DrawQuad(const ViewPlacement& placement, const Point corners[4], GLuint texture, const float color[4])
    {
        static const float kUV[8] = {0, 0, 0, 1, 1, 0, 1, 1};
        float data[16];
        for (int i = 0; i < 4; ++i)
        {
            if (!ToDevice(placement, corners[i].x, corners[i].y, &data[i * 4], &data[i * 4 + 1]))
                return;
            data[i * 4 + 2] = kUV[i * 2];
            data[i * 4 + 3] = kUV[i * 2 + 1];
        }
        DrawDeviceQuad(data, texture, color);
    }

    void DrawIndicator(const OverlayScene& indicator)
    {
        if (!indicator.animating && indicator.hidesWhenStopped)
            return;
        Rect b = indicator.bounds;
        double cx = b.origin.x + b.size.width / 2.0;
        double cy = b.origin.y + b.size.height / 2.0;
        double radius = std::min(b.size.width, b.size.height) / 2.0;
        if (!(radius > 0.0))
            return;
        float shade = indicator.style == 2 ? 0.5f : 1.0f;
        // Twelve spokes; the bright one turns once a second while animating.
        int phase = indicator.animating ? static_cast<int>(std::fmod(MonotonicSeconds() * 12.0, 12.0)) : 0;
        for (int i = 0; i < 12; ++i)
        {
            double angle = i * (3.14159265358979323846 / 6.0);
            double dx = std::sin(angle), dy = -std::cos(angle);
            double px = -dy, py = dx; // across the spoke
            double inner = radius * 0.45, outer = radius * 0.95, half = radius * 0.08;
            Point corners[4] = {
                Point{cx + dx * outer - px * half, cy + dy * outer - py * half},
                Point{cx + dx * inner - px * half, cy + dy * inner - py * half},
                Point{cx + dx * outer + px * half, cy + dy * outer + py * half},
                Point{cx + dx * inner + px * half, cy + dy * inner + py * half},
            };
            int age = ((phase - i) % 12 + 12) % 12;
            float color[4] = {shade, shade, shade, 1.0f - 0.7f * static_cast<float>(age) / 11.0f};
            DrawQuad(indicator.placement, corners, white, color);
        }
    }

    // The quads' program, vertex arrays and fixed state over a viewport; the caller has saved
    // the draw state and puts it back after EndQuads.
    void BeginQuads(bool api3, compositor_detail::ContextObjects& objects, int viewportWidth, int viewportHeight,
                    bool blend)
    {
        glViewport(0, 0, viewportWidth, viewportHeight);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_CULL_FACE);
        glDisable(GL_STENCIL_TEST);
        if (blend)
        {
            glEnable(GL_BLEND);
            glBlendEquation(GL_FUNC_ADD);
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
        }
        else
        {
            glDisable(GL_BLEND);
        }
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
        if (api3)
            glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        glUseProgram(program);
        glUniform1i(textureUniform, 0);
        if (api3)
        {
            bool fresh = objects.vao == 0;
            if (fresh)
                glGenVertexArrays(1, &objects.vao);
            glBindVertexArray(objects.vao);
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            if (fresh)
            {
                glEnableVertexAttribArray(0);
                glEnableVertexAttribArray(1);
                glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
                glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
            }
        }
        else
        {
            glBindBuffer(GL_ARRAY_BUFFER, vbo);
            glEnableVertexAttribArray(0);
            glEnableVertexAttribArray(1);
            glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
            glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<void*>(8));
        }
    }

    static void EndQuads(bool api3)
    {
        if (!api3)
        {
            glDisableVertexAttribArray(0);
            glDisableVertexAttribArray(1);
        }
    }

    void DrawDeviceQuad(const float data[16], GLuint texture, const float color[4])
    {
        glBindTexture(GL_TEXTURE_2D, texture);
        glUniform4fv(colorUniform, 1, color);
        glBufferData(GL_ARRAY_BUFFER, 16 * sizeof(float), data, GL_STREAM_DRAW);
        glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
    }

    // Draws a framebuffer's copy (its row 0 at the bottom) over a rectangle of the viewport in
    // normalised device coordinates, scaled linearly when its size differs.
    void DrawPictureRect(GLuint texture, float x0, float y0, float x1, float y1, bool scaled)
    {
        const float data[16] = {x0, y1, 0, 1, x0, y0, 0, 0, x1, y1, 1, 1, x1, y0, 1, 0};
        const float opaque[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        glBindTexture(GL_TEXTURE_2D, texture);
        GLint filter = scaled ? GL_LINEAR : GL_NEAREST;
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        DrawDeviceQuad(data, texture, opaque);
    }

    void DrawOverlays(const std::vector<OverlayScene>& overlays, GLContext& context, compositor_detail::ContextObjects& objects)
    {
        bool api3 = context.API() >= 3;
        compositor_detail::SavedDrawState saved;
        saved.Save(api3);
        if (!EnsureProgram())
        {
            saved.Restore();
            return;
        }
        BeginQuads(api3, objects, width, height, true);
        const float opaque[4] = {1.0f, 1.0f, 1.0f, 1.0f};
        for (const OverlayScene& overlay : overlays)
        {
            if (overlay.kind == ViewKind::kActivityIndicator)
            {
                DrawIndicator(overlay);
                continue;
            }
            const std::shared_ptr<Image>& image = overlay.image;
            if (!image)
                continue;
            Rect b = overlay.bounds;
            Point corners[4] = {b.origin, Point{b.origin.x, b.origin.y + b.size.height},
                                Point{b.origin.x + b.size.width, b.origin.y},
                                Point{b.origin.x + b.size.width, b.origin.y + b.size.height}};
            DrawQuad(overlay.placement, corners, TextureFor(image), opaque);
        }
        EndQuads(api3);
        saved.Restore();
    }

    bool ShowOnWindow(GLContext& context, compositor_detail::ContextObjects& objects, unsigned long x11Window)
    {
        EGLDisplay display = static_cast<EGLDisplay>(GetEGLDisplay());
        if (!display)
            return false;
        if (surface != EGL_NO_SURFACE && surfaceWindow != x11Window)
        {
            eglDestroySurface(display, surface);
            surface = EGL_NO_SURFACE;
        }
        bool fresh = false;
        if (surface == EGL_NO_SURFACE)
        {
            surface = eglCreateWindowSurface(display, static_cast<EGLConfig>(GetEGLConfig()),
                                             static_cast<EGLNativeWindowType>(x11Window), nullptr);
            if (surface == EGL_NO_SURFACE)
            {
                Log(LogLevel::kError, "EGL: cannot create the window surface (0x%x)", eglGetError());
                return false;
            }
            surfaceWindow = x11Window;
            fresh = true;
        }
        EGLContext native = static_cast<EGLContext>(context.NativeContext());
        if (!eglMakeCurrent(display, surface, surface, native))
            return false;
        if (fresh)
            eglSwapInterval(display, 0); // the display link paces frames, not the swap
        EGLint surfaceW = width, surfaceH = height;
        eglQuerySurface(display, surface, EGL_WIDTH, &surfaceW);
        eglQuerySurface(display, surface, EGL_HEIGHT, &surfaceH);
        bool scaled = surfaceW != width || surfaceH != height;
        if (pictureIsTexture)
        {
            // The caller saved the draw state around the API 2 present.
            glBindFramebuffer(GL_FRAMEBUFFER, 0);
            BeginQuads(false, objects, surfaceW, surfaceH, false);
            DrawPictureRect(picture, -1.0f, -1.0f, 1.0f, 1.0f, scaled);
            EndQuads(false);
        }
        else
        {
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
            glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.drawFB);
            glBlitFramebuffer(0, 0, width, height, 0, 0, surfaceW, surfaceH, GL_COLOR_BUFFER_BIT,
                              scaled ? GL_LINEAR : GL_NEAREST);
        }
        bool swapped = eglSwapBuffers(display, surface);
        eglMakeCurrent(display, EGL_NO_SURFACE, EGL_NO_SURFACE, native);
        return swapped;
    }

    ~State()
    {
        if (surface != EGL_NO_SURFACE)
            eglDestroySurface(static_cast<EGLDisplay>(GetEGLDisplay()), surface);
        // GL names are deleted only when a context of their group is current; otherwise they go
        // with the group.
        GLContext* current = GLContext::Current();
        if (!current || current->ShareGroup().get() != group)
            return;
        for (auto& cached : textures)
            glDeleteTextures(1, &cached.texture);
        DeletePicture();
        if (layerCopy)
            glDeleteTextures(1, &layerCopy);
        if (program)
            glDeleteProgram(program);
        if (vbo)
            glDeleteBuffers(1, &vbo);
        if (white)
            glDeleteTextures(1, &white);
        for (auto& objects : contexts)
            if (objects.serial == current->Serial())
            {
                glDeleteFramebuffers(1, &objects.readFB);
                glDeleteFramebuffers(1, &objects.drawFB);
                if (objects.vao)
                    glDeleteVertexArrays(1, &objects.vao);
            }
    }
};

Compositor::Compositor() : m_State(new State())
{
}

Compositor::~Compositor() = default;

bool Compositor::HasPicture() const
{
    return m_State->hasPicture;
}

void Compositor::CaptureScene(const Window& window, const GLESLayer& layer, ComposeScene* scene)
{
    scene->windowBounds = window.Bounds();
    const View* owner = layer.Owner();
    scene->hasOwner = owner != nullptr;
    if (owner)
    {
        scene->ownerBounds = owner->Bounds();
        scene->owner = ViewPlacement::Of(*owner);
    }
    scene->overlays.clear();
    compositor_detail::CollectOverlays(window, &scene->overlays);
}

bool Compositor::Compose(const ComposeScene& scene, GLESLayer& layer, GLContext& context, unsigned long x11Window)
{
    State& s = *m_State;
    const int width = scene.width, height = scene.height;
    if (width <= 0 || height <= 0 || layer.StorageRenderbuffer() == 0 || GLContext::Current() != &context)
        return false;
    if (s.group != context.ShareGroup().get())
    {
        // A new family of contexts: the old names belong to a group we can no longer reach.
        EGLSurface keptSurface = s.surface;
        unsigned long keptWindow = s.surfaceWindow;
        s.surface = EGL_NO_SURFACE;
        m_State.reset(new State());
        m_State->surface = keptSurface;
        m_State->surfaceWindow = keptWindow;
        m_State->group = context.ShareGroup().get();
    }
    State& st = *m_State;
    const bool api3 = context.API() >= 3;
    compositor_detail::SavedBindings saved;
    saved.Save(api3);
    // API 2 draws the picture with the quads' program and texture unit 0: all put back after
    // (making the program binds a texture too).
    compositor_detail::SavedDrawState savedDraw;
    if (!api3)
    {
        savedDraw.Save(false);
        if (!st.EnsureProgram())
        {
            savedDraw.Restore();
            saved.Restore();
            return false;
        }
    }
    compositor_detail::ContextObjects& objects = st.ObjectsFor(context);
    st.SizePicture(api3, width, height);
    int lw = layer.StorageWidth(), lh = layer.StorageHeight();
    st.SourceLayer(api3, objects, layer, lw, lh);
    glDisable(GL_SCISSOR_TEST);

    Rect bounds = scene.windowBounds;
    st.scaleX = bounds.size.width > 0.0 ? width / bounds.size.width : 1.0;
    st.scaleY = bounds.size.height > 0.0 ? height / bounds.size.height : 1.0;
    int x0, y0, x1, y1;
    st.LayerRect(scene, x0, y0, x1, y1);
    if (x0 > 0 || y0 > 0 || x1 < width || y1 < height)
    {
        glClearColor(0.0f, 0.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
    }
    bool sameSize = (x1 - x0) == lw && (y1 - y0) == lh;
    if (x1 > x0 && y1 > y0)
    {
        if (api3)
        {
            glBlitFramebuffer(0, 0, lw, lh, x0, y0, x1, y1, GL_COLOR_BUFFER_BIT, sameSize ? GL_NEAREST : GL_LINEAR);
        }
        else
        {
            st.BeginQuads(false, objects, width, height, false);
            st.DrawPictureRect(st.layerCopy, 2.0f * x0 / width - 1.0f, 2.0f * y0 / height - 1.0f,
                               2.0f * x1 / width - 1.0f, 2.0f * y1 / height - 1.0f, !sameSize);
            st.EndQuads(false);
        }
    }

    if (!scene.overlays.empty())
        st.DrawOverlays(scene.overlays, context, objects);
    st.PurgeTextures();

    bool shown = true;
    if (x11Window)
        shown = st.ShowOnWindow(context, objects, x11Window);
    else
        glFinish(); // the picture is complete when present returns, as a swap would make it
    st.hasPicture = true;
    if (!api3)
        savedDraw.Restore();
    saved.Restore();
    return shown;
}

bool Compositor::ReadPicture(std::vector<uint8_t>* rgba, int* width, int* height)
{
    State& s = *m_State;
    GLContext* current = GLContext::Current();
    if (!s.hasPicture || !current || current->ShareGroup().get() != s.group)
        return false;
    compositor_detail::SavedBindings saved;
    saved.Save(!s.pictureIsTexture);
    GLint packAlignment = 4;
    glGetIntegerv(GL_PACK_ALIGNMENT, &packAlignment);
    compositor_detail::ContextObjects& objects = s.ObjectsFor(*current);
    s.AttachPicture(objects);
    if (!s.pictureIsTexture)
    {
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, static_cast<GLuint>(saved.drawFB));
        glBindFramebuffer(GL_READ_FRAMEBUFFER, objects.drawFB);
    }
    glPixelStorei(GL_PACK_ALIGNMENT, 4);
    std::vector<uint8_t> bottomUp(static_cast<size_t>(s.width) * s.height * 4);
    glReadPixels(0, 0, s.width, s.height, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    glPixelStorei(GL_PACK_ALIGNMENT, packAlignment);
    saved.Restore();
    size_t row = static_cast<size_t>(s.width) * 4;
    rgba->resize(bottomUp.size());
    for (int y = 0; y < s.height; ++y)
        std::memcpy(rgba->data() + static_cast<size_t>(y) * row,
                    bottomUp.data() + static_cast<size_t>(s.height - 1 - y) * row, row);
    *width = s.width;
    *height = s.height;
    return true;
}
} // namespace pal
