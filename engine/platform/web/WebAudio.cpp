/*
 * Plays the mixer through the browser's Web Audio. Open builds an audio context and a script node
 * in JavaScript; whenever the node needs a block it calls the exported function at the end, which
 * goes through `sound` to Render. Until Start supplies a mixer, Render returns null and the node
 * plays silence.
 */
#include "engine/platform/web/WebAudio.h"

#include <emscripten.h>

#include "engine/audio/Mixer.h"
#include "engine/core/Log.h"

namespace rr {
namespace {

WebAudio* sound = nullptr;  // the one output the script node reaches

}  // namespace

int WebAudio::Open(int preferredRate) {
  Close();
  // Inside an immediately called function: its commas are in parentheses,
  // where the preprocessor leaves them alone.
  const int rate = EM_ASM_INT({ return (function(rate) {
    var AC = (typeof window !== 'undefined') && (window.AudioContext || window.webkitAudioContext);
    if (!AC) return 0;
    var ctx;
    try {
      // A browser may refuse the requested rate. The context then takes its own, which Open
      // returns to the caller.
      ctx = new AC({sampleRate : rate});
    } catch (e) {
      ctx = new AC();
    }
    var node = ctx.createScriptProcessor(1024, 0, 2);
    node.onaudioprocess = function(ev) {
      var out = ev.outputBuffer;
      var n = out.length;
      var l = out.getChannelData(0);
      var r = out.getChannelData(1);
      var p = _rr_web_audio_render(n);
      if (!p) {
        l.fill(0);
        r.fill(0);
        return;
      }
      // Shifting by 2 turns the byte address into a float index. The view is taken anew for each
      // block, as the heap's arrays are replaced when memory grows.
      var f = HEAPF32.subarray(p >> 2, (p >> 2) + 2 * n);
      for (var i = 0; i < n; i++) {
        l[i] = f[2 * i];
        r[i] = f[2 * i + 1];
      }
    };
    node.connect(ctx.destination);
    // Browsers hold sound back until the user acts, so these input events wake the context.
    var resume = function() {
      if (ctx.state !== 'running') ctx.resume();
    };
    ['pointerdown', 'touchend', 'mousedown', 'keydown'].forEach(function(t) {
      document.addEventListener(t, resume, true);
    });
    Module.rrAudio = {context : ctx, node : node, resume : resume};
    return ctx.sampleRate | 0;
  })($0); }, preferredRate);
  if (rate <= 0) {
    Log::Warning("no audio: this browser has no Web Audio");
    return 0;
  }
  open_ = true;
  sound = this;
  if (rate != preferredRate) Log::Info(Str("audio runs at ", rate, " Hz"));
  return rate;
}

void WebAudio::Start(Mixer* mixer) {
  if (open_) mixer_ = mixer;
}

void WebAudio::Close() {
  if (!open_) return;
  EM_ASM({ (function() {
    var a = Module.rrAudio;
    if (!a) return;
    a.node.disconnect();
    a.context.close();
    ['pointerdown', 'touchend', 'mousedown', 'keydown'].forEach(function(t) {
      document.removeEventListener(t, a.resume, true);
    });
    Module.rrAudio = null;
  })(); });
  open_ = false;
  mixer_ = nullptr;
  if (sound == this) sound = nullptr;
}

float* WebAudio::Render(int frames) {
  if (!mixer_ || frames <= 0) return nullptr;
  block_.resize(static_cast<std::size_t>(frames) * 2);
  mixer_->Render(block_.data(), frames);
  // The block stays owned by this object; the script copies it out before the next call can resize
  // it.
  return block_.data();
}

}  // namespace rr

extern "C" EMSCRIPTEN_KEEPALIVE float* rr_web_audio_render(int frames) {
  return rr::sound ? rr::sound->Render(frames) : nullptr;
}
