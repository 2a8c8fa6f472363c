// Intel hex loading speed: a 4 MiB image at 0x08000000, so linear base
// records.
#include "image_load.h"

int main() { return bench::time_image("Intel hex", "ihex", 0x08000000); }
