// What the window does with its X11 connection itself, where SDL's window is on X11: waiting for
// the connection to have something to read (SDL's own wait looks at the connection several times
// each time it is called), and a shared-memory image of the window's size that is sent to the
// window without waiting for the X server (SDL's window surface waits for the server at every
// update).
#pragma once

#include "machine/pixel_layout.h"

#include <SDL.h>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace kavo {

class X11Connection {
 public:
  X11Connection();
  ~X11Connection();
  X11Connection(const X11Connection&) = delete;
  X11Connection& operator=(const X11Connection&) = delete;

  // False when the window is not on X11.
  bool Open(SDL_Window* window);
  bool open() const { return impl_ != nullptr; }
  // Before the window or SDL's video goes.
  void Close();

  // Events already read from the connection, by Xlib or SDL, wait to be taken.
  bool Queued() const;
  // Sleeps until the connection has something to read (true), a
  // signal arrives (true) or timeout_ns passed (false).
  bool Wait(uint64_t timeout_ns);

  // The shared-memory image, made anew when the size changes; false when the server cannot share
  // memory with us or the window's pixels are not 32-bit with 8-bit components.
  bool EnsureImage(int width, int height);
  // An image of that size is there.
  bool HasImage(int width, int height) const;
  // The image's pixels, pitch_bytes from one row to the next, in layout.
  uint8_t* pixels();
  size_t pitch_bytes() const;
  PixelLayout layout() const;
  // The rectangles of the image into the window at the same place. Nothing waits for the server
  // to have read them (no round trip, no completion event that would wake the window once more
  // each frame): it reads the image when it handles the request, long before the next frame is
  // drawn; and were it slower, every row drawn since is sent again by the next put, so the window
  // still ends up showing the image.
  void Put(std::span<const SDL_Rect> rects);

 private:
  struct Impl;
  void DropImage();
  std::unique_ptr<Impl> impl_;
};

}  // namespace kavo
