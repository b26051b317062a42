/*
 * Captures the screen on the frame loop and saves it as BMP files on a worker thread. OnPostRender
 * works out from game time how many frames are due, reads the screen back and queues it;
 * EncodeAndSave takes the oldest frame, hands its buffer back for reuse and writes the file. The
 * queue and the spare buffers are shared under queueLock_. Clearing threadIsProcessing ends the
 * worker after its current frame, whatever is queued, while terminateThreadWhenDone is looked at
 * only when the queue is found empty.
 */
#include "tools/ScreenRecorder.h"

#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "engine/core/GameObject.h"
#include "engine/core/Log.h"
#include "engine/core/Scene.h"
#include "engine/render/Camera.h"
#include "engine/render/Graphics.h"
#include "engine/render/RenderContext.h"
#include "tools/BitmapEncoder.h"

namespace rr {

// Destroying a std::thread that is still joinable ends the program, so the worker is joined here
// too; after an earlier Join this does nothing.
ScreenRecorder::~ScreenRecorder() { Join(); }

void ScreenRecorder::Start() {
  if (setUp_) return;
  setUp_ = true;
  Application* app = scene().services.app;
  // Keeps the division below and the modulo in OnPostRender away from zero.
  if (frameRate < 1) frameRate = 1;
  if (app) app->targetFrameRate = frameRate;
  persistentDataPath = (app ? app->dataPath : std::string(".")) + "/ScreenRecorder";
  Log::Info("Capturing to: " + persistentDataPath + "/");
  std::error_code ec;
  std::filesystem::create_directories(persistentDataPath, ec);
  if (ec) Log::Error("ScreenRecorder: cannot create " + persistentDataPath + ": " + ec.message());
  // What is read back is the screen: its size, when drawn, is the one that counts
  // (a letterboxed camera covers less of it).
  RenderContext* render = scene().services.render;
  if (const GraphicsDevice* device = render ? render->device : nullptr) {
    screenWidth = device->ScreenSize().x;
    screenHeight = device->ScreenSize().y;
  } else if (const Camera* cam = gameObject().GetComponent<Camera>()) {
    screenWidth = cam->pixelWidth;
    screenHeight = cam->pixelHeight;
  } else if (app) {
    screenWidth = app->screenWidth;
    screenHeight = app->screenHeight;
  }
  {
    std::lock_guard lock(queueLock_);
    frameQueue_.clear();
  }
  frameNumber = 0;
  savingFrameNumber = 0;
  captureFrameTime = 1.0f / static_cast<float>(frameRate);
  lastFrameTime = scene().time.time;
  // Assigning over a joinable std::thread ends the program, so an earlier worker must be joined
  // first.
  if (encoderThread.joinable()) {
    threadIsProcessing = false;
    encoderThread.join();
  }
  terminateThreadWhenDone = false;
  // Both flags are set before the thread starts: its loop would exit at once if this one were
  // still false. The folder and the screen size are also settled by now, as the worker reads them
  // without a lock.
  threadIsProcessing = true;
  try {
    encoderThread = std::thread(&ScreenRecorder::EncodeAndSave, this);
  } catch (const std::system_error& e) {
    // A platform without threads (a browser build without them) records nothing.
    threadIsProcessing = false;
    Log::Error(Str("ScreenRecorder: no worker thread: ", e.what()));
    SetEnabled(false);
  }
}

void ScreenRecorder::OnPostRender() {
  if (!setUp_) return;
  // The worker ended on a write failure: nothing more would reach the disk.
  if (!threadIsProcessing) {
    SetEnabled(false);
    return;
  }
  // Numbers start at 0 and maxFrames is itself captured, so maxFrames = 2 gives frames 0, 1 and 2.
  if (frameNumber > maxFrames) {
    terminateThreadWhenDone = true;
    SetEnabled(false);
    return;
  }
  RenderContext* render = scene().services.render;
  GraphicsDevice* device = render ? render->device : nullptr;
  if (!device) {
    Log::Error("ScreenRecorder: nothing is drawn without a graphics device");
    SetEnabled(false);
    return;
  }
  const glm::ivec2 size = device->ScreenSize();
  if (size.x != screenWidth || size.y != screenHeight) {
    threadIsProcessing = false;
    SetEnabled(false);
    Log::Error("ScreenRecorder render target size has changed!");
    return;
  }

  const float now = scene().time.time;
  // Game time is a sum of float frame times: a boundary missed by rounding
  // noise still counts, or a frame landing on each boundary would be skipped
  // once and doubled the next.
  const double step = static_cast<double>(captureFrameTime);
  auto interval = [step](float t) { return static_cast<long long>(std::trunc(static_cast<double>(t) / step + 1e-3)); };
  // Counts the capture boundaries crossed since the last call. At 30 per second, going from 1.0 s
  // to 1.1 s moves from interval 30 to 33, so n is 3 and the same image is queued three times to
  // keep the recording in step with game time.
  const long long n = interval(now) - interval(lastFrameTime);
  // Moved on even when nothing is due. No time is lost, because intervals are counted from time
  // zero and not from the last capture.
  lastFrameTime = now;
  if (n < 1) return;
  tempTexture2D = SpareBuffer();
  int w = 0, h = 0;
  if (!device->ReadPixels(nullptr, tempTexture2D, w, h) || w != screenWidth || h != screenHeight) {
    Log::Error("ScreenRecorder: the frame could not be read back; the recording stops");
    SetEnabled(false);
    return;
  }
  for (long long i = 0; i < n && frameNumber <= maxFrames; ++i) {
    // Earlier repeats are queued as copies; only the last one gives the buffer away, as nothing
    // reads it afterwards.
    const bool last = i + 1 == n || frameNumber == maxFrames;
    Enqueue(last ? std::move(tempTexture2D) : tempTexture2D);
    ++frameNumber;
    if (frameNumber % frameRate == 0) Log::Info("Frame " + std::to_string(frameNumber));
  }
}

void ScreenRecorder::OnDisable() {
  if (!setUp_) return;
  if (Application* app = scene().services.app) app->targetFrameRate = -1;
  // Only asks the worker to finish, so disabling does not block; Join does the waiting.
  terminateThreadWhenDone = true;
}

void ScreenRecorder::OnApplicationQuit() { SetEnabled(false); }

void ScreenRecorder::OnDestroy() { Join(); }

void ScreenRecorder::Join() {
  if (!encoderThread.joinable()) return;
  // Without this the worker would keep polling an empty queue and the join would not return.
  terminateThreadWhenDone = true;
  encoderThread.join();
}

void ScreenRecorder::Enqueue(std::vector<uint8_t> frame) {
  std::lock_guard lock(queueLock_);
  frameQueue_.push_back(std::move(frame));
}

bool ScreenRecorder::TakeOldest(std::vector<uint8_t>& frame, size_t& remaining) {
  std::lock_guard lock(queueLock_);
  if (frameQueue_.empty()) return false;
  frame = std::move(frameQueue_.front());
  frameQueue_.pop_front();
  remaining = frameQueue_.size();
  return true;
}

void ScreenRecorder::Recycle(std::vector<uint8_t> frame) {
  std::lock_guard lock(queueLock_);
  // The cap keeps a long backlog from leaving its memory behind: buffers beyond four are freed.
  if (spare_.size() < 4) spare_.push_back(std::move(frame));
}

std::vector<uint8_t> ScreenRecorder::SpareBuffer() {
  std::lock_guard lock(queueLock_);
  // An empty vector when no written frame has come back yet, as on the first capture.
  if (spare_.empty()) return {};
  std::vector<uint8_t> b = std::move(spare_.back());
  spare_.pop_back();
  return b;
}

size_t ScreenRecorder::QueuedFrames() {
  std::lock_guard lock(queueLock_);
  return frameQueue_.size();
}

void ScreenRecorder::EncodeAndSave() {
  Log::Info("SCREENRECORDER IO THREAD STARTED");
  std::vector<uint8_t> frame, rgb;
  size_t remaining = 0;
  bool failed = false;
  // `frame` and `rgb` live outside the loop, so `rgb` keeps its memory from one frame to the next.
  while (threadIsProcessing) {
    if (TakeOldest(frame, remaining)) {
      const int number = savingFrameNumber;
      const std::string path = persistentDataPath + "/frame" + std::to_string(number) + ".bmp";
      // RGBA as read back to the encoder's RGB; a short frame gives a short
      // array, which the encoder refuses.
      const size_t pixels = frame.size() / 4;
      rgb.resize(pixels * 3);
      for (size_t i = 0; i < pixels; ++i) {
        rgb[i * 3] = frame[i * 4];
        rgb[i * 3 + 1] = frame[i * 4 + 1];
        rgb[i * 3 + 2] = frame[i * 4 + 2];
      }
      // The pixels are already copied into `rgb`, so the buffer can go back to the frame loop
      // before the slow disk write.
      Recycle(std::move(frame));
      std::string error;
      if (!BitmapEncoder::WriteBitmap(path, screenWidth, screenHeight, rgb, &error)) {
        size_t dropped = 0;
        {
          std::lock_guard lock(queueLock_);
          dropped = frameQueue_.size();
          frameQueue_.clear();
        }
        Log::Error("ScreenRecorder: " + error + "; recording stopped, " + std::to_string(dropped) +
                   " queued frames dropped");
        failed = true;
        break;
      }
      // Advances only after a successful write, so the file numbers have no gaps.
      savingFrameNumber = number + 1;
      Log::Info("Saved " + std::to_string(number + 1) + " frames. " + std::to_string(remaining) +
                " frames remaining.");
    } else if (terminateThreadWhenDone) {
      break;
    } else {
      // The queue has no wake-up signal, so the worker polls it, with a short sleep to avoid
      // spinning.
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
  }
  terminateThreadWhenDone = false;
  // This is how finished() and OnPostRender learn that the worker has ended, after a write failure
  // as well.
  threadIsProcessing = false;
  if (!failed) Log::Info("SCREENRECORDER IO THREAD FINISHED");
}

}  // namespace rr
