/* The run-time loader's two symbols, defined as a VxWorks kernel would,
   beside an ordinary definition. */
int __GOTT_BASE__ = 1;
int __GOTT_INDEX__ = 2;
int other = 3;
