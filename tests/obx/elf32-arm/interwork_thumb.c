// Thumb code calling ARM code directly and through a pointer.
extern int arm_inc(int x);
extern int arm_square(int x);

int thumb_twice(int x) { return arm_inc(x) * 2 - 2; }
int thumb_apply(int (*f)(int), int x) { return f(x) + arm_square(2); }
int thumb_chain(int x) { return arm_inc(thumb_twice(x)); }
