// The one translation unit that builds the glTF reader and writer.
#define TINYGLTF_IMPLEMENTATION
#include <tiny_gltf.h>
