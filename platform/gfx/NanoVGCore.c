// NanoVG itself, compiled from the installed dpf-source copy. Its sources need
// the texture enum named as a type before they compile as C.
#include "nanovg.h"
typedef enum NVGtexture NVGtexture;
#include "nanovg.c"
