/*
 * Formats a text line for an answered request and leaves it in a buffer that a background thread
 * empties to stderr about every 100 ms. Statuses below 400 go straight into the caller's slot; the
 * others pass through the sampler, whose callback appends to one shared slot. The writer thread
 * collects the slots in Flush, and Stop joins that thread before making the last pass itself, so
 * two flushes never overlap.
 */
#include "server/AccessLog.h"

#include <cstdio>

#include "engine/core/Log.h"

namespace rr {

namespace {
constexpr auto kFlushEvery = std::chrono::milliseconds(100);
// A slot the writer cannot empty fast enough (stderr blocked) stops growing here.
constexpr std::size_t kMaxBuffered = 8 << 20;
}  // namespace

AccessLog::AccessLog(int slots)
    : enabled_(Log::Level() <= LogLevel::Info),
      sampler_([this](std::string_view line) { Append(sampled_, Str("[info] ", line, '\n')); }) {
  for (int i = 0; i < std::max(1, slots); ++i) slots_.push_back(std::make_unique<Slot>());
  writer_ = std::thread([this] {
    std::unique_lock lock(wakeMutex_);
    while (!stopping_) {
      wake_.wait_for(lock, kFlushEvery, [&] { return stopping_; });
      // The lock is given up while writing, so Stop can set its flag even when stderr blocks.
      lock.unlock();
      Flush();
      lock.lock();
    }
  });
}

AccessLog::~AccessLog() { Stop(); }

void AccessLog::Stop() {
  {
    std::lock_guard lock(wakeMutex_);
    // A second call returns here, as when the destructor follows an explicit Stop.
    if (stopping_) return;
    stopping_ = true;
  }
  wake_.notify_all();
  if (writer_.joinable()) writer_.join();
  sampler_.Flush(LogSampler::Clock::now() + std::chrono::hours(1));
  Flush();
}

void AccessLog::Append(Slot& slot, std::string_view line) {
  std::lock_guard lock(slot.mutex);
  if (slot.text.size() + line.size() > kMaxBuffered) {
    ++slot.dropped;
    return;
  }
  slot.text.append(line);
}

void AccessLog::Line(int slot, std::string_view method, std::string_view path, int status, long long micros,
                     bool delivered) {
  if (!enabled_) return;
  char line[320];
  int n = std::snprintf(line, sizeof line, "[info] %.*s %.*s %d %lldus%s\n", static_cast<int>(method.size()),
                        method.data(), static_cast<int>(std::min<std::size_t>(path.size(), 200)), path.data(), status,
                        micros, delivered ? "" : " (not delivered)");
  // snprintf returns the length it wanted, which can exceed the buffer, so the view is capped at
  // 319 characters.
  std::string_view text(line, static_cast<std::size_t>(std::min<int>(n, sizeof line - 1)));
  if (status >= 400) {
    char kind[280];
    int k = std::snprintf(kind, sizeof kind, "%d %.*s %.*s", status, static_cast<int>(method.size()), method.data(),
                          static_cast<int>(std::min<std::size_t>(path.size(), 200)), path.data());
    text.remove_prefix(7);  // the sampler adds the level again
    text.remove_suffix(1);
    sampler_.Write(std::string_view(kind, static_cast<std::size_t>(std::min<int>(k, sizeof kind - 1))), text);
    return;
  }
  Append(*slots_[static_cast<std::size_t>(slot) % slots_.size()], text);
}

void AccessLog::Flush() {
  sampler_.Flush();
  std::string out;
  auto take = [&](Slot& s) {
    // The lock covers the copying alone. The write to stderr comes after it, so a blocked stderr
    // holds up this thread and not the network threads.
    std::lock_guard lock(s.mutex);
    out += s.text;
    s.text.clear();
    if (s.dropped) {
      out += Str("[warning] ", s.dropped, " access log lines dropped: stderr is not keeping up\n");
      s.dropped = 0;
    }
  };
  for (auto& s : slots_) take(*s);
  take(sampled_);
  if (!out.empty()) {
    std::fwrite(out.data(), 1, out.size(), stderr);
    std::fflush(stderr);
  }
}

}  // namespace rr
