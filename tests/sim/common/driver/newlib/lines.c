/* Reads standard input line by line: its first line names a file, which is
   read line by line too (unless the name is "-"), then comes the rest of the
   input.  Each line is shown with its number, each end with what the library
   saw, and a file that is not there with the errno it gives. */
#include <errno.h>
#include <stdio.h>
#include <string.h>

int main(void) {
  char path[256], line[128];
  if (!fgets(path, sizeof path, stdin)) {
    printf("no path\n");
    return 1;
  }
  path[strcspn(path, "\n")] = '\0';
  int files = strcmp(path, "-") != 0;
  FILE *f = files ? fopen(path, "r") : stdin;
  if (!f) {
    printf("open: errno %d\n", errno);
    return 1;
  }
  int n = 0;
  if (files) {
    while (fgets(line, sizeof line, f))
      printf("file %d: %s", ++n, line);
    printf("file end: eof %d error %d\n", feof(f) != 0, ferror(f) != 0);
    fclose(f);
    n = 0;
  }
  while (fgets(line, sizeof line, stdin))
    printf("input %d: %s", ++n, line);
  printf("input end: eof %d\n", feof(stdin) != 0);
  if (!files)
    return 0;
  errno = 0;
  FILE *missing = fopen("/nonexistent/lines", "r");
  printf("missing: %s, errno %d\n", missing ? "opened" : "refused", errno);
  return 0;
}
