// Self-contained functions and data for a shared library.
int counter = 7;

int twice(int x) { return 2 * x; }
int thrice(int x) { return 3 * x; }
int scaled(int x, int y) { return x * y + 1; }
