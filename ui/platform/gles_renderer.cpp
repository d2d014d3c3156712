// OpenGL ES 3 through EGL, with the toolkit's OpenGL backend built for GLES.
#include <GLES3/gl3.h>
#include <SDL.h>
#include <imgui_impl_opengl3.h>
#include <imgui_impl_sdl.h>

#include <cstdint>
#include <cstring>

#include "ui/platform/renderer.h"

namespace vesk::ui::platform {

namespace {

// The toolkit's OpenGL backend takes a texture's name as its picture address.
ImTextureID texture_id(GLuint texture) {
    // A name of 0 becomes a null address, which is how upload() tells a picture that has no
    // texture yet.
    return reinterpret_cast<ImTextureID>(  // NOLINT(performance-no-int-to-ptr): the backend's own convention
        static_cast<std::intptr_t>(texture));
}

// Owns the GL context and each texture it makes, but only borrows the window. The size measured in
// render() is what read_back() works from, so a screenshot needs a rendered frame first.
class GlesRenderer final : public Renderer {
  public:
    GlesRenderer(SDL_Window* window, SDL_GLContext gl) : window_(window), gl_(gl) {}
    // The context goes last: the backend's shutdown and glDeleteTextures both need it current. The
    // font texture is in textures_ too, so it needs no line of its own.
    ~GlesRenderer() override {
        ImGui_ImplOpenGL3_Shutdown();
        ImGui_ImplSDL2_Shutdown();
        for (GLuint texture : textures_) glDeleteTextures(1, &texture);
        SDL_GL_DeleteContext(gl_);
    }
    GlesRenderer(const GlesRenderer&) = delete;
    GlesRenderer& operator=(const GlesRenderer&) = delete;

    RendererKind kind() const override { return RendererKind::Gles; }

    void new_frame() override {
        // This has to precede the backend's NewFrame, which would otherwise find no device objects
        // and build them itself, full font conversion included. A non-zero font_texture_ marks it
        // as done.
        if (font_texture_ == 0) make_device_objects();
        ImGui_ImplOpenGL3_NewFrame();
    }

    void upload(ImageRegistry& images) override {
        for (auto& entry : images.entries()) {
            // Skips pictures already uploaded and those without pixels. ImageRegistry::add() nulls
            // the texture of a replaced picture, so its new pixels go up on the next call.
            if (entry.texture != nullptr || entry.image.width <= 0 || entry.image.height <= 0) continue;
            const GLuint texture = make_texture(GL_RGBA, GL_RGBA, entry.image.width, entry.image.height,
                                                entry.image.rgba.data());
            entry.texture = texture_id(texture);
        }
    }

    void render(ImDrawData* draw_data, ImVec4 clear, bool) override {
        // The drawable is measured in pixels and can be larger than the window's size in points on
        // a high-density display. Asking every frame also follows a resize.
        SDL_GL_GetDrawableSize(window_, &width_, &height_);
        glViewport(0, 0, width_, height_);
        glClearColor(clear.x, clear.y, clear.z, clear.w);
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(draw_data);
    }

    // Copies the frame out of the back buffer, so it belongs after render() and before present():
    // a swap leaves the back buffer's contents undefined. Gives none until a render has found a
    // drawable with an area.
    std::optional<Screenshot> read_back() override {
        if (width_ <= 0 || height_ <= 0) return std::nullopt;
        Screenshot shot;
        shot.width = width_;
        shot.height = height_;
        const std::size_t row = static_cast<std::size_t>(width_) * 4;
        std::vector<std::uint8_t> bottom_up(row * static_cast<std::size_t>(height_));
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottom_up.data());
        shot.rgba.resize(bottom_up.size());
        // GL returns the bottom row first while a screenshot starts at the top, so rows are
        // mirrored: with a height of 3, row 0 comes from row 2, row 1 from itself and row 2 from
        // row 0.
        for (int y = 0; y < height_; ++y) {
            std::memcpy(shot.rgba.data() + row * static_cast<std::size_t>(y),
                        bottom_up.data() + row * static_cast<std::size_t>(height_ - 1 - y), row);
        }
        return shot;
    }

    void present() override { SDL_GL_SwapWindow(window_); }

    void draw_image(ImDrawList& list, ImTextureID texture, ImVec2 min, ImVec2 max, ImU32 tint) override {
        list.AddImage(texture, min, max, ImVec2(0, 0), ImVec2(1, 1), tint);
    }

  private:
    // The backend makes its device objects on the first frame, and with them a font texture of four channels
    // converted from the atlas's one: some 20 MB to convert and upload at every start. It is handed a
    // one-pixel stand-in instead, and the atlas goes up as one channel that samples as (1, 1, 1, a), which
    // is what the four channels held.
    void make_device_objects() {
        ImFontAtlas& atlas = *ImGui::GetIO().Fonts;
        unsigned char* alpha = nullptr;
        int width = 0;
        int height = 0;
        // Builds the atlas if needed and yields its one-channel pixels, which the atlas still
        // owns. The real size must be saved here, before the fields are overwritten below.
        atlas.GetTexDataAsAlpha8(&alpha, &width, &height);
        static unsigned int stand_in = 0xFFFFFFFFu;
        // With this pointer set the atlas skips its own conversion and hands the backend this
        // pixel at the 1 by 1 size.
        atlas.TexPixelsRGBA32 = &stand_in;
        atlas.TexWidth = 1;
        atlas.TexHeight = 1;
        ImGui_ImplOpenGL3_CreateDeviceObjects();
        atlas.TexPixelsRGBA32 = nullptr;  // never the atlas's to free
        atlas.TexWidth = width;
        atlas.TexHeight = height;
        // Drops only the one-pixel texture; the shaders and buffers just made remain. It comes
        // before SetTexID below because it also resets the atlas's texture.
        ImGui_ImplOpenGL3_DestroyFontsTexture();

        font_texture_ = make_texture(GL_R8, GL_RED, width, height, alpha);
        glBindTexture(GL_TEXTURE_2D, font_texture_);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_R, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_G, GL_ONE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_B, GL_ONE);
        // Coverage stored in red is read as alpha: a byte of 128 samples as about (1, 1, 1, 0.5),
        // which the vertex colour then tints.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_A, GL_RED);
        // Wrapped as the backend's own font texture is, so that text draws exactly as it did.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
        glBindTexture(GL_TEXTURE_2D, 0);
        atlas.SetTexID(texture_id(font_texture_));
    }

    // A texture of `pixels` (linear filtering, edges clamped), kept until the renderer ends.
    GLuint make_texture(GLint internal_format, GLenum format, int width, int height, const void* pixels) {
        GLuint texture = 0;
        glGenTextures(1, &texture);
        glBindTexture(GL_TEXTURE_2D, texture);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        // Rows are packed without padding. Under GL's default alignment of 4, a one-channel atlas
        // 510 wide would be read as 512 bytes a row and come out skewed.
        glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
        glTexImage2D(GL_TEXTURE_2D, 0, internal_format, width, height, 0, format, GL_UNSIGNED_BYTE, pixels);
        textures_.push_back(texture);
        return texture;
    }

    SDL_Window* window_;
    SDL_GLContext gl_;
    std::vector<GLuint> textures_;
    GLuint font_texture_ = 0;
    int width_ = 0;
    int height_ = 0;
};

}  // namespace

// Call before the window is created: SDL picks the window's pixel format from these attributes,
// and the hint makes X11 load EGL in place of GLX.
void prepare_gles() {
    SDL_SetHint(SDL_HINT_VIDEO_X11_FORCE_EGL, "1");
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_ES);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 0);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
}

// Builds the renderer in stages, and each failure undoes the stages before it in reverse order.
// The window stays the caller's on success and failure alike.
std::expected<std::unique_ptr<Renderer>, std::string> make_gles(SDL_Window* window,
                                                                const std::function<void()>& toolkit_ready) {
    SDL_GLContext gl = SDL_GL_CreateContext(window);
    if (gl == nullptr) return std::unexpected(std::string("OpenGL ES: ") + SDL_GetError());
    if (SDL_GL_MakeCurrent(window, gl) != 0) {
        // The message is copied before the context is deleted, since that call may change SDL's
        // error.
        std::string error = std::string("OpenGL ES: ") + SDL_GetError();
        SDL_GL_DeleteContext(gl);
        return std::unexpected(error);
    }
    // Waits for vertical sync on each swap. The result isn't checked, so a driver that refuses
    // still gets a renderer.
    SDL_GL_SetSwapInterval(1);
    // Runs with the context current and ahead of both backends, which need the toolkit's own
    // context to exist.
    toolkit_ready();
    if (!ImGui_ImplSDL2_InitForOpenGL(window, gl)) {
        SDL_GL_DeleteContext(gl);
        return std::unexpected(std::string("OpenGL ES: the toolkit's window backend failed"));
    }
    // The version line heads the backend's shaders and matches the ES 3.0 context requested in
    // prepare_gles().
    if (!ImGui_ImplOpenGL3_Init("#version 300 es")) {
        ImGui_ImplSDL2_Shutdown();
        SDL_GL_DeleteContext(gl);
        return std::unexpected(std::string("OpenGL ES: the toolkit's renderer failed"));
    }
    return std::make_unique<GlesRenderer>(window, gl);
}

}  // namespace vesk::ui::platform
