// The program's entry point.
#include <cstdio>

int main() {
  std::puts("DazeRuvuv: the desktop window is not built yet.");
  return 0;
}
