/* Defines value weakly as 1, so a strong 7 elsewhere wins and use returns 8. */
__attribute__((weak)) int value = 1;
int use(void) { return value + 1; }
