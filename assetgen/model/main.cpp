// rr-assetgen-model SOURCE.txt OUT.glb: builds a model from its text description.
#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>

#include "assetgen/model/ModelSource.h"
#include "engine/render/Gltf.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: %s SOURCE.txt OUT.glb\n", argv[0]);
    return 2;
  }
  std::ifstream in(argv[1]);
  if (!in) {
    std::fprintf(stderr, "%s: cannot open\n", argv[1]);
    return 1;
  }
  // istreambuf_iterator keeps spaces and line ends, which the line-based parser depends on.
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const rr::assetgen::ModelSourceResult r = rr::assetgen::ParseModelSource(text);
  if (!r.ok()) {
    std::fprintf(stderr, "%s: %s\n", argv[1], r.error.c_str());
    return 1;
  }
  const std::vector<uint8_t> glb = rr::WriteGlb(r.model);
  // The model goes to a neighbouring .tmp file that is renamed to the target at the end, so the
  // target is not touched while bytes are being written. The inner block closes the stream before
  // the rename.
  const std::string tmp = std::string(argv[2]) + ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary);
    out.write(reinterpret_cast<const char*>(glb.data()), static_cast<std::streamsize>(glb.size()));
    if (!out) {
      std::fprintf(stderr, "%s: cannot write\n", tmp.c_str());
      return 1;
    }
  }
  if (std::rename(tmp.c_str(), argv[2]) != 0) {
    std::fprintf(stderr, "%s: cannot write\n", argv[2]);
    return 1;
  }
  std::printf("%s: %zu joints, %zu vertices, %zu clips\n", argv[2], r.model.skeleton.joints.size(),
              r.model.mesh->vertices.size(), r.model.clips.size());
  return 0;
}
