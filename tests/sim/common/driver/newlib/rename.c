/* Renames a file through the system-call layer: writes the file named by
   the first argument, renames it to the second, and shows what each name
   holds afterwards.  (This C library's rename() is made of link() and
   unlink(), which the layer lacks; the layer's own _rename reaches the host's
   rename.) */
#include <errno.h>
#include <stdio.h>

int _rename(const char *old_name, const char *new_name);

static void show(const char *label, const char *path) {
  FILE *f = fopen(path, "r");
  if (!f) {
    printf("%s: missing, errno %d\n", label, errno);
    return;
  }
  char line[64] = "";
  fgets(line, sizeof line, f);
  fclose(f);
  printf("%s: %s", label, line);
}

int main(int argc, char **argv) {
  if (argc != 3) {
    printf("usage: rename old new\n");
    return 2;
  }
  FILE *f = fopen(argv[1], "w");
  fputs("the contents\n", f);
  fclose(f);
  printf("rename: %d\n", _rename(argv[1], argv[2]));
  show("old", argv[1]);
  show("new", argv[2]);
  printf("remove: %d\n", remove(argv[2]));
  return 0;
}
