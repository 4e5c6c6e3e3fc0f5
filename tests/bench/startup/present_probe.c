/* Preloaded into the game (or the bare reference program) to time it from outside without a
   single line of measuring code in the game: it wraps SDL_RenderPresent. With PROBE_FRAMES=N
   it ends the process after the N-th present, first printing the wall-clock time of that
   present (CLOCK_REALTIME, ns), the process's user + system CPU time (ns) since the
   PROBE_FROM-th present (default: since the start) and the number of presents since then. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdbool.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

typedef struct SDL_Renderer SDL_Renderer;

bool SDL_RenderPresent(SDL_Renderer* renderer) {
  static bool (*real)(SDL_Renderer*);
  static long presents;
  static long limit;
  static long from;
  static long long cpu_from;
  if (real == NULL) {
    real = (bool (*)(SDL_Renderer*))dlsym(RTLD_NEXT, "SDL_RenderPresent");
    const char* frames = getenv("PROBE_FRAMES");
    const char* start = getenv("PROBE_FROM");
    limit = frames != NULL ? atol(frames) : 1;
    from = start != NULL ? atol(start) : 0;
  }
  bool shown = real(renderer);
  ++presents;
  if (presents == from || presents >= limit) {
    struct timespec now;
    clock_gettime(CLOCK_REALTIME, &now);
    struct rusage usage;
    getrusage(RUSAGE_SELF, &usage);
    long long cpu = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000000000LL +
                    (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1000LL;
    if (presents == from) {
      cpu_from = cpu;
      return shown;
    }
    printf("%lld %lld %ld\n", (long long)now.tv_sec * 1000000000LL + now.tv_nsec, cpu - cpu_from,
           presents - from);
    fflush(stdout);
    _exit(0);
  }
  return shown;
}
