/*
 * Small C input with system, quoted and conditional includes, a struct, varied parameter lists,
 * and calls both nested and at file scope.
 */
#include <stdio.h>
#include "lib/util.h"
#ifdef DEBUG
#include <assert.h>
#endif

struct point {
  int x;
  int y;
};

int step(int n) {
  return n + 1;
}

static int add(int a, int b) {
  return step(a) + b;
}

char *dup(const char *s) {
  return 0;
}
int f(void) { return 0; }
int g() { return dup(0) != 0; }
int h(int n, ...) { return n; }
int counter = step(1);

int main(int argc, const char **argv) {
  printf("%d\n", add(step(1), step(2)));
  return 0;
}
