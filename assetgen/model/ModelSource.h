#pragma once
// A low-poly figure described as text: joints of a skeleton, boxes riding on the
// joints, and clips of joint keyframes. One statement a line, '#' starts a comment.
//
//   joint NAME PARENT|- X Y Z            rest offset from the parent (world units)
//   box JOINT CX CY CZ SX SY SZ COLOUR   centre relative to the joint, size; COLOUR is
//                                        #rrggbb, or "tint" for parts that wear the
//                                        renderer's material colour
//   clip NAME DURATION loop|once
//   turn TIME JOINT RX RY RZ             rotation key of the last clip, degrees
//   move TIME JOINT X Y Z                translation key (offset from the rest position)
//
// Keys of one joint and kind must come in time order. Boxes may also name a second
// joint and a weight ("box ... COLOUR blend JOINT2 W"): the box's vertices on the
// side nearer JOINT2 then follow JOINT2 by W, which keeps joints from cracking open.
#include <string>

#include "engine/render/Mesh.h"

namespace rr::assetgen {

struct ModelSourceResult {
  Model model;
  std::string error;  // "line N: ..." on failure
  bool ok() const { return error.empty(); }
};

ModelSourceResult ParseModelSource(const std::string& text);

}  // namespace rr::assetgen
