// Preloaded into KAVO's window by bench/window_start.sh: writes the CLOCK_MONOTONIC time of
// the window's second presentation (the first is the black picture shown when the window
// opens; the second is the machine's first frame) to the file named by KAVO_BENCH_FRAME_FILE.
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

static int presents;

static void Note(void) {
  if (++presents != 2) return;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const char* path = getenv("KAVO_BENCH_FRAME_FILE");
  FILE* f = path ? fopen(path, "w") : NULL;
  if (!f) return;
  fprintf(f, "%ld.%09ld\n", (long)ts.tv_sec, ts.tv_nsec);
  fclose(f);
}

void SDL_RenderPresent(void* renderer) {
  static void (*next)(void*);
  if (!next) next = (void (*)(void*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
  next(renderer);
  Note();
}
