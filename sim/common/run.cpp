#include <cstdio>

int main() {
  std::puts("run: the simulator core is not built yet; the libraries and tests are");
  return 0;
}
