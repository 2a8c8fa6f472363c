/* Defines t as ordinary initialised data, one copy shared by the threads. */
int t = 2;
