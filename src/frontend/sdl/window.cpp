#include "frontend/sdl/window.h"

#include "driver/title_text.h"
#include "frontend/screenshot_path.h"
#include "frontend/sdl/audio_latency.h"
#include "frontend/sdl/frame_log.h"
#include "frontend/sdl/key_map.h"
#include "frontend/sdl/library_log.h"
#include "frontend/sdl/picture_scaler.h"
#include "frontend/sdl/sdl_audio.h"
#include "frontend/sdl/x11_connection.h"
#include "frontend/text_util.h"
#include "machine/frame_composer.h"
#include "machine/machine.h"
#include "machine/wall_clock.h"

#include <algorithm>
#include <bitset>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace kavo {
namespace {

constexpr int kWidth = Display::kWidth;
constexpr int kHeight = Display::kHeight;
constexpr int kAspectHeight = 480;  // 4:3 at 640 pixels wide
constexpr uint64_t kTitleMessageNs = 3'000'000'000;
// Waiting on the X connection itself, SDL still takes its events this often when none came: it
// turns a pending signal into a quit event, keeps the screen saver off and settles focus there.
constexpr uint64_t kPumpPeriodNs = 250'000'000;

// OpenGL done in software (llvmpipe, softpipe, the old swrast) costs several times what SDL's
// own software renderer does for a picture like this one.
bool IsSoftwareOpenGl(SDL_Renderer* renderer) {
  SDL_RendererInfo info;
  if (SDL_GetRendererInfo(renderer, &info) != 0 || (info.flags & SDL_RENDERER_SOFTWARE))
    return false;
  if (std::string_view(info.name).find("opengl") == std::string_view::npos) return false;
  constexpr unsigned kGlRenderer = 0x1F01;  // GL_RENDERER
  using GetString = const unsigned char* (*)(unsigned);
  const auto get_string = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
  if (get_string == nullptr) return false;
  const unsigned char* name = get_string(kGlRenderer);
  if (name == nullptr) return false;
  const std::string_view text(reinterpret_cast<const char*>(name));
  for (std::string_view software : {"llvmpipe", "softpipe", "Software Rasterizer", "SWR"}) {
    if (text.find(software) != std::string_view::npos) return true;
  }
  return false;
}

// Without a GPU device OpenGL can only be done in software: that is known without starting it
// (which alone takes a tenth of a second in software).
bool HasGpuDevice() {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
    if (entry.path().filename().string().starts_with("renderD")) return true;
  }
  return std::filesystem::exists("/dev/nvidia0", ec);
}

// The layout of a 32-bit format with 8-bit components, if it is one.
bool LayoutOf(Uint32 format, PixelLayout& layout) {
  int bits = 0;
  Uint32 red = 0, green = 0, blue = 0, alpha = 0;
  if (SDL_BITSPERPIXEL(format) == 24 && SDL_BYTESPERPIXEL(format) == 4 &&
      SDL_PixelFormatEnumToMasks(format, &bits, &red, &green, &blue, &alpha) == SDL_TRUE &&
      bits == 32) {
    auto shift = [](Uint32 mask) { return mask == 0 ? 0 : __builtin_ctz(mask); };
    const PixelLayout native{shift(red), shift(green), shift(blue)};
    if (red == 0xFFu << native.red_shift && green == 0xFFu << native.green_shift &&
        blue == 0xFFu << native.blue_shift) {
      layout = native;
      return true;
    }
  }
  return false;
}

// The window's own 32-bit format where it has one (no conversion when the picture is copied),
// else RGBA bytes.
Uint32 TextureFormat(SDL_Window* window, PixelLayout& layout) {
  const Uint32 format = SDL_GetWindowPixelFormat(window);
  if (LayoutOf(format, layout)) return format;
  layout = PixelLayout::RgbaBytes();
  return SDL_PIXELFORMAT_RGBA32;
}

// Video drivers that show nothing: SDL falls back to them when there is no display, and a
// window there would run unseen until killed.
bool ShowsNothing(std::string_view driver) {
  return driver == "offscreen" || driver == "dummy" || driver == "evdev";
}

// SDL's video on the first driver that can show a window (the one SDL_VIDEODRIVER names, if
// set). False with the reason printed.
bool InitVideo() {
  if (const char* chosen = SDL_getenv("SDL_VIDEODRIVER"); chosen != nullptr && *chosen != '\0') {
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    std::fprintf(stderr, "kavo: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  std::string reasons;
  for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
    const char* driver = SDL_GetVideoDriver(i);
    if (ShowsNothing(driver)) continue;
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
    // The subsystem's clean-up replaced the driver's reason; the driver alone says it again.
    if (SDL_VideoInit(driver) == 0) SDL_VideoQuit();
    reasons += (reasons.empty() ? "" : "; ") + std::string(SDL_GetError());
  }
  std::fprintf(stderr,
               "kavo: cannot open a window: no display (%s); is DISPLAY or WAYLAND_DISPLAY "
               "set?\n",
               reasons.c_str());
  return false;
}

class Window {
 public:
  Window(Machine& machine, const LauncherOptions& options, KeyMap keys, WindowStatus status)
      : machine_(machine),
        options_(options),
        keyboard_(machine.keyboard(), std::move(keys)),
        status_(std::move(status)) {}
  ~Window();

  // False with a message printed when the window cannot be opened.
  bool Open();
  int Run(const ProgramEntry& program);

 private:
  void HandleEvent(const SDL_Event& event);
  void Present();
  // Draws the picture in the window; with rows, only those rows have changed since the last
  // time.
  void PresentFrame(FrameComposer::Rows rows = {});
  // Without a GPU: the rows that changed (all of them without changed), scaled by our own code
  // straight into the window's surface, and only their rectangles sent to the display.
  void DrawSurface(const std::bitset<kHeight>* changed = nullptr);
  // Where the picture goes in a window of that size (fitted, or filling the screen), kept as
  // where it was drawn last; moved when that is not where it was.
  SDL_Rect PlacePicture(int width, int height, bool& moved);
  // The window's surface when there is no GPU to draw with (SDL's software renderer would scale
  // the whole picture at each frame); false: a renderer draws.
  bool OpenSurface();
  bool CreateRenderer();
  void Wait(uint64_t deadline_ns);
  // Has SDL read the window's events and handles them; true when there were any.
  bool TakeEvents();
  void ToggleFullscreen();
  void FitWindowToDesktop();
  void Screenshot();
  bool EnsureTarget(int width, int height);
  void NoSound(const std::string& message);
  void UpdateTitle();

  Machine& machine_;
  const LauncherOptions& options_;
  PcKeyboard keyboard_;
  SdlAudioOutput audio_;
  SDL_Window* window_ = nullptr;
  SDL_Renderer* renderer_ = nullptr;
  bool software_ = false;  // SDL's software renderer: the window keeps what was drawn in it
  // Without a GPU, no renderer: the window's surface, in this format, drawn by the scaler.
  bool use_surface_ = false;
  Uint32 surface_format_ = 0;
  SDL_Surface* surface_ = nullptr;  // the surface drawn last
  // On X11: the connection waited on, and (shm_) a shared-memory image of our own in place of
  // the window's surface.
  X11Connection x11_;
  bool shm_ = false;
  PictureScaler scaler_;
  std::vector<SDL_Rect> rects_;
  SDL_Texture* screen_ = nullptr;
  SDL_Texture* target_ = nullptr;  // integer-zoomed picture, for scaling to a non-integer size
  int target_width_ = 0;
  int target_height_ = 0;
  FrameComposer composer_;        // the picture shown now
  bool drawn_ = false;            // the window holds the whole picture as composed last
  uint64_t last_present_ns_ = 0;  // once present_seen_
  bool present_seen_ = false;
  uint64_t events_taken_ns_ = 0;  // wall clock of the last look at the window's events
  uint64_t pumped_ns_ = 0;        // wall clock of the last time SDL read them
  SDL_Rect shown_{};              // where the picture was drawn last
  FrameLog frame_log_;
  ShowTiming show_timing_;
  WindowStatus status_;
  bool no_sound_ = false;
  bool title_message_ = false;  // the title says something for a moment
  std::string title_ = "KAVO";
};

Window::~Window() {
  machine_.audio().SetLatencyProbe(nullptr);
  audio_.Close();
  machine_.SetFrameHook(nullptr);
  machine_.SetWaitHook(nullptr);
  x11_.Close();
  if (target_ != nullptr) SDL_DestroyTexture(target_);
  if (screen_ != nullptr) SDL_DestroyTexture(screen_);
  if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
  if (window_ != nullptr) SDL_DestroyWindow(window_);
  SDL_Quit();
}

bool Window::Open() {
  RouteLibraryMessages(options_.verbose);
  if (!InitVideo()) return false;
  const bool aspect = options_.aspect.value_or(false);
  SDL_Rect desktop{0, 0, kWidth, kHeight};
  SDL_GetDisplayUsableBounds(0, &desktop);
  const int zoom =
      std::min(options_.scale.value_or(kMaxZoom), LargestZoom(desktop.w, desktop.h, aspect, {}));
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_HIDDEN;
  if (options_.fullscreen.value_or(false)) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  window_ = SDL_CreateWindow("KAVO", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, kWidth * zoom,
                             (aspect ? kAspectHeight : kHeight) * zoom, flags);
  if (window_ == nullptr) {
    std::fprintf(stderr, "kavo: cannot open a window: %s\n", SDL_GetError());
    return false;
  }
  // The renderer first: it may make the window anew (for OpenGL), which a shown window would
  // show as a second window.
  if (!CreateRenderer()) {
    std::fprintf(stderr, "kavo: cannot draw in the window: %s\n", SDL_GetError());
    return false;
  }
  SDL_ShowWindow(window_);
  FitWindowToDesktop();
  x11_.Open(window_);
  PixelLayout layout;
  if (use_surface_ && !OpenSurface()) {
    // A surface SDL cannot give, or not in 32 bits: its software renderer converts.
    use_surface_ = false;
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_SOFTWARE | SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ == nullptr) {
      std::fprintf(stderr, "kavo: cannot draw in the window: %s\n", SDL_GetError());
      return false;
    }
    software_ = true;
  }
  if (shm_) {
    layout = x11_.layout();
  } else if (use_surface_) {
    LayoutOf(surface_format_, layout);
  } else {
    const Uint32 format = TextureFormat(window_, layout);
    screen_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_STREAMING, kWidth, kHeight);
    if (screen_ == nullptr) {
      std::fprintf(stderr, "kavo: cannot draw in the window: %s\n", SDL_GetError());
      return false;
    }
    SDL_SetTextureScaleMode(screen_, SDL_ScaleModeNearest);
    SDL_SetTextureBlendMode(screen_, SDL_BLENDMODE_NONE);
  }
  composer_ = FrameComposer(layout);
  if (options_.verbose) {
    std::fprintf(stderr, "kavo: drawing %s\n",
                 shm_           ? "into a shared-memory image of its own"
                 : use_surface_ ? "into the window's surface"
                                : "with SDL's renderer");
  }
  SDL_StopTextInput();  // keys are keys here, not text for an input method
  keyboard_.SetLock(Keyboard::kCaps, (SDL_GetModState() & KMOD_CAPS) != 0);

  const std::string device = options_.audio_device.value_or("");
  if (device != "none") {
    std::string error;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      NoSound(SDL_GetError());
    } else if (!audio_.Open(machine_.audio(), device, error)) {
      NoSound("cannot open the audio device " +
              (device.empty() ? std::string("(the default)") : "\"" + device + "\"") + ": " +
              error);
    } else if (const auto latency = options_.audio_latency.value_or(AudioLatencySetting{});
               latency.correct) {
      machine_.audio().SetLatencyProbe([this, latency] {
        return MeasuredOutputLatency(audio_, machine_.now_ns(), show_timing_, latency.offset_ms);
      });
    }
  }
  if (options_.frame_log && !frame_log_.Open(*options_.frame_log)) {
    std::fprintf(stderr, "kavo: cannot write the frame log %s\n", options_.frame_log->c_str());
    return false;
  }
  if (!use_surface_) {
    const std::vector<uint32_t> black(Display::kPixels, layout.Pack(0, 0, 0));
    SDL_UpdateTexture(screen_, nullptr, black.data(), kWidth * 4);
  }
  PresentFrame();
  return true;
}

bool Window::OpenSurface() {
  int width = 0, height = 0;
  SDL_GetWindowSizeInPixels(window_, &width, &height);
  shm_ = x11_.EnsureImage(width, height);
  if (shm_) return true;
  SDL_Surface* surface = SDL_GetWindowSurface(window_);
  PixelLayout layout;
  if (surface == nullptr || surface->format->BytesPerPixel != 4 ||
      !LayoutOf(surface->format->format, layout)) {
    return false;
  }
  surface_format_ = surface->format->format;
  return true;
}

bool Window::CreateRenderer() {
  // A renderer the user asked for by SDL's own hint is taken as it is.
  const bool chosen = SDL_GetHint(SDL_HINT_RENDER_DRIVER) != nullptr;
  const std::string_view video = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
  const bool no_gpu = (video == "x11" || video == "wayland") && !HasGpuDevice();
  const bool software_chosen =
      chosen && SDL_strcasecmp(SDL_GetHint(SDL_HINT_RENDER_DRIVER), "software") == 0;
  if ((chosen && !software_chosen) || (!chosen && !no_gpu)) {
    renderer_ = SDL_CreateRenderer(window_, -1, SDL_RENDERER_TARGETTEXTURE);
    if (renderer_ != nullptr && !chosen && IsSoftwareOpenGl(renderer_)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
    SDL_RendererInfo info;
    if (renderer_ != nullptr && !chosen && SDL_GetRendererInfo(renderer_, &info) == 0 &&
        (info.flags & SDL_RENDERER_SOFTWARE)) {
      SDL_DestroyRenderer(renderer_);
      renderer_ = nullptr;
    }
    if (renderer_ == nullptr && chosen) return false;
  }
  if (renderer_ == nullptr) {
    // No GPU: the window's own surface, not one SDL would otherwise put on OpenGL again.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    use_surface_ = true;
  }
  return true;
}

int Window::Run(const ProgramEntry& program) {
  machine_.SetFrameHook([this] {
    // Input is taken at every frame too, for a program that polls without waiting; a wait that
    // took it within the last half frame has left nothing to take (each look costs a read of
    // the display's connection).
    if (WallNs() - events_taken_ns_ >= Machine::kVsyncPeriodNs / 2) {
      TakeEvents();
      events_taken_ns_ = WallNs();
    }
    UpdateTitle();
    Present();
  });
  machine_.SetWaitHook([this](uint64_t deadline_ns) { Wait(deadline_ns); });
  int status = 0;
  try {
    status = program();
  } catch (const MachineStopped&) {
    status = 0;  // the window was closed
  }
  return status;
}

bool Window::TakeEvents() {
  SDL_PumpEvents();
  pumped_ns_ = WallNs();
  bool any = false;
  SDL_Event event;
  while (SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) {
    HandleEvent(event);
    any = true;
  }
  return any;
}

void Window::Wait(uint64_t deadline_ns) {
  const uint64_t now = machine_.now_ns();
  const uint64_t wall_deadline = WallNs() + (deadline_ns > now ? deadline_ns - now : 0);
  if (x11_.open()) {
    // SDL reads the connection only when it has something: an idle window sleeps from one
    // retrace to the next.
    bool readable = false;
    while (true) {
      uint64_t wall = WallNs();
      if (readable || x11_.Queued() || wall - pumped_ns_ >= kPumpPeriodNs) {
        const bool input = TakeEvents();
        wall = pumped_ns_;
        if (input) {
          events_taken_ns_ = wall;
          return;  // the program sees input at once
        }
      }
      if (wall >= wall_deadline) {
        events_taken_ns_ = wall;
        return;
      }
      readable = x11_.Wait(wall_deadline - wall);
    }
  }
  while (true) {
    const uint64_t wall = WallNs();
    if (wall >= wall_deadline) return;
    // Rounded up: waking early would only spin.
    const int ms = static_cast<int>((wall_deadline - wall + 999'999) / 1'000'000);
    SDL_Event event;
    const bool input = SDL_WaitEventTimeout(&event, ms) != 0;
    if (input) {
      HandleEvent(event);
      while (SDL_PollEvent(&event)) HandleEvent(event);
    }
    events_taken_ns_ = WallNs();
    if (input) return;  // the program sees input at once
  }
}

void Window::HandleEvent(const SDL_Event& event) {
  switch (event.type) {
    case SDL_QUIT:
      machine_.RequestStop();
      break;
    case SDL_KEYDOWN:
    case SDL_KEYUP: {
      const bool alt = (event.key.keysym.mod & KMOD_ALT) != 0;
      const WindowAction action = keyboard_.OnKey(
          event.key.keysym.scancode, event.type == SDL_KEYDOWN, event.key.repeat != 0, alt);
      if (action == WindowAction::kScreenshot) Screenshot();
      if (action == WindowAction::kToggleFullscreen) ToggleFullscreen();
      break;
    }
    case SDL_WINDOWEVENT:
      if (event.window.event == SDL_WINDOWEVENT_FOCUS_LOST) keyboard_.ReleaseAll();
      if (event.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
          event.window.event == SDL_WINDOWEVENT_EXPOSED) {
        PresentFrame();
      }
      break;
    default:
      break;
  }
}

void Window::Present() {
  // Behind the clock (several retraces due at once), one picture is enough.
  const uint64_t now = machine_.now_ns();
  if (present_seen_ && now - last_present_ns_ < Machine::kVsyncPeriodNs / 2) return;
  present_seen_ = true;
  last_present_ns_ = now;
  const uint64_t present_start_ns = WallNs();
  // An unchanged screen is neither composed nor drawn again, and of a changed one only the
  // rows that changed: an idle KAVO costs next to nothing.
  const FrameComposer::Rows rows = composer_.Update(machine_.display());
  if (rows.empty()) return;
  if (use_surface_) {
    DrawSurface(&composer_.changed());
  } else {
    const SDL_Rect band{0, rows.first, kWidth, rows.end - rows.first};
    SDL_UpdateTexture(screen_, &band, composer_.pixels().data() + size_t(rows.first) * kWidth,
                      kWidth * 4);
    PresentFrame(rows);
  }
  const uint64_t shown_ns = WallNs();
  frame_log_.Write(shown_ns, composer_.planes());
  show_timing_.Shown(now % Machine::kVsyncPeriodNs + (shown_ns - present_start_ns), shown_ns);
}

bool Window::EnsureTarget(int width, int height) {
  if (target_ != nullptr && target_width_ == width && target_height_ == height) return true;
  if (target_ != nullptr) SDL_DestroyTexture(target_);
  Uint32 format = SDL_PIXELFORMAT_RGBA32;
  SDL_QueryTexture(screen_, &format, nullptr, nullptr, nullptr);
  target_ = SDL_CreateTexture(renderer_, format, SDL_TEXTUREACCESS_TARGET, width, height);
  if (target_ == nullptr) return false;
  SDL_SetTextureScaleMode(target_, SDL_ScaleModeLinear);
  target_width_ = width;
  target_height_ = height;
  return true;
}

SDL_Rect Window::PlacePicture(int width, int height, bool& moved) {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  const SDL_Rect dest = full ? FillPicture(width, height, options_.aspect.value_or(false))
                             : FitPicture(width, height, options_.aspect.value_or(false));
  moved = dest.w != shown_.w || dest.h != shown_.h || dest.x != shown_.x || dest.y != shown_.y;
  if (options_.verbose && moved) {
    std::fprintf(stderr, "kavo: picture %dx%d at %d,%d in %dx%d%s\n", dest.w, dest.h, dest.x,
                 dest.y, width, height, full ? " (full screen)" : "");
  }
  shown_ = dest;
  return dest;
}

void Window::DrawSurface(const std::bitset<kHeight>* changed) {
  // Where the picture goes: our own image, or the window's surface, taken anew each time (a
  // resize replaces either).
  uint8_t* pixels = nullptr;
  size_t pitch = 0;
  int width = 0, height = 0;
  bool fresh = false;  // nothing drawn there yet
  SDL_Surface* surface = nullptr;
  if (shm_) {
    SDL_GetWindowSizeInPixels(window_, &width, &height);
    fresh = !x11_.HasImage(width, height);
    if (!x11_.EnsureImage(width, height)) {
      // The server stopped sharing memory: the window's surface from now on.
      shm_ = false;
      if (!OpenSurface()) return;
      PixelLayout layout;
      LayoutOf(surface_format_, layout);
      composer_ = FrameComposer(layout);
      composer_.Update(machine_.display());
      DrawSurface();
      return;
    }
    pixels = x11_.pixels();
    pitch = x11_.pitch_bytes();
  } else {
    surface = SDL_GetWindowSurface(window_);
    if (surface == nullptr) return;
    if (surface->format->format != surface_format_) {
      PixelLayout layout;
      if (!LayoutOf(surface->format->format, layout)) return;
      surface_format_ = surface->format->format;
      composer_ = FrameComposer(layout);
      composer_.Update(machine_.display());
      changed = nullptr;
    }
    if (SDL_MUSTLOCK(surface)) SDL_LockSurface(surface);
    pixels = static_cast<uint8_t*>(surface->pixels);
    pitch = size_t(surface->pitch);
    width = surface->w;
    height = surface->h;
    fresh = surface != surface_;
  }
  bool moved = false;
  const SDL_Rect dest = PlacePicture(width, height, moved);
  scaler_.SetSize(dest.w, dest.h);
  const bool whole = changed == nullptr || moved || !drawn_ || fresh;
  rects_.clear();
  if (whole) {
    // Only the margins need clearing: the picture covers the rest.
    const uint32_t black = composer_.layout().Pack(0, 0, 0);
    const SDL_Rect margins[] = {{0, 0, width, dest.y},
                                {0, dest.y + dest.h, width, height - dest.y - dest.h},
                                {0, dest.y, dest.x, dest.h},
                                {dest.x + dest.w, dest.y, width - dest.x - dest.w, dest.h}};
    for (const SDL_Rect& margin : margins) {
      for (int y = margin.y; y < margin.y + margin.h; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(pixels + size_t(y) * pitch) + margin.x;
        std::fill(row, row + std::max(0, margin.w), black);
      }
    }
    rects_.push_back({0, 0, width, height});
  } else {
    // Each run of changed rows, as the output rows it reaches; runs that meet are one.
    for (int y = 0; y < kHeight; ++y) {
      if (!changed->test(size_t(y))) continue;
      int end = y + 1;
      while (end < kHeight && changed->test(size_t(end))) ++end;
      const PictureScaler::Rows out = scaler_.OutputRows(y, end);
      if (!rects_.empty() && rects_.back().y + rects_.back().h >= dest.y + out.first) {
        rects_.back().h = dest.y + out.end - rects_.back().y;
      } else {
        rects_.push_back({dest.x, dest.y + out.first, dest.w, out.end - out.first});
      }
      y = end;
    }
  }
  uint8_t* origin = pixels + size_t(dest.y) * pitch + size_t(dest.x) * 4;
  for (const SDL_Rect& rect : rects_) {
    const int first = std::max(0, rect.y - dest.y);
    const int end = std::min(dest.h, rect.y + rect.h - dest.y);
    if (first < end) scaler_.Draw(composer_.pixels(), origin, pitch, first, end);
  }
  if (shm_) {
    x11_.Put(rects_);
  } else {
    if (SDL_MUSTLOCK(surface)) SDL_UnlockSurface(surface);
    if (whole) {
      SDL_UpdateWindowSurface(window_);
    } else if (!rects_.empty()) {
      SDL_UpdateWindowSurfaceRects(window_, rects_.data(), int(rects_.size()));
    }
    surface_ = surface;
  }
  drawn_ = true;
}

void Window::PresentFrame(FrameComposer::Rows rows) {
  if (use_surface_) {
    DrawSurface();
    return;
  }
  int width = 0, height = 0;
  SDL_GetRendererOutputSize(renderer_, &width, &height);
  bool moved = false;
  const SDL_Rect dest = PlacePicture(width, height, moved);
  const bool whole_pixels = dest.w % kWidth == 0 && dest.h % kHeight == 0;
  if (software_ && drawn_ && !moved && whole_pixels && !rows.empty()) {
    // The software renderer draws into the window's own surface, which keeps the rest.
    const int zoom = dest.h / kHeight;
    const SDL_Rect from{0, rows.first, kWidth, rows.end - rows.first};
    const SDL_Rect to{dest.x, dest.y + rows.first * zoom, dest.w, from.h * zoom};
    SDL_RenderCopy(renderer_, screen_, &from, &to);
    SDL_RenderPresent(renderer_);
    return;
  }
  drawn_ = whole_pixels;
  // Only the margins need clearing: the picture covers the rest.
  if (dest.x > 0 || dest.y > 0 || dest.w < width || dest.h < height) {
    SDL_SetRenderDrawColor(renderer_, 0, 0, 0, 255);
    SDL_RenderClear(renderer_);
  }
  if (whole_pixels) {
    SDL_RenderCopy(renderer_, screen_, nullptr, &dest);  // whole pixels: nearest is exact
  } else {
    // Zoom by whole pixels (nearest) to the next size at or above the picture's, then scale
    // the rest smoothly: sharp edges without uneven rows.
    const int zoom_x = std::max(1, (dest.w + kWidth - 1) / kWidth);
    const int zoom_y = std::max(1, (dest.h + kHeight - 1) / kHeight);
    if (EnsureTarget(kWidth * zoom_x, kHeight * zoom_y)) {
      SDL_SetRenderTarget(renderer_, target_);
      SDL_RenderCopy(renderer_, screen_, nullptr, nullptr);
      SDL_SetRenderTarget(renderer_, nullptr);
      SDL_RenderCopy(renderer_, target_, nullptr, &dest);
    } else {
      SDL_RenderCopy(renderer_, screen_, nullptr, &dest);
    }
  }
  SDL_RenderPresent(renderer_);
}

// The window with its frame on the usable desktop: the zoom is lowered until it fits (the frame
// is known only once the window is shown), and the window centred there.
void Window::FitWindowToDesktop() {
  const bool aspect = options_.aspect.value_or(false);
  SDL_Rect desktop{0, 0, kWidth, kHeight};
  SDL_GetDisplayUsableBounds(SDL_GetWindowDisplayIndex(window_), &desktop);
  WindowFrame frame;
  SDL_GetWindowBordersSize(window_, &frame.top, &frame.left, &frame.bottom, &frame.right);
  const int fits = LargestZoom(desktop.w, desktop.h, aspect, frame);
  const int zoom = std::min(options_.scale.value_or(kMaxZoom), fits);
  const int width = kWidth * zoom;
  const int height = (aspect ? kAspectHeight : kHeight) * zoom;
  if (options_.scale && *options_.scale > fits) {
    std::fprintf(stderr, "kavo: --scale %d does not fit the desktop (%dx%d): using %d\n",
                 *options_.scale, desktop.w, desktop.h, zoom);
  }
  if (options_.verbose) {
    std::fprintf(stderr, "kavo: window %dx%d (zoom %d) on a desktop of %dx%d\n", width, height,
                 zoom, desktop.w, desktop.h);
  }
  if (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) {
    // Leaving full screen comes back to this size.
    SDL_SetWindowSize(window_, width, height);
    return;
  }
  int w = 0, h = 0;
  SDL_GetWindowSize(window_, &w, &h);
  if (w != width || h != height) SDL_SetWindowSize(window_, width, height);
  const int x = desktop.x + std::max(0, (desktop.w - width - frame.left - frame.right) / 2);
  const int y = desktop.y + std::max(0, (desktop.h - height - frame.top - frame.bottom) / 2);
  SDL_SetWindowPosition(window_, x + frame.left, y + frame.top);
}

void Window::ToggleFullscreen() {
  const bool full = (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
  SDL_SetWindowFullscreen(window_, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
  PresentFrame();
}

void Window::Screenshot() {
  const std::string path = NextScreenshotPath(PicturesDirectory(), std::time(nullptr));
  if (!machine_.display().WritePng(path)) {
    std::fprintf(stderr, "kavo: cannot write the screenshot %s\n", path.c_str());
    return;
  }
  std::printf("kavo: screenshot saved to %s\n", path.c_str());
  std::fflush(stdout);
  SDL_SetWindowTitle(window_, ("KAVO - screenshot saved to " + path).c_str());
  title_message_ = true;
  machine_.At(machine_.now_ns() + kTitleMessageNs, [this] {
    title_message_ = false;
    title_.clear();
  });
}

// Said on the terminal, in the title and, through the sound driver, on an information line.
void Window::NoSound(const std::string& message) {
  std::fprintf(stderr, "kavo: no sound: %s\n", message.c_str());
  no_sound_ = true;
  if (status_.no_sound) status_.no_sound("no sound: " + message);
}

void Window::UpdateTitle() {
  const std::string title = WindowTitle(status_.paused && status_.paused(), no_sound_,
                                        status_.playing ? status_.playing() : "KAVO");
  if (title_message_ || title == title_) return;
  title_ = title;
  SDL_SetWindowTitle(window_, title.c_str());
}

}  // namespace

SDL_Rect FitPicture(int window_width, int window_height, bool aspect) {
  const int picture_height = aspect ? kAspectHeight : kHeight;
  const int zoom = std::min(window_width / kWidth, window_height / picture_height);
  int w = 0, h = 0;
  if (zoom >= 1) {
    w = kWidth * zoom;
    h = picture_height * zoom;
  } else {
    const double f =
        std::min(double(window_width) / kWidth, double(window_height) / picture_height);
    w = std::max(1, static_cast<int>(kWidth * f));
    h = std::max(1, static_cast<int>(picture_height * f));
  }
  return SDL_Rect{(window_width - w) / 2, (window_height - h) / 2, w, h};
}

SDL_Rect FillPicture(int window_width, int window_height, bool aspect) {
  const int picture_height = aspect ? kAspectHeight : kHeight;
  int w = window_width;
  int h = window_height;
  // The side that limits the picture keeps its size; the other follows the aspect, rounded.
  if (int64_t{window_width} * picture_height > int64_t{window_height} * kWidth) {
    w = static_cast<int>((int64_t{window_height} * kWidth * 2 + picture_height) /
                         (2 * picture_height));
  } else {
    h = static_cast<int>((int64_t{window_width} * picture_height * 2 + kWidth) / (2 * kWidth));
  }
  w = std::max(1, w);
  h = std::max(1, h);
  return SDL_Rect{(window_width - w) / 2, (window_height - h) / 2, w, h};
}

int LargestZoom(int desktop_width, int desktop_height, bool aspect, const WindowFrame& frame) {
  const int picture_height = aspect ? kAspectHeight : kHeight;
  const int zoom = std::min((desktop_width - frame.left - frame.right) / kWidth,
                            (desktop_height - frame.top - frame.bottom) / picture_height);
  return std::clamp(zoom, 1, kMaxZoom);
}

std::string WindowTitleText(std::string_view file, std::string_view title) {
  std::string text = "KAVO";
  if (file.empty()) return text;
  // A host name need not be UTF-8; the window manager is given UTF-8 only.
  text += " \u2014 " + Printable(file);
  if (!IsGenericTitle(title)) {
    text += " \u2014 " + Printable(title);
  }
  return text;
}

std::string WindowTitle(bool paused, bool no_sound, std::string_view playing) {
  std::string title(playing);
  if (paused) title += " - paused";
  if (no_sound) title += " - no sound";
  return title;
}

int RunWindow(Machine& machine, const LauncherOptions& options, KeyMap keys,
              const ProgramEntry& program, WindowStatus status) {
  Window window(machine, options, std::move(keys), std::move(status));
  if (!window.Open()) return 1;
  return window.Run(program);
}

}  // namespace kavo
