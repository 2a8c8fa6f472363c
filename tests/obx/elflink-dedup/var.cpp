// One inline variable: a COMDAT group whose only member is its data.
inline int shared_value = 42;

int *USER() { return &shared_value; }
