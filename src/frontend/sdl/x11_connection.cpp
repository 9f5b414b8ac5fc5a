#include "frontend/sdl/x11_connection.h"

#include <SDL_syswm.h>

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <bit>
#include <ctime>
#include <poll.h>
#include <sys/ipc.h>
#include <sys/shm.h>

namespace kavo {
namespace {

// Set by the error handler while a segment is attached: a server elsewhere cannot reach our
// memory, and says so by an error, not a reply.
bool attach_failed = false;
int TrapError(Display*, XErrorEvent*) {
  attach_failed = true;
  return 0;
}

bool MaskShift(unsigned long mask, int& shift) {
  if (mask == 0) return false;
  shift = std::countr_zero(mask);
  return mask == 0xFFul << shift;
}

}  // namespace

struct X11Connection::Impl {
  Display* display = nullptr;
  ::Window window = 0;
  int fd = -1;
  Visual* visual = nullptr;
  int depth = 0;
  bool shm = false;  // the server shares memory with us and the window's pixels suit it
  GC gc = nullptr;
  XImage* image = nullptr;
  XShmSegmentInfo segment{};
  PixelLayout layout;
};

X11Connection::X11Connection() = default;

X11Connection::~X11Connection() { Close(); }

void X11Connection::Close() {
  if (impl_ == nullptr) return;
  DropImage();
  if (impl_->gc != nullptr) XFreeGC(impl_->display, impl_->gc);
  impl_.reset();
}

bool X11Connection::Open(SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (SDL_GetWindowWMInfo(window, &info) != SDL_TRUE || info.subsystem != SDL_SYSWM_X11 ||
      info.info.x11.display == nullptr) {
    return false;
  }
  auto impl = std::make_unique<Impl>();
  impl->display = info.info.x11.display;
  impl->window = info.info.x11.window;
  impl->fd = ConnectionNumber(impl->display);
  XWindowAttributes attributes;
  if (XGetWindowAttributes(impl->display, impl->window, &attributes) == 0) return false;
  impl->visual = attributes.visual;
  impl->depth = attributes.depth;
  if (XShmQueryExtension(impl->display) == True) {
    impl->gc = XCreateGC(impl->display, impl->window, 0, nullptr);
    impl->shm = impl->gc != nullptr;
  }
  impl_ = std::move(impl);
  return true;
}

bool X11Connection::Queued() const {
  return QLength(impl_->display) > 0 || SDL_HasEvents(SDL_FIRSTEVENT, SDL_LASTEVENT) == SDL_TRUE;
}

bool X11Connection::Wait(uint64_t timeout_ns) {
  // Not flushed here: XFlush also reads the connection, and what is sent is flushed by its
  // sender (Put, SDL's calls, SDL's reading of events).
  pollfd connection{impl_->fd, POLLIN, 0};
  const timespec timeout{time_t(timeout_ns / 1'000'000'000), long(timeout_ns % 1'000'000'000)};
  return ppoll(&connection, 1, &timeout, nullptr) != 0;
}

bool X11Connection::EnsureImage(int width, int height) {
  if (impl_ == nullptr || !impl_->shm || width <= 0 || height <= 0) return false;
  Impl& x = *impl_;
  if (HasImage(width, height)) return true;
  DropImage();
  x.image = XShmCreateImage(x.display, x.visual, unsigned(x.depth), ZPixmap, nullptr, &x.segment,
                            unsigned(width), unsigned(height));
  const bool native_order =
      (x.image != nullptr) &&
      (x.image->byte_order == LSBFirst) == (std::endian::native == std::endian::little);
  if (x.image == nullptr || x.image->bits_per_pixel != 32 || !native_order ||
      !MaskShift(x.image->red_mask, x.layout.red_shift) ||
      !MaskShift(x.image->green_mask, x.layout.green_shift) ||
      !MaskShift(x.image->blue_mask, x.layout.blue_shift)) {
    if (x.image != nullptr) XDestroyImage(x.image);
    x.image = nullptr;
    x.shm = false;
    return false;
  }
  x.segment.shmid =
      shmget(IPC_PRIVATE, size_t(x.image->bytes_per_line) * size_t(height), IPC_CREAT | 0600);
  void* memory = x.segment.shmid < 0 ? nullptr : shmat(x.segment.shmid, nullptr, 0);
  if (memory == nullptr || memory == reinterpret_cast<void*>(-1)) {
    if (x.segment.shmid >= 0) shmctl(x.segment.shmid, IPC_RMID, nullptr);
    XDestroyImage(x.image);
    x.image = nullptr;
    x.shm = false;
    return false;
  }
  x.segment.shmaddr = x.image->data = static_cast<char*>(memory);
  x.segment.readOnly = False;
  XSync(x.display, False);  // earlier errors are not the attachment's
  attach_failed = false;
  const auto previous = XSetErrorHandler(TrapError);
  XShmAttach(x.display, &x.segment);
  XSync(x.display, False);
  XSetErrorHandler(previous);
  // Gone once both sides let go of it, even if this process is killed.
  shmctl(x.segment.shmid, IPC_RMID, nullptr);
  if (attach_failed) {
    shmdt(memory);
    x.image->data = nullptr;
    XDestroyImage(x.image);
    x.image = nullptr;
    x.shm = false;
    return false;
  }
  return true;
}

bool X11Connection::HasImage(int width, int height) const {
  return impl_ != nullptr && impl_->image != nullptr && impl_->image->width == width &&
         impl_->image->height == height;
}

uint8_t* X11Connection::pixels() { return reinterpret_cast<uint8_t*>(impl_->image->data); }

size_t X11Connection::pitch_bytes() const { return size_t(impl_->image->bytes_per_line); }

PixelLayout X11Connection::layout() const { return impl_->layout; }

void X11Connection::Put(std::span<const SDL_Rect> rects) {
  Impl& x = *impl_;
  for (const SDL_Rect& r : rects) {
    XShmPutImage(x.display, x.window, x.gc, x.image, r.x, r.y, r.x, r.y, unsigned(r.w),
                 unsigned(r.h), False);
  }
  XFlush(x.display);
}

void X11Connection::DropImage() {
  Impl& x = *impl_;
  if (x.image == nullptr) return;
  // The server keeps the segment until it has done the requests before the detachment.
  XShmDetach(x.display, &x.segment);
  shmdt(x.segment.shmaddr);
  x.image->data = nullptr;
  XDestroyImage(x.image);
  x.image = nullptr;
}

}  // namespace kavo
