/*
 * Turns a posted run into a score by playing it in a child process and reading the trace that
 * process leaves behind. The constructor first asks the game for its version, and without one
 * every replay fails early. TrySubmit queues a job, and a pool worker then runs Replay and hands
 * its result to the callback. Replay checks the inputs before it starts a process, and gives each
 * run a temporary directory of its own, so workers share no files.
 */
#include "server/RunReplayer.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include "engine/input/RunRecord.h"

namespace rr {
namespace fs = std::filesystem;

namespace {

// Runs `args` with no input, its output to `out` (empty: nowhere); kills it past
// `limit`. Returns the exit status, -1 when killed or not started.
int RunChild(const std::vector<std::string>& args, const std::string& out, std::chrono::milliseconds limit) {
  pid_t pid = fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    int null = open("/dev/null", O_RDWR);
    int target = out.empty() ? null : open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    dup2(null, STDIN_FILENO);
    dup2(target, STDOUT_FILENO);
    dup2(null, STDERR_FILENO);
    // A replay is the simulation alone: a bounded amount of memory and no more
    // CPU time than it was given.
    rlimit memory{rlim_t{1} << 30, rlim_t{1} << 30};
    setrlimit(RLIMIT_AS, &memory);
    // Rounded up to whole seconds, so 2500 ms allows 3 s of CPU time. This cannot replace the
    // deadline below, because a child that sleeps uses no CPU time.
    auto seconds = static_cast<rlim_t>(limit.count() / 1000 + 1);
    rlimit cpu{seconds, seconds};
    setrlimit(RLIMIT_CPU, &cpu);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stream buffers copied from
    // the parent, which must not run or be flushed twice.
    _exit(127);
  }
  auto deadline = std::chrono::steady_clock::now() + limit;
  for (;;) {
    int status = 0;
    // WNOHANG keeps this a poll, so the deadline is still checked while the child runs.
    pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(pid, SIGKILL);
      // Reaps the killed child, which would otherwise stay behind as a zombie.
      waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The last frame any input line names; -1 when a line is not "<frame> ...".
long LastFrame(const std::string& inputs) {
  long last = 0;
  std::istringstream lines(inputs);
  for (std::string line; std::getline(lines, line);) {
    std::size_t a = line.find_first_not_of(" \t\r");
    if (a == std::string::npos || line[a] == '#') continue;
    char* end = nullptr;
    long frame = std::strtol(line.c_str() + a, &end, 10);
    if (end == line.c_str() + a || frame < 1) return -1;
    last = std::max(last, frame);
  }
  return last;
}

}  // namespace

// Goes by the running executable's own path, so the working directory does not matter. The result
// is empty when the link cannot be read or no such file stands beside it.
std::string DefaultReplayGame() {
  std::error_code ec;
  fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (ec) return {};
  fs::path game = self.parent_path() / "rungrush";
  return fs::exists(game, ec) ? game.string() : std::string();
}

RunReplayer::RunReplayer(std::string game, int threads, std::size_t queueLimit, std::chrono::milliseconds timeLimit)
    : game_(std::move(game)), timeLimit_(timeLimit), pool_(threads, queueLimit) {
  if (game_.empty()) return;
  // This names a file, not a directory; the process id keeps servers running side by side from
  // overwriting each other's answer.
  std::string dir = (fs::temp_directory_path() / ("rr-replay-version-" + std::to_string(getpid()))).string();
  if (RunChild({game_, "--simulation-version"}, dir, std::chrono::seconds(10)) == 0) {
    std::string text = ReadAll(dir);
    char* end = nullptr;
    long v = std::strtol(text.c_str(), &end, 10);
    // Output that does not start with a number leaves version_ at -1, just as a failed start does.
    if (end != text.c_str() && v >= 0) version_ = static_cast<int>(v);
  }
  std::error_code ec;
  fs::remove(dir, ec);
}

bool RunReplayer::TrySubmit(std::int32_t seed, SeedAnswer answer, std::string inputs, bool record, Done&& done) {
  // The job is shared between this call and the queued work, so the callback can be taken back out
  // when the pool refuses. It has to be filled in before pool_.TrySubmit, as a worker may start at
  // once.
  auto job = std::make_shared<std::pair<std::string, Done>>(std::move(inputs), Done());
  StorePool::Work work = [this, seed, answer, job, record] { job->second(Replay(seed, answer, job->first, record)); };
  job->second = std::move(done);
  if (pool_.TrySubmit(std::move(work))) return true;
  done = std::move(job->second);
  return false;
}

ReplayResult RunReplayer::Replay(std::int32_t seed, SeedAnswer answer, const std::string& posted, bool record) const {
  if (version_ < 0) return {ReplayResult::Kind::Failed, 0, "no game to replay with"};
  std::string decoded;
  if (record) {
    std::string error;
    RunRecordLimits limits;
    limits.maxStep = kMaxSteps;
    std::optional<std::string> text = RunRecord::ToText(posted, limits, error);
    if (!text) return {ReplayResult::Kind::Refused, 0, "bad run record: " + error};
    decoded = std::move(*text);
  }
  const std::string& inputs = record ? decoded : posted;
  long last = LastFrame(inputs);
  if (last < 0) return {ReplayResult::Kind::Refused, 0, "inputs are not step-stamped lines"};
  if (last > kMaxSteps) return {ReplayResult::Kind::Refused, 0, "run longer than 30 minutes"};

  char pattern[] = "/tmp/rr-replay.XXXXXX";
  if (!mkdtemp(pattern)) return {ReplayResult::Kind::Failed, 0, "no room for a replay"};
  std::string dir = pattern;
  {
    // The unnamed stream closes at the end of this statement, so the inputs are fully written out
    // before the child opens them.
    std::ofstream(dir + "/inputs.txt") << inputs;
  }
  // A last input at step 500 gives 4100 frames; one at 106000 would give 109600 and is cut to
  // 108000.
  long frames = std::min<long>(kMaxSteps, last + 3600);
  std::vector<std::string> args = {game_, "--headless", "--seed", std::to_string(seed), "--input", dir + "/inputs.txt",
                                   "--frames", std::to_string(frames), "--data-dir", dir + "/data", "--server",
                                   "http://127.0.0.1:9", "--mute", "--trace", dir + "/trace.jsonl"};
  // Passed as before@step, so a stored seed of 7 answered in step 120 becomes "7@120".
  if (answer.step >= 0) args.insert(args.end(), {std::string("--seed-answer"), std::to_string(answer.before) + "@" + std::to_string(answer.step)});
  int rc = RunChild(args, "", timeLimit_);
  // Must be read before remove_all deletes the directory it lies in.
  std::string trace = ReadAll(dir + "/trace.jsonl");
  std::error_code ec;
  fs::remove_all(dir, ec);
  if (rc == 2 || rc == 1) return {ReplayResult::Kind::Refused, 0, "the game could not read the inputs"};
  if (rc != 0) return {ReplayResult::Kind::Refused, 0, "the replay did not finish in time"};

  static const std::string kDeath = "\"ev\":\"death\",\"score\":";
  // The session's last run is the one posted: earlier ones were posted at their own ends.
  std::size_t at = trace.rfind(kDeath);
  if (at == std::string::npos) return {ReplayResult::Kind::Refused, 0, "no run ended in the replay"};
  double score = std::strtod(trace.c_str() + at + kDeath.size(), nullptr);
  // Written as a negated comparison so that NaN is refused too. The upper bound keeps the cast
  // below within 32 bits; the cast drops the fraction, so 1234.9 scores 1234.
  if (!(score >= 0) || score > 2147483647.0) return {ReplayResult::Kind::Refused, 0, "score out of range"};
  return {ReplayResult::Kind::Played, static_cast<std::int32_t>(score), {}};
}

}  // namespace rr
