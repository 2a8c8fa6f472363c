/* Program whose exit status is whatever an outside bar returns. */
int bar(void);
int main(void) { return bar(); }
