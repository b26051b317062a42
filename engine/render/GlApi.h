#pragma once
// The GL entry points: libepoxy where GL is loaded at run time (desktop), the
// GLES 3 headers where the toolchain links WebGL 2 directly.
#if __has_include(<epoxy/gl.h>)
#include <epoxy/gl.h>
#else
#include <GLES3/gl3.h>
#endif
