// Returns the constant 1 and depends on nothing else.
int layerLow() { return 1; }
