/* Defines value strongly as 7 and reads it back through get. */
int value = 7;
int get(void) { return value; }
