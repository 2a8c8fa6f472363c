/* Defines needed_fn through deep_fn, so using it brings a further undefined reference. */
int deep_fn(void);
int needed_fn(void) { return deep_fn(); }
