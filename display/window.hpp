// A desktop window (SDL2) that shows the 640 x 350 graphics screen, each
// pixel a square of a whole number of the desktop's pixels, and hands over
// the keys typed into it.
#pragma once

#include <memory>
#include <string>

#include "display/screen.hpp"

struct SDL_Window;
struct SDL_Surface;

namespace tarnu {

struct WindowEvent {
    enum class Kind {
        none,
        text,       // characters typed (UTF-8 in `text`); the key's own press came before as `key`
        key,        // a key pressed (any but a modifier alone); `key` says which
        close,      // the window was closed
        redraw,     // the window's content must be drawn again
    };
    enum class Key { other, enter, backspace, left, escape, end_of_input, interrupt };
    Kind kind = Kind::none;
    Key key = Key::other;
    std::string text;
};

class Window {
public:
    // Opens the window, scaled to fit the desktop; nullptr with `why` set
    // when no window can be opened (no display server, no video driver).
    static std::unique_ptr<Window> open(const std::string& title, std::string& why);
    ~Window();
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    // Pixels of the desktop per pixel of the screen.
    int scale() const { return scale_; }
    // Draws the framebuffer into the window.
    void show(const Framebuffer& frame);
    // The next event, without waiting (false: none), or waiting at most
    // `ms` milliseconds for one.
    bool poll(WindowEvent& e);
    bool wait(WindowEvent& e, int ms);
    // Drops the characters typed that are not yet taken (the key that ends
    // a look back must not also be typed into the reply).
    void drop_typed_text();
    // The window's X11 id, 0 when it is not an X11 window (tests grab it).
    unsigned long x11_id() const;

private:
    Window(SDL_Window* w, int scale) : window_(w), scale_(scale) {}
    bool translate(const void* sdl_event, WindowEvent& e);

    SDL_Window* window_;
    int scale_;
    SDL_Surface* surface_ = nullptr;  // the window's surface the colours were mapped for
    uint32_t mapped_[16] = {};
    SDL_Surface* shadow_ = nullptr;   // 32-bit copy for windows of another depth
};

}  // namespace tarnu
