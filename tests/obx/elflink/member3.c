/* Defines unused_fn, which needs nothing from outside. */
int unused_fn(void) { return 4; }
