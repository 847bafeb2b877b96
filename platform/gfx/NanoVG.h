#pragma once
// The drawing API of the vector scene: NanoVG as the installed dpf-source copy
// declares it. Widgets draw through it directly.

#include "nanovg.h"
