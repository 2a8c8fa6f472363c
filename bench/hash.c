/* Hashing: byte-wise FNV-1a and an open-addressing table of words. */
#define TABLE 8192
static unsigned char text[16384];
static unsigned keys[TABLE];

static unsigned fnv(const unsigned char *p, unsigned n) {
  unsigned h = 2166136261u;
  for (unsigned i = 0; i < n; i++)
    h = (h ^ p[i]) * 16777619u;
  return h;
}

/* Zero marks an empty slot, so a key must be nonzero, and probing ends only if the key or a free
   slot is present. */
static unsigned insert(unsigned key) {
  unsigned slot = (key * 2654435761u) & (TABLE - 1), probes = 0;
  while (keys[slot] != 0 && keys[slot] != key) {
    /* The mask wraps because TABLE is a power of two: slot 8191 steps to 0. */
    slot = (slot + 1) & (TABLE - 1);
    probes++;
  }
  keys[slot] = key;
  return probes;
}

unsigned main(void) {
  for (unsigned i = 0; i < sizeof text; i++)
    text[i] = (unsigned char)(i * 31 + (i >> 5));
  unsigned h = 0;
  for (unsigned round = 0; round < 40; round++) {
    text[round] ^= (unsigned char)h;
    h += fnv(text, sizeof text);
  }
  unsigned probes = 0;
  for (unsigned round = 0; round < 8; round++) {
    for (unsigned i = 0; i < TABLE; i++)
      keys[i] = 0;
    /* Starting at 1 avoids a zero key in round 0; 6143 keys leave free slots. */
    for (unsigned i = 1; i < TABLE * 3 / 4; i++)
      probes += insert(i * 40503u + round);
  }
  return h ^ probes;
}
