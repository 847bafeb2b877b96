// NanoVG's GL3 back end and its framebuffer utilities.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>

#include "nanovg.h"

// A frame that redraws only part of the screen keeps the GL scissor its
// surface set; NanoVG's flush would otherwise turn it off. Per thread: each
// surface plays its frames on a thread of its own.
static _Thread_local int tlnvg_keep_scissor = 0;
void tlnvgKeepScissor(int keep) { tlnvg_keep_scissor = keep; }
#define glDisable(cap) (((cap) == GL_SCISSOR_TEST && tlnvg_keep_scissor) ? (void)0 : glDisable(cap))

#define NANOVG_GL3_IMPLEMENTATION
#include "nanovg_gl.h"
#include "nanovg_gl_utils.h"
