/* Memory traffic: block copies, byte and halfword streams, structure copies. */
#define WORDS 16384
static unsigned src[WORDS], dst[WORDS];
struct rec { unsigned a, b, c, d, e, f; };
static struct rec recs[512], out[512];

static void copy_words(unsigned *d, const unsigned *s, unsigned n) {
  /* Leaves at most three words for the loop below; 16384 is a multiple of four, so here that loop
     copies nothing. */
  while (n >= 4) {
    d[0] = s[0]; d[1] = s[1]; d[2] = s[2]; d[3] = s[3];
    d += 4; s += 4; n -= 4;
  }
  while (n--)
    *d++ = *s++;
}

unsigned main(void) {
  for (unsigned i = 0; i < WORDS; i++)
    src[i] = i * 2654435761u;
  unsigned sum = 0;
  for (unsigned round = 0; round < 60; round++) {
    copy_words(dst, src, WORDS);
    const unsigned char *bytes = (const unsigned char *)dst;
    /* The index counts bytes, so this reads only within the first quarter of dst; the odd step
       reaches all four byte positions of a word. */
    for (unsigned i = 0; i < WORDS; i += 7)
      sum += bytes[i];
    const unsigned short *halves = (const unsigned short *)src;
    for (unsigned i = 0; i < WORDS; i += 5)
      sum ^= halves[i];
    for (unsigned i = 0; i < 512; i++) {
      recs[i].a = i + round;
      out[i] = recs[i];
    }
    sum += out[round].a;
    /* Makes the next round's copy depend on this sum. */
    src[round] = sum;
  }
  return sum;
}
