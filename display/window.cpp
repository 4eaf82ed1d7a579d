#include "display/window.hpp"

#include <SDL.h>
#include <SDL_syswm.h>

#include <algorithm>
#include <cstring>

#include "display/palette.hpp"

namespace tarnu {

namespace {

// The largest whole factor at which the window fits the desktop's usable
// area, with room left for the window's title bar and frame.
int fitting_scale() {
    constexpr int DECORATION = 64;
    SDL_Rect r{};
    if (SDL_GetDisplayUsableBounds(0, &r) != 0 && SDL_GetDisplayBounds(0, &r) != 0) return 1;
    return std::max(1, std::min(r.w / Framebuffer::W, (r.h - DECORATION) / Framebuffer::H));
}

bool modifier_alone(SDL_Keycode k) {
    switch (k) {
        case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL: case SDLK_LALT:
        case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI: case SDLK_MODE: case SDLK_CAPSLOCK:
        case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
            return true;
        default:
            return false;
    }
}

// Writes the framebuffer into 32-bit pixels, each pixel a scale x scale
// square: one scaled row is made and copied to the rows below it.
void paint(const Framebuffer& frame, int scale, const uint32_t* colours, SDL_Surface* into) {
    const int w = std::min(into->w, Framebuffer::W * scale);
    const int h = std::min(into->h, Framebuffer::H * scale);
    auto* base = static_cast<uint8_t*>(into->pixels);
    for (int y = 0; y < h; y += scale) {
        auto* row = reinterpret_cast<uint32_t*>(base + static_cast<size_t>(y) * static_cast<size_t>(into->pitch));
        const uint8_t* src = frame.pixels().data() + static_cast<size_t>(y / scale) * Framebuffer::W;
        int x = 0;
        for (int i = 0; x + scale <= w; ++i) {
            const uint32_t c = colours[src[i] & 15];
            for (int k = 0; k < scale; ++k) row[x++] = c;
        }
        for (; x < w; ++x) row[x] = colours[src[x / scale] & 15];
        for (int k = 1; k < scale && y + k < h; ++k)
            std::memcpy(base + static_cast<size_t>(y + k) * static_cast<size_t>(into->pitch), row,
                        static_cast<size_t>(w) * 4);
    }
}

}  // namespace

std::unique_ptr<Window> Window::open(const std::string& title, std::string& why) {
    // The program ends on Ctrl-C and other signals in its own way (the
    // terminal restored, temporary files removed): SDL must not catch them.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) != 0) {
        why = SDL_GetError();
        return nullptr;
    }
    // On X11 the window's own framebuffer (shared memory) is drawn into
    // directly. Otherwise SDL would draw it through a renderer, which on X11
    // makes a new window for OpenGL and costs a software renderer's time
    // where there is no GPU; other drivers (Wayland) need the renderer.
    if (SDL_strcmp(SDL_GetCurrentVideoDriver(), "x11") == 0) SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    const int scale = fitting_scale();
    SDL_Window* w = SDL_CreateWindow(title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                     Framebuffer::W * scale, Framebuffer::H * scale, SDL_WINDOW_SHOWN);
    if (w == nullptr) {
        why = SDL_GetError();
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
        return nullptr;
    }
    SDL_RaiseWindow(w);
    SDL_StartTextInput();
    std::unique_ptr<Window> window(new Window(w, scale));
    // Black, as the screen is before anything is drawn: this also makes the
    // window's framebuffer now rather than with the first frame.
    window->show(Framebuffer{});
    return window;
}

Window::~Window() {
    if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
    SDL_DestroyWindow(window_);
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void Window::show(const Framebuffer& frame) {
    SDL_Surface* s = SDL_GetWindowSurface(window_);
    if (s == nullptr) return;
    if (s != surface_) {
        surface_ = s;
        for (size_t i = 0; i < PALETTE.size(); ++i) mapped_[i] = SDL_MapRGB(s->format, PALETTE[i].r, PALETTE[i].g, PALETTE[i].b);
        if (shadow_ != nullptr) SDL_FreeSurface(shadow_);
        shadow_ = nullptr;
        if (s->format->BytesPerPixel != 4) {
            shadow_ = SDL_CreateRGBSurfaceWithFormat(0, s->w, s->h, 32, SDL_PIXELFORMAT_RGB888);
            if (shadow_ == nullptr) return;
            for (size_t i = 0; i < PALETTE.size(); ++i)
                mapped_[i] = SDL_MapRGB(shadow_->format, PALETTE[i].r, PALETTE[i].g, PALETTE[i].b);
        }
    }
    SDL_Surface* target = shadow_ != nullptr ? shadow_ : s;
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return;
    paint(frame, scale_, mapped_, target);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    if (shadow_ != nullptr) SDL_BlitSurface(shadow_, nullptr, s, nullptr);
    SDL_UpdateWindowSurface(window_);
    SDL_PumpEvents();  // also sends what the display server is still owed
}

bool Window::translate(const void* sdl_event, WindowEvent& e) {
    const SDL_Event& ev = *static_cast<const SDL_Event*>(sdl_event);
    e = WindowEvent{};
    switch (ev.type) {
        case SDL_QUIT:
            e.kind = WindowEvent::Kind::close;
            return true;
        case SDL_WINDOWEVENT:
            if (ev.window.event == SDL_WINDOWEVENT_CLOSE) {
                e.kind = WindowEvent::Kind::close;
                return true;
            }
            if (ev.window.event == SDL_WINDOWEVENT_EXPOSED || ev.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                ev.window.event == SDL_WINDOWEVENT_RESTORED) {
                surface_ = nullptr;  // the surface may be a new one
                e.kind = WindowEvent::Kind::redraw;
                return true;
            }
            return false;
        case SDL_TEXTINPUT:
            e.kind = WindowEvent::Kind::text;
            e.text = ev.text.text;
            return true;
        case SDL_KEYDOWN: {
            const SDL_Keycode k = ev.key.keysym.sym;
            if (modifier_alone(k)) return false;
            const bool ctrl = (ev.key.keysym.mod & KMOD_CTRL) != 0;
            e.kind = WindowEvent::Kind::key;
            using Key = WindowEvent::Key;
            if (k == SDLK_RETURN || k == SDLK_KP_ENTER) e.key = Key::enter;
            else if (k == SDLK_BACKSPACE) e.key = Key::backspace;
            else if (k == SDLK_LEFT) e.key = Key::left;
            else if (k == SDLK_ESCAPE) e.key = Key::escape;
            else if (ctrl && k == SDLK_d) e.key = Key::end_of_input;
            else if (ctrl && k == SDLK_c) e.key = Key::interrupt;
            return true;
        }
        default:
            return false;
    }
}

bool Window::poll(WindowEvent& e) {
    SDL_Event ev;
    while (SDL_PollEvent(&ev) != 0)
        if (translate(&ev, e)) return true;
    return false;
}

bool Window::wait(WindowEvent& e, int ms) {
    const Uint32 end = SDL_GetTicks() + static_cast<Uint32>(std::max(0, ms));
    for (;;) {
        const int left = static_cast<int>(end - SDL_GetTicks());
        SDL_Event ev;
        if (SDL_WaitEventTimeout(&ev, std::max(0, left)) == 0) return false;
        if (translate(&ev, e)) return true;
        if (static_cast<int>(end - SDL_GetTicks()) <= 0) return poll(e);
    }
}

void Window::drop_typed_text() {
    SDL_PumpEvents();
    SDL_FlushEvent(SDL_TEXTINPUT);
}

unsigned long Window::x11_id() const {
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) == SDL_TRUE && info.subsystem == SDL_SYSWM_X11)
        return static_cast<unsigned long>(info.info.x11.window);
#endif
    return 0;
}

}  // namespace tarnu
