/* Defines t as thread-local, so each thread starts with its own 1. */
__thread int t = 1;
