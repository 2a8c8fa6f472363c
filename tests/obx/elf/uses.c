// A shared library needing versions of another.
extern int first(int);
extern int second(int);
extern int counter;
int use(int x) { return first(x) + second(x) + counter; }
