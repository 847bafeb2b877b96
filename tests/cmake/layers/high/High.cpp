// Returns the constant 2 and depends on nothing else.
int layerHigh() { return 2; }
