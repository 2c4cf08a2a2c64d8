/* Stands in for the private interpreter in the benchmarks' data folder: stamps the moment
 * the shell started the backend (monotonic clock, nanoseconds) into
 * $ZEFRA_BENCH_STAMPS/spawn.ns, then becomes the Debian interpreter with the same arguments. */
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

int main(int argc, char** argv) {
  (void)argc;
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  const char* dir = getenv("ZEFRA_BENCH_STAMPS");
  if (dir != NULL) {
    char path[4096], tmp[4100];
    snprintf(path, sizeof path, "%s/spawn.ns", dir);
    snprintf(tmp, sizeof tmp, "%s.tmp", path);
    FILE* f = fopen(tmp, "w");
    if (f != NULL) {
      fprintf(f, "%lld", (long long)ts.tv_sec * 1000000000LL + ts.tv_nsec);
      fclose(f);
      rename(tmp, path);
    }
  }
  argv[0] = (char*)"/usr/bin/python3";
  execv(argv[0], argv);
  perror("bench_python: /usr/bin/python3");
  return 127;
}
