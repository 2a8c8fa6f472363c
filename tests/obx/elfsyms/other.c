/* The definitions the mixed object refers to, for linked files. */
int other_data = 9;
int elsewhere(int x) { return x * 2; }
void _start(void) {}
