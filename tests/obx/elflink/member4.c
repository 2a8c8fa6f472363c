/* Gives shared_data the value 5, a full definition instead of a tentative one. */
int shared_data = 5;
