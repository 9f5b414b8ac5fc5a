#include "frontend/sdl/library_log.h"

#include <SDL.h>

#include <cstdarg>
#include <cstdio>
#include <dlfcn.h>

namespace kavo {
namespace {

bool gVerbose = false;

void Show(const char* library, const char* text) {
  if (!gVerbose) return;
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
  std::fprintf(stderr, "kavo: %s: %s\n", library, line.c_str());
}

void ShowFormatted(const char* library, const char* prefix, const char* format, va_list args) {
  if (!gVerbose) return;
  char text[1024];
  std::vsnprintf(text, sizeof text, format, args);
  Show(library, (std::string(prefix) + text).c_str());
}

void SdlLog(void*, int, SDL_LogPriority, const char* message) { Show("SDL", message); }

// snd_lib_error_handler_t of alsa-lib.
void AlsaError(const char* file, int line, const char* function, int, const char* format, ...) {
  va_list args;
  va_start(args, format);
  const std::string where = std::string(file ? file : "?") + ":" + std::to_string(line) + ":(" +
                            (function ? function : "?") + ") ";
  ShowFormatted("ALSA", where.c_str(), format, args);
  va_end(args);
}

// wl_log_func_t of libwayland-client.
void WaylandLog(const char* format, va_list args) { ShowFormatted("Wayland", "", format, args); }

// Sets a library's message handler when the library is installed. The library stays loaded,
// so the handler is still set when SDL loads it in its turn.
template <typename Setter, typename Handler>
void SetHandler(const char* library, const char* setter_name, Handler handler) {
  void* handle = dlopen(library, RTLD_LAZY | RTLD_GLOBAL);
  if (handle == nullptr) return;
  if (void* setter = dlsym(handle, setter_name)) reinterpret_cast<Setter>(setter)(handler);
}

}  // namespace

void RouteLibraryMessages(bool verbose) {
  gVerbose = verbose;
  SDL_LogSetOutputFunction(&SdlLog, nullptr);
  SDL_LogSetAllPriority(verbose ? SDL_LOG_PRIORITY_INFO : SDL_LOG_PRIORITY_CRITICAL);
  using AlsaHandler = void (*)(const char*, int, const char*, int, const char*, ...);
  SetHandler<int (*)(AlsaHandler)>("libasound.so.2", "snd_lib_error_set_handler", &AlsaError);
  using WaylandHandler = void (*)(const char*, va_list);
  SetHandler<void (*)(WaylandHandler)>("libwayland-client.so.0", "wl_log_set_handler_client",
                                       &WaylandLog);
}

std::string WindowLibraryVersion() {
  SDL_version v;
  SDL_GetVersion(&v);
  return "SDL " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." +
         std::to_string(v.patch);
}

}  // namespace kavo
