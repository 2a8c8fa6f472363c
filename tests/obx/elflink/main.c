/* Program that calls needed_fn from outside and adds shared_data, tentatively defined here. */
int needed_fn(void);
int shared_data;
int main(void) { return needed_fn() + shared_data; }
