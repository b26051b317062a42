#include "online/Leaderboard.h"

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>
#include <vector>

#include "engine/core/Application.h"
#include "engine/core/Log.h"
#include "engine/core/Transform.h"
#include "engine/input/Input.h"
#include "engine/input/InputRecorder.h"
#include "engine/input/RunRecord.h"
#include "engine/net/Deflate.h"
#include "engine/net/Md5.h"
#include "engine/storage/Settings.h"
#include "engine/ui/Text.h"
#include "game/Simulation.h"

namespace rr {
namespace {

constexpr const char* kTokenHeader = "X-Player-Token";

int CharCount(const std::string& utf8) {
  int n = 0;
  for (char c : utf8) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return n;
}

std::vector<std::string_view> Split(std::string_view text, char sep) {
  std::vector<std::string_view> out;
  size_t start = 0;
  for (size_t at; (at = text.find(sep, start)) != std::string_view::npos; start = at + 1) {
    out.push_back(text.substr(start, at - start));
  }
  out.push_back(text.substr(start));
  return out;
}

// The id on an answer's first line: a signed 32-bit decimal integer, white space around it allowed.
std::optional<int32_t> FirstLineId(std::string_view answer) {
  std::string_view line = answer.substr(0, answer.find('\n'));
  constexpr std::string_view kSpace = " \t\r\n\v\f";
  const size_t first = line.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return std::nullopt;
  line = line.substr(first, line.find_last_not_of(kSpace) - first + 1);
  if (line.size() > 1 && line[0] == '+' && line[1] != '-') line.remove_prefix(1);
  int32_t value = 0;
  auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), value);
  if (ec != std::errc() || end != line.data() + line.size()) return std::nullopt;
  return value;
}

// A whole non-negative decimal number, nothing around it.
std::optional<long long> Number(std::string_view text) {
  long long v = -1;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
  if (ec != std::errc() || end != text.data() + text.size() || v < 0) return std::nullopt;
  return v;
}

// A token goes back out as a header value: printable ASCII only, no spaces, bounded.
bool UsableToken(std::string_view token) {
  if (token.empty() || token.size() > 256) return false;
  for (char c : token) {
    if (c < 0x21 || c > 0x7E) return false;
  }
  return true;
}

// The token travels with every post, so plain HTTP is only for a server on this machine.
bool SafeAddress(std::string_view url) {
  if (url.starts_with("https://")) return true;
  if (!url.starts_with("http://")) return false;
  std::string_view rest = url.substr(7);
  std::string_view host = rest.substr(0, rest.find_first_of(":/?#"));
  if (rest.starts_with("[")) host = rest.substr(0, rest.find(']') + 1);
  return host == "127.0.0.1" || host == "localhost" || host == "[::1]";
}

std::string Redacted(std::string text, const std::string& secret) {
  if (secret.empty()) return text;
  for (size_t at; (at = text.find(secret)) != std::string::npos;) text.replace(at, secret.size(), "[token]");
  return text;
}

// The clone's first child that carries a Text.
Text* ScoreText(GameObject& row) {
  for (GameObject* child : row.children()) {
    if (Text* t = child->GetComponent<Text>()) return t;
  }
  return nullptr;
}

}  // namespace

void Leaderboard::Awake() {
  std::string base = serverUrl;
  while (!base.empty() && base.back() == '/') base.pop_back();
  if (getURL.empty() && !base.empty()) getURL = base + "/zumbar/GetScores.php";
  if (addURL.empty() && !base.empty()) addURL = base + "/zumbar/AddScore.php";
  if (runsURL.empty() && !base.empty()) runsURL = base + "/v1/runs";
  if (boardURL.empty() && !base.empty()) boardURL = base + "/v1/board";
  if (key.size() != 15) Log::Warning(Str("Leaderboard: the shared key has ", key.size(), " characters, not 15"));
  if (Settings* st = scene().services.settings; st && st->HasKey("id")) id = st->GetInt("id", id);
  StartRoutine("AddScoreRoutine", AddScoreRoutine());
}

void Leaderboard::Start() {
  if (Text* v = version.Get()) v->text = scene().services.app ? scene().services.app->version : std::string();
}

void Leaderboard::AddScore() { StartRoutine("AddScoreRoutine", AddScoreRoutine()); }

void Leaderboard::GetScores() { StartRoutine("GetScoresRoutine", GetScoresRoutine()); }

std::string Leaderboard::Md5Sum(std::string strToEncrypt) const { return Md5Hex(strToEncrypt); }

std::string Leaderboard::PlainText(const std::string& serverText) {
  std::string out;
  out.reserve(serverText.size());
  for (char c : serverText) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (c == '<') {
      out += "\u2039";  // looks like '<' but opens no tag
    } else if (u < 0x20 || u == 0x7F) {
      out += ' ';
    } else {
      out += c;
    }
  }
  return out;
}

HttpClient* Leaderboard::ClientFor(const std::string& url) {
  HttpClient* http = scene().services.http;
  if (!http || url.empty()) return nullptr;
  if (!SafeAddress(url)) {
    Log::Warning("Leaderboard: the score server's address must be https (plain http only on this machine)");
    return nullptr;
  }
  return http;
}

std::shared_ptr<HttpRequest> Leaderboard::Send(const std::string& url, const HttpFields* fields,
                                               const HttpHeaders& headers) {
  HttpClient* http = ClientFor(url);
  if (!http) return nullptr;
  return fields ? http->Post(url, *fields, headers) : http->Get(url, headers);
}

std::shared_ptr<HttpRequest> Leaderboard::SendBytes(const std::string& url, const std::string& body,
                                                    const HttpHeaders& headers) {
  HttpClient* http = ClientFor(url);
  return http ? http->PostBytes(url, "application/octet-stream", body, headers) : nullptr;
}

Routine Leaderboard::AddScoreRoutine() {
  Settings* st = scene().services.settings;
  const std::string name = st ? st->GetString("name") : std::string();
  const std::string score = std::to_string(st ? st->GetInt("highScore") : 0);
  const HttpFields form = {{"name", name},
                           {"score", score},
                           {"hash", Md5Sum(name + score + key)},
                           {"id", std::to_string(id)},
                           {"ver", std::to_string(ver)}};
  const std::string sentToken = st ? st->GetString("token") : std::string();
  HttpHeaders headers;
  if (UsableToken(sentToken)) headers.emplace_back(kTokenHeader, sentToken);

  std::shared_ptr<HttpRequest> req = Send(addURL, &form, headers);
  if (req) co_await WaitFlag{&req->done};
  if (!req || req->failed) {
    Log::Info("not connected");
    co_return;
  }
  const std::string& answer = req->body;
  const std::string freshToken = req->ResponseHeader(kTokenHeader);

  // Takes the id from the first line, with the token that came along; false when the line is no id.
  auto takeId = [&]() -> bool {
    std::optional<int32_t> newId = FirstLineId(answer);
    if (!newId) {
      Log::Warning("Leaderboard: the answer's first line is not an id");
      return false;
    }
    id = *newId;
    if (st) {
      st->SetInt("id", id);
      if (UsableToken(freshToken)) {
        st->SetString("token", freshToken);
      } else if (!freshToken.empty()) {
        Log::Warning("Leaderboard: ignored a malformed player token");
      }
    }
    return true;
  };

  if (!st || st->GetInt("firstTimePlayed") <= 1) {
    if (!takeId()) co_return;
    if (st) {
      st->SetInt("firstTimePlayed", 2);
      st->SetInt("highScore", 0);
      st->SetString("name", "none");
    }
  }
  Log::Info(Redacted(Redacted(answer, freshToken), sentToken));
  if (answer.find("reset needed") != std::string::npos) {
    if (!takeId()) co_return;
    if (st) st->SetInt("highScore", 0);
  }
  if (st) st->Save();
}

void Leaderboard::PostRun(int32_t score, int32_t seed, int32_t seedBefore, int seedStep) {
  StartRoutine("PostRunRoutine", PostRunRoutine(score, seed, seedBefore, seedStep));
}

Routine Leaderboard::PostRunRoutine(int32_t score, int32_t seed, int32_t seedBefore, int seedStep) {
  Input* input = scene().services.input;
  const InputRecorder* rec = input ? input->recorder : nullptr;
  Settings* st = scene().services.settings;
  const std::string token = st ? st->GetString("token") : std::string();
  if (!rec || id < 0 || !UsableToken(token)) co_return;  // nothing to replay, or nobody to credit it to
  // The server replays at most 30 minutes of steps from the game's start.
  if (rec->frameCount && *rec->frameCount > kMaxRunSteps) {
    Log::Info("run not posted: the session is longer than the server replays");
    co_return;
  }
  // The compact record (a few bytes an event); the text form only if it cannot be made.
  std::string error;
  std::optional<std::string> record = RunRecord::FromText(rec->text(), true, error);
  if (!record) Log::Warning(Str("Leaderboard: run posted as text: ", error));
  if (record && !RunRecord::CanCompress()) {
    // No zlib in this build (the browser): the page deflates it, or it goes plain.
    std::shared_ptr<Deflation> packed = StartDeflate(record->substr(1));
    co_await WaitFlag{&packed->done};
    if (packed->ok) *record = static_cast<char>(RunRecord::kDeflated) + packed->bytes;
  }
  HttpFields form = {{"score", std::to_string(score)},
                     {"seed", std::to_string(seed)},
                     {"sim", std::to_string(kSimulationVersion)},
                     {"id", std::to_string(id)},
                     {"ver", std::to_string(ver)}};
  if (seedStep >= 0) form.insert(form.end(), {{"seedBefore", std::to_string(seedBefore)}, {"seedStep", std::to_string(seedStep)}});
  std::shared_ptr<HttpRequest> req;
  if (record) {
    // The record's bytes as the body (base64 would add a third), the fields in the query.
    const char* join = runsURL.find('?') == std::string::npos ? "?" : "&";
    req = SendBytes(runsURL + join + FormEncode(form), *record, {{kTokenHeader, token}});
  } else {
    form.emplace_back("inputs", rec->text());
    req = Send(runsURL, &form, {{kTokenHeader, token}});
  }
  if (!req) co_return;
  Text* shown = runStatus.Get();
  if (shown) shown->text.clear();
  co_await WaitFlag{&req->done};
  if (req->failed) {
    // 409: another score, day or simulation; 422: a run the server could not play.
    runVerdict = req->status == 409 || req->status == 422 ? "refused" : "";
    // A server that replays another simulation says which: this game needs updating.
    const std::string serverSim = req->ResponseHeader("X-Simulation-Version");
    if (req->status == 409 && !serverSim.empty() && serverSim != std::to_string(kSimulationVersion)) {
      runVerdict = "outdated";
    }
    if (shown && !runVerdict.empty()) shown->text = runVerdict == "outdated" ? kOutdated : "RUN NOT VERIFIED";
    Log::Info(Str("run not verified: ", req->error));
    co_return;
  }
  runVerdict = "verified";
  std::string said = req->body;
  std::replace(said.begin(), said.end(), '\n', ' ');
  while (!said.empty() && said.back() == ' ') said.pop_back();
  Log::Info(Str("run ", said));
  // "verified N" then "best M": the best is what the board shows as verified.
  if (const size_t at = req->body.find("best "); at != std::string::npos && st) {
    if (std::optional<int32_t> best = FirstLineId(std::string_view(req->body).substr(at + 5))) {
      st->SetInt("verifiedBest", *best);
      st->Save();
    }
  }
  if (shown) {
    const bool bestVerified = st && st->GetInt("verifiedBest") >= st->GetInt("highScore");
    shown->text = bestVerified ? "BEST VERIFIED" : "RUN VERIFIED";
  }
}

Routine Leaderboard::GetScoresRoutine() {
  std::shared_ptr<HttpRequest> req = Send(boardURL, nullptr, {});
  if (req) co_await WaitFlag{&req->done};
  // A server that has no board (404, 405) still has the game's list.
  if (!req || (req->failed && (req->status == 404 || req->status == 405))) {
    const HttpFields form = {{"ver", std::to_string(ver)}};
    req = Send(getURL, &form, {});
    if (req) co_await WaitFlag{&req->done};
  }
  if (!req || req->failed) {
    Log::Info("not connected");
    // The list stays as it was; with none yet, an empty screen would look broken.
    GameObject* rows = content.Get();
    if (Text* t = status.Get(); t && (!rows || rows->children().empty())) {
      Settings* st = scene().services.settings;
      t->text = Str("OFFLINE: NO LIST\n\nYOUR BEST: ", st ? st->GetInt("highScore") : 0);
    }
    co_return;
  }
  if (Text* t = status.Get()) t->text.clear();
  FillList(req->body);
}

Leaderboard::Place Leaderboard::PlaceOnBoard(std::string_view list, std::string_view ownId, long long best,
                                             int fullList) {
  struct Row {
    std::string_view name;
    std::optional<long long> score;
    bool own;
  };
  std::vector<Row> rows;
  const std::vector<std::string_view> pieces = Split(list, ';');
  for (size_t i = 0; i + 1 < pieces.size() && rows.size() < static_cast<size_t>(kMaxRows); ++i) {
    const std::vector<std::string_view> f = Split(pieces[i], ',');
    if (f.size() < 3) continue;  // not a row, as on the list screen
    std::optional<long long> score;
    long long v = 0;
    if (auto [end, ec] = std::from_chars(f[1].data(), f[1].data() + f[1].size(), v);
        ec == std::errc() && end == f[1].data() + f[1].size())
      score = v;
    rows.push_back({f[0], score, f[2] == ownId});
  }
  Place out;
  auto above = [&](size_t i, int rank) {
    out.aboveRank = rank;
    out.aboveName = std::string(rows[i].name);
    out.gap = rows[i].score ? std::max(0LL, *rows[i].score - best) : -1;
  };
  for (size_t i = 0; i < rows.size(); ++i) {
    if (!rows[i].own || !rows[i].score || *rows[i].score < best) continue;
    best = *rows[i].score;
    out.rank = static_cast<int>(i) + 1;
    if (i > 0) above(i - 1, out.rank - 1);
    return out;
  }
  // Not on the board yet (or with an older best): after everyone who has as much.
  int rank = 1;
  size_t last = rows.size();
  for (size_t i = 0; i < rows.size(); ++i) {
    if (rows[i].own) continue;
    if (rows[i].score && *rows[i].score < best) break;
    last = i;
    ++rank;
  }
  // Below everyone on a full list, the player may be far below it; with an
  // own row listed, the best takes that row's place on the list at worst.
  const bool listed = std::any_of(rows.begin(), rows.end(), [](const Row& r) { return r.own; });
  const bool belowAll = static_cast<size_t>(rank - 1) == rows.size();
  out.rank = !listed && belowAll && static_cast<int>(rows.size()) >= fullList ? 0 : rank;
  if (last < rows.size()) above(last, rank - 1);
  return out;
}

void Leaderboard::ShowPlace(long long best) {
  HidePlace();
  StartRoutine("ShowPlaceRoutine", ShowPlaceRoutine(best));
}

void Leaderboard::HidePlace() {
  StopRoutine("ShowPlaceRoutine");
  for (const Ref<Text>& r : {place, gap}) {
    if (Text* t = r.Get()) t->text.clear();
  }
}

Routine Leaderboard::ShowPlaceRoutine(long long best) {
  for (const Ref<Text>& r : {place, gap}) {
    if (Text* t = r.Get()) t->text.clear();
  }
  const HttpFields form = {{"ver", std::to_string(ver)}};
  std::shared_ptr<HttpRequest> req = Send(getURL, &form, {});
  if (!req) co_return;
  co_await WaitFlag{&req->done};
  if (req->failed) co_return;  // offline: the screen shows no rank rather than a wrong one
  Settings* st = scene().services.settings;
  const Place p = PlaceOnBoard(req->body, std::to_string(st ? st->GetInt("id") : 0), best, fullList);
  const std::string name = Shorten(PlainText(p.aboveName), 10);
  if (Text* t = place.Get()) t->text = p.rank > 0 ? Str("RANK #", p.rank) : Str("OUTSIDE THE TOP ", fullList);
  if (Text* t = gap.Get()) {
    if (p.aboveRank == 0) {
      t->text = "TOP OF THE BOARD";
    } else if (p.gap == 0) {
      t->text = Str("TIED WITH #", p.aboveRank, " ", name);
    } else if (p.gap > 0) {
      t->text = Str(p.gap, " BEHIND #", p.aboveRank, " ", name);
    }
  }
}

std::string Leaderboard::Shorten(const std::string& utf8, int chars) {
  std::vector<size_t> starts;  // byte offset of each character
  for (size_t i = 0; i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) starts.push_back(i);
  if (static_cast<int>(starts.size()) <= chars) return utf8;
  const int keep = std::max(0, chars - 1);  // ".." is two narrow dots, about one letter
  return utf8.substr(0, static_cast<size_t>(keep) < starts.size() ? starts[static_cast<size_t>(keep)] : utf8.size()) +
         "..";
}

void Leaderboard::FillList(const std::string& answer) {
  GameObject* parent = content.Get();
  if (!parent) {
    Log::Warning("Leaderboard: no content for the list");
    return;
  }
  const std::vector<GameObject*> old(parent->children().begin(), parent->children().end());
  for (GameObject* child : old) scene().Destroy(child);
  if (!template_) return;

  Settings* st = scene().services.settings;
  const std::string ownId = std::to_string(st ? st->GetInt("id") : 0);
  // The best the server replayed itself ("best M" of the last verified run).
  const int verifiedBest = st ? st->GetInt("verifiedBest") : 0;
  const std::vector<std::string_view> pieces = Split(answer, ';');
  int n = 1;
  float y = 600;
  for (size_t i = 0; i + 1 < pieces.size() && n <= kMaxRows; ++i) {
    const std::vector<std::string_view> fields = Split(pieces[i], ',');
    if (fields.size() < 3) continue;  // not a row: neither shown nor ranked
    GameObject* row = scene().Clone(template_, parent->transform().position(), glm::quat(1, 0, 0, 0), parent);
    const std::string rank = std::to_string(n);
    // Counted in the widest letter: the score keeps at least the room of a
    // short name, the name gets what is left between its column and the score.
    std::string score = PlainText(std::string(fields[1]));
    std::string name = PlainText(std::string(fields[0]));
    if (rowWidth > 0) {
      const int columns = static_cast<int>((rowWidth - nameColumn) / std::max(1.0f, widestGlyph));
      score = Shorten(score, std::max(1, columns - 5));
      name = Shorten(name, std::max(1, columns - CharCount(score) - 1));
    }
    // Marked when a replayed run reached the listed score: the board's fourth
    // field, or for the player's own row the best its last verified run brought.
    const std::optional<long long> shown = Number(fields[1]);
    const bool own = fields[2] == ownId;
    std::optional<long long> replayed = fields.size() > 3 ? Number(fields[3]) : std::nullopt;
    if (own && verifiedBest > replayed.value_or(0)) replayed = verifiedBest;
    const bool verified = shown && replayed && *replayed > 0 && *replayed >= *shown;
    std::string rowText, scoreText;
    if (own) {
      rowText = Str(kOwnColor, rank, "\t\t\t", name, "</color>");
      scoreText = Str(verified ? kVerifiedMark : "", kOwnColor, score, "</color>");
    } else {
      rowText = Str(rank, "\t\t\t", name);
      scoreText = Str(verified ? kVerifiedMark : "", score);
    }
    if (Text* t = row->GetComponent<Text>()) t->text = rowText;
    if (Text* t = ScoreText(*row)) t->text = scoreText;
    row->transform().SetLocalPosition(glm::vec3(0, y, 0));
    row->transform().SetLocalScale(glm::vec3(1, 1, 1));
    row->transform().SetLocalRotation(glm::quat(1, 0, 0, 0));
    ++n;
    y -= 100;
  }
}

}  // namespace rr
