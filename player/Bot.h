#pragma once
// A greedy autoplayer for tests and balancing. It reads the world (the game
// manager, the player's controller, the ladders) and plays only through Input,
// as a player would: keys for the keyboard controller, swipes for the touch one.
// It never writes game state.
//
// Each time it may move, it plays the next few seconds forward with the
// controller's own rules: keep climbing, or wait a little and then jump up,
// left or right. It takes the choice that keeps the character alive longest
// within that horizon, and among those the one whose end would last longest
// by climbing on.
#include <array>
#include <cstdint>
#include <vector>

#include <glm/glm.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/core/Handle.h"
#include "engine/core/Scene.h"
#include "engine/input/Input.h"
#include "player/MovementController.h"

namespace rr {

class BoxCollider;
class GameObject;
class Ladder;
class MovementController;

class Bot {
 public:
  // Called by the platform before each frame, after the input's BeginFrame.
  void Think(Scene& scene, Input& input);

  enum class Plan { None, Up, ScreenLeft, ScreenRight };
  // The move the bot would make now (also for tests).
  Plan Choose(Scene& scene, const MovementController& mc);

  // How far ahead each choice is played, in frames.
  int horizon = 180;
  // The plan only counts on catches this deep inside a ladder's box: a catch
  // by a hair in the plan may be a miss in the game.
  float catchInset = 0.1f;
  // Hanging by the high ray alone slips off and re-catches each frame; count
  // on it only well inside.
  float hangInset = 0.3f;

 private:
  struct Span {
    const Ladder* ladder = nullptr;
    float x = 0, y = 0, vy = 0;  // root position now and vertical speed at the current pace
    float low = 0, high = 0;     // collider extent, relative to the root
    float topLow = 1, topHigh = 0;  // the "Top" segment's box, relative to the root (empty when none)
    float rest = 0;              // where a climber rests at the top, relative to the root
    float speed = 0;             // the ladder's own speed, which climbing adds
    float climb[2] = {0, 0};     // a held climber's step per frame, down (snake) and up
    bool snake = false, slide = false;
    int column = 0;
  };
  // The character as the controller sees it.
  struct Body {
    glm::vec2 p{0}, v{0};
    int held = -1;  // index into spans_, -1 in the air
    bool atTop = false, boosted = false;
    float delay = 0;  // ladder check delay after a jump
    int lastJump = MovementController::JUMP_RIGHT, up = 1;
    float cam = 0;       // camera height
    bool intro = false;  // the camera has not caught up yet: a top freezes the world
  };
  // The moves tried are the controller's jump kinds.
  enum Move { kUp = MovementController::JUMP_UP, kLeft = MovementController::JUMP_LEFT, kRight = MovementController::JUMP_RIGHT };

  void Act(Scene& scene, Input& input, Plan plan, bool keyboard);
  void Collect(Scene& scene, const MovementController& mc);
  // The span whose collider a ray at (x, y) meets in frame `frame` (time t); -1 for
  // none. col is x's column, worked out on first need when kNoColumn.
  static constexpr int kNoColumn = -1000;
  int RayHit(float x, float y, int frame, float t, int prefer, float inset, int& col) const;
  // The same without a preferred span.
  int RayHitAny(float x, float y, int frame, float t, float inset, int& col) const;
  // Whether a free body's low ray (catchInset) or high ray (hangInset) from (x, y)
  // meets a span: RayHitAny twice, sharing the column's work.
  bool AirRaysMeet(float x, float y, int frame, float t, int col) const;
  // One frame of the controller's rules; false once the body has died. climbed: the
  // caller's Climb has just played none of this frame.
  bool Step(Body& b, int frame, bool climbed = false) const;
  // Step's halves: the physics step's ladder check, then the frame's movement step.
  void Check(Body& b, int frame, float t) const;
  bool Move(Body& b, int frame, float t) const;
  // Frames from `frame` up to `end` of the commonest case, a climb on a held ladder
  // that the low ray still meets, played as Step would; stops before the first frame
  // that is not such a climb. Returns the frames played; dead: the last one killed.
  int Climb(Body& b, int frame, int end, bool& dead) const;
  // Frames from `frame` up to `end` of a flight, played as Step would, up to and with
  // the frame that catches a ladder. Returns the frames played (none when held);
  // dead: the last one killed.
  int Fly(Body& b, int frame, int end, bool& dead) const;
  void Jump(Body& b, int move, int frame) const;
  float DeathLine(const Body& b) const { return b.cam - camHalf_ - 2.0f; }
  // How good a played-forward choice is: the frames it survived, and for one
  // that lasts the horizon, how long its end state would last by climbing on.
  float Score(const Body& end, int alive) const;
  // Seconds a held character lasts by only climbing and then resting at the top.
  float Tail(const Body& b) const;

  // World seen at the last Collect.
  static constexpr int kColumns = 7;
  std::vector<Span> spans_;            // sorted by column
  std::vector<Span> found_;            // Collect's scratch: the spans in the children's order
  std::array<int, kColumns + 1> columnStart_{};  // first span of each column
  std::array<bool, kColumns> columnOneX_{};      // all of a column's spans have the same x
  // For each stretch of kSliceFrames frames, each column's heights in whole-unit bands,
  // each listing the spans a ray in that band could meet at some time of the stretch:
  // a ray tests only its band's. A cell (a column in a stretch) is indexed when a ray
  // first needs it: most columns are never reached.
  static constexpr int kSliceFrames = 64;
  struct Entry {
    float x, y, vy, low, high;  // the span's
    int span;
  };
  struct Cell {
    float base = 0;  // height of the first band
    int bands = 0;   // 0 until indexed
    int first = 0;   // the first band's start in bandStart_
  };
  void IndexCell(int cell) const;
  // Band of a height in a cell, from the cell's first band.
  static int BandOf(const Cell& cell, float y);
  int slices_ = 0;
  mutable std::vector<Cell> cells_;           // slice * kColumns + column
  mutable std::vector<int> bandStart_;        // per band of a cell and one more: its first entry in bandEntries_
  mutable std::vector<Entry> bandEntries_;
  mutable std::vector<float> reachLow_, reachHigh_;  // IndexCell's scratch: per span, the lowest and highest ray heights that meet it
  mutable std::vector<int> bandNext_;                // IndexCell's scratch
  float dt_ = 1.0f / 60.0f;
  float ts_ = 1, cs_ = 0;
  MoveValues move_;  // the controller's
  float fall_ = 0.2f, pull_ = 1;  // fall threshold and air pull factor
  int grabbed_ = 0;
  float camY_ = 0, camHalf_ = 8, camRise_ = 0.25f, scrollY_ = 3.44f;
  bool intro_ = false;
  bool flipped_ = false;

  // Each top's first rest up to the horizon in a choice: the frames it was played
  // over, its state at each (the body's height and the camera's, as bits, in
  // restSeen_) and how it ended.
  struct Rest {
    int from = -1, to = -1, end = 0;
    float py = 0, cam = 0;
    bool intro = false, dead = false;
  };
  mutable std::vector<Rest> rests_;            // per span
  mutable std::vector<uint32_t> restSeen_;     // per span, per frame of the horizon: height, camera

  // What Collect read of each ladder and its rungs, kept while nothing it came from
  // changed: the ladder's tree (its components, children and theirs), the rung's
  // object and pose, and the root's rotation and scale.
  struct RungMemo {
    const GameObject* object = nullptr;
    uint32_t tree = 0, pose = 0;
    bool child = false;   // placed under the root directly
    float offset = 0;     // the root's rotation and scale applied to the local position, y
    const BoxCollider* box = nullptr;
  };
  struct LadderMemo {
    const GameObject* object = nullptr;
    uint32_t tree = 0;
    const Ladder* ladder = nullptr;
    glm::quat rotation{1, 0, 0, 0};
    glm::vec3 scale{1};
    int first = 0, count = 0;  // its rungs in rungMemo_
  };
  std::vector<LadderMemo> ladderMemo_, ladderMemoNext_;
  std::vector<RungMemo> rungMemo_, rungMemoNext_;

  // The staying body at each wait's frame, kept between choices so that a choice allocates nothing.
  std::vector<Body> stay_;

  // The last plan holds for a few frames while the character keeps its ladder.
  int recheck_ = 0;
  // A reference, not an address: a new ladder may take a removed one's memory.
  Ref<Ladder> lastLadder_;
  bool lastTop_ = false;

  Key held_ = Key::Other;
  int holdFrames_ = 0;
  int cooldown_ = 0;
  int touchFrames_ = -1;  // a swipe in progress: frames since the finger went down
  glm::vec2 start_{0};
  glm::vec2 swipe_{0};
};

}  // namespace rr
