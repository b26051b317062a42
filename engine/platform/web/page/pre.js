// Runs before main: the stored settings come back from IndexedDB into /data,
// and the music, shipped as Ogg Vorbis, is decoded by the browser into the
// WAV file the game loads. Without IndexedDB the settings last for the visit;
// without a decoder the game plays without music.
Module.preRun = Module.preRun || [];
Module.preRun.push(function () {
  FS.mkdir('/data');
  FS.mount(IDBFS, {}, '/data');
  addRunDependency('rr-settings');
  FS.syncfs(true, function (err) {
    if (err) console.warn('rungrush: stored settings unavailable: ' + err);
    else Module.rrStoreMounted = true;
    removeRunDependency('rr-settings');
  });

  var music = Module.rrMusic;
  var Offline = typeof OfflineAudioContext !== 'undefined' ? OfflineAudioContext
    : (typeof webkitOfflineAudioContext !== 'undefined' ? webkitOfflineAudioContext : null);
  if (!music || !Offline) return;
  addRunDependency('rr-music');
  fetch(music).then(function (r) {
    if (!r.ok) throw new Error('HTTP ' + r.status);
    return r.arrayBuffer();
  }).then(function (bytes) {
    var ctx = new Offline(2, 1, 48000);
    return new Promise(function (ok, fail) { ctx.decodeAudioData(bytes, ok, fail); });
  }).then(function (audio) {
    FS.mkdirTree('/assets/audio');
    FS.writeFile('/assets/audio/music.wav', rrWav(audio));
  }).catch(function (e) {
    console.warn('rungrush: no music: ' + e);
  }).then(function () { removeRunDependency('rr-music'); });
});

// 16-bit PCM WAV of a decoded buffer (1 or 2 channels).
function rrWav(audio) {
  var channels = Math.min(2, audio.numberOfChannels), frames = audio.length, rate = audio.sampleRate;
  var bytes = new Uint8Array(44 + frames * channels * 2);
  var v = new DataView(bytes.buffer);
  function text(at, s) { for (var i = 0; i < s.length; i++) bytes[at + i] = s.charCodeAt(i); }
  text(0, 'RIFF'); v.setUint32(4, 36 + frames * channels * 2, true); text(8, 'WAVE');
  text(12, 'fmt '); v.setUint32(16, 16, true); v.setUint16(20, 1, true); v.setUint16(22, channels, true);
  v.setUint32(24, rate, true); v.setUint32(28, rate * channels * 2, true); v.setUint16(32, channels * 2, true);
  v.setUint16(34, 16, true); text(36, 'data'); v.setUint32(40, frames * channels * 2, true);
  var data = [];
  for (var c = 0; c < channels; c++) data.push(audio.getChannelData(c));
  var at = 44;
  for (var i = 0; i < frames; i++) {
    for (var c = 0; c < channels; c++) {
      var s = Math.max(-1, Math.min(1, data[c][i]));
      v.setInt16(at, s < 0 ? s * 32768 : s * 32767, true);
      at += 2;
    }
  }
  return bytes;
}
