/* Two constant functions, one supplying the 42 that helper adds. */
int from_archive(void) { return 42; }
int unused_member_function(void) { return 1; }
