// Inline functions and templates that each object keeps in a COMDAT section.
inline int twice(int x) { return 2 * x; }
template <typename T> T add_one(T v) { return v + 1; }
int use_a(int v) { return twice(v) + add_one(v); }
