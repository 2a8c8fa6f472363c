// Tektronix hex loading speed: a 4 MiB image at 0x08000000, data records
// gathered into 512 chunks.
#include "image_load.h"

int main() { return bench::time_image("Tektronix hex", "tekhex", 0x08000000); }
