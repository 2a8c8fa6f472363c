/* Supplies one function and one global without an initialiser. */
int alpha(int x) { return x + 1; }
int beta;
