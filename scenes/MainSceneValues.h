/*
 * Gathers the scene's tunable numbers into plain structs that describe themselves to a visitor.
 * Read walks Sections, which hands the visitor a section name with the struct it fills, and a
 * struct's Fields in turn hands out each key with a reference to its member. The scene builder
 * then copies the filled structs into components and templates. A member left out of Fields, or a
 * struct left out of Sections, silently keeps its default.
 */
#pragma once
// Every editor value of the main scene in one place: each section of
// assets/scenes/main.json and the struct it fills. The structs' defaults are
// the shipped data's, so a missing value plays the game the data describes.
#include <string>

#include "audio_background/AudioController.h"
#include "audio_background/AudioSpectrum.h"
#include "audio_background/BackgroundGenerator.h"
#include "audio_background/BackgroundLine.h"
#include "audio_background/MusicPlayer.h"
#include "effects/CatchSquash.h"
#include "effects/DeathEffect.h"
#include "effects/MergedNote.h"
#include "game/LadderCallouts.h"
#include "ladders/Coin.h"
#include "ladders/CoinGenerator.h"
#include "ladders/FollowLadder.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"
#include "ladders/LadderGenerator1.h"
#include "ladders/LadderGenerator2.h"
#include "player/LoggedMovementController.h"
#include "player/Logger.h"
#include "player/MovementController.h"

namespace rr {

class SceneData;

struct TimeValues {
  // Seconds per fixed step, 60 steps a second by default; the builder copies it to the scene's
  // clock.
  float fixedDeltaTime = 1.0f / 60.0f;
  template <class F>
  void Fields(F&& f) {
    f("fixedDeltaTime", fixedDeltaTime);
  }
};

struct CameraValues {
  float y = 1;  // where the view starts
  // Agrees with the pixel-art defaults: 320 pixels at 20 per unit are 16 units, twice this value.
  float orthographicSize = 8;
  float backgroundR = 0.02f, backgroundG = 0.02f, backgroundB = 0.05f;
  template <class F>
  void Fields(F&& f) {
    f("y", y);
    f("orthographicSize", orthographicSize);
    f("backgroundR", backgroundR);
    f("backgroundG", backgroundG);
    f("backgroundB", backgroundB);
  }
};

struct PlayerValues {
  // Compared exactly with "keyboard", so any other text means touch.
  std::string controller = "keyboard";  // "keyboard" or "touch"
  template <class F>
  void Fields(F&& f) {
    f("controller", controller);
  }
};

struct PixelArtValues {
  // At 20 pixels per unit the default picture covers 9 by 16 units.
  int width = 180, height = 320;
  float pixelsPerUnit = 20;
  bool letterbox = true;
  template <class F>
  void Fields(F&& f) {
    f("width", width);
    f("height", height);
    f("pixelsPerUnit", pixelsPerUnit);
    f("letterbox", letterbox);
  }
};

// A plain value type: builders copy the parts they need, so changing it later does not affect
// templates already made.
struct MainSceneValues {
  TimeValues time;
  CameraValues camera;
  PlayerValues player;
  MoveValues move;
  FollowerValues follower;
  LoggerValues logger;
  LadderGeneratorValues ladderGenerator;
  LadderGenerator1Values ladderGenerator1;
  LadderGenerator2Values ladderGenerator2;
  CoinGeneratorValues coinGenerator;
  CoinValues coin;
  // Read raises any minimum size below 1 and any maximum below its minimum, so the ladders see a
  // valid range whatever the data says.
  LadderValues slow{5, 9, -1.0f}, medium{4, 8, -1.8f}, fast{4, 7, -2.4f}, slideUp{2, 3, -1.2f}, snake{2, 3, -1.5f},
      reverse{3, 5, -1.2f}, follow{4, 6, -1.0f}, broken{3, 5, -1.0f}, topBlocked{3, 5, -1.0f},
      hot{3, 5, -1.8f};
  FollowLadderValues followLadder;
  AudioSpectrumValues audioSpectrum;
  BackgroundGeneratorValues backgroundGenerator;
  BackgroundLineValues backgroundLine;
  MusicValues music;
  AudioControllerValues audioController;
  PixelArtValues pixelArt;
  DeathEffectValues deathEffect;
  MergedNoteValues mergedNote;
  CatchSquashValues catchSquash;
  CalloutValues callouts;

  // f(section, values) for each section; a section may fill more than one struct.
  template <class F>
  void Sections(F&& f) {
    // The names are the keys in the scene's data and must match it exactly. They often differ from
    // the member names, as "MovementController" does for move.
    f("Time", time);
    f("Camera", camera);
    f("Player", player);
    f("MovementController", move);
    f("Follower", follower);
    f("Logger", logger);
    f("LadderGenerator", ladderGenerator);
    f("LadderGenerator1", ladderGenerator1);
    f("LadderGenerator2", ladderGenerator2);
    f("CoinGenerator", coinGenerator);
    f("Coin", coin);
    f("SlowLadder", slow);
    f("MediumLadder", medium);
    f("FastLadder", fast);
    f("SlideUpLadder", slideUp);
    f("Snake", snake);
    f("ReverseLadder", reverse);
    f("FollowLadder", follow);
    // The second struct filled from this section; the first holds what all ladders share.
    f("FollowLadder", followLadder);
    f("BrokenLadder", broken);
    f("TopBlockedLadder", topBlocked);
    f("HotLadder", hot);
    f("AudioSpectrum", audioSpectrum);
    f("BackgroundGenerator", backgroundGenerator);
    f("BackgroundLine", backgroundLine);
    f("Music", music);
    f("AudioController", audioController);
    f("PixelArtCamera", pixelArt);
    f("DeathEffect", deathEffect);
    f("MergedNote", mergedNote);
    f("CatchSquash", catchSquash);
    f("LadderCallouts", callouts);
  }

  // Use this rather than walking Sections directly, since the ladder sizes are corrected only
  // here.
  static MainSceneValues Read(const SceneData& data);
};

}  // namespace rr
