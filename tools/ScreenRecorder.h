#pragma once
// A developer tool on a camera: records what the camera draws as numbered BMP
// files (frame0.bmp, frame1.bmp, ...) in the "ScreenRecorder" folder of the
// data folder, at `frameRate` frames per second of game time. The frame loop
// only reads each captured frame back into memory and queues it; a worker
// thread writes the files, so the loop never waits for the disk. Frames
// 0 to `maxFrames` are recorded, then the recorder stops by itself.
//
// It captures the camera's finished image as it stands on the screen after the
// camera's post-render work (the pixel-art upscale included), so it sits after
// the other components of the camera's object. Frames are queued as read back
// (RGBA, the read-back that costs least) and turned into RGB on the worker.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/Component.h"

namespace rr {

class ScreenRecorder : public Component {
 public:
  int maxFrames = 0;   // the last frame number captured
  int frameRate = 30;  // captures per second of game time; also the target frame rate while recording

  std::thread encoderThread;
  std::vector<uint8_t> tempTexture2D;  // the last frame read back: RGBA, bottom row first
  float captureFrameTime = 0;
  float lastFrameTime = 0;
  int frameNumber = 0;                       // frames queued so far
  std::atomic<int> savingFrameNumber{0};     // files written so far; the next file's number
  std::string persistentDataPath;
  int screenWidth = 0;
  int screenHeight = 0;
  std::atomic<bool> threadIsProcessing{false};
  std::atomic<bool> terminateThreadWhenDone{false};

  ScreenRecorder() = default;
  ~ScreenRecorder() override;

  void Start() override;
  void OnPostRender() override;
  void OnDisable() override;
  void OnApplicationQuit() override;
  void OnDestroy() override;

  // The worker's body.
  void EncodeAndSave();
  // Frames waiting for the worker.
  size_t QueuedFrames();
  // True once the worker has ended (or never started).
  bool finished() const { return !threadIsProcessing; }
  // Waits for the worker to end; a disabled recorder's worker drains its queue first.
  void Join();

 private:
  bool setUp_ = false;
  std::mutex queueLock_;
  std::deque<std::vector<uint8_t>> frameQueue_;
  std::vector<std::vector<uint8_t>> spare_;  // written frames' buffers, reused so capturing allocates nothing

  void Enqueue(std::vector<uint8_t> frame);
  bool TakeOldest(std::vector<uint8_t>& frame, size_t& remaining);
  void Recycle(std::vector<uint8_t> frame);
  std::vector<uint8_t> SpareBuffer();
};

}  // namespace rr
