/* Defines deep_fn with no references of its own, ending a chain. */
int deep_fn(void) { return 3; }
