/*
 * Plays levels written as text, seven cell codes to a row. ParseLevel turns a level into rows and
 * a list of issues, RowsOf keeps the parsed rows for reuse, and AppendLevel puts them at the end
 * of a bounded queue. Each time the timer runs out, Update picks a column and SpawnNext takes that
 * column's next code from the queue, adding the following level when the column has run dry.
 * Columns therefore move through the rows at their own pace.
 */
#include "ladders/LadderGenerator2.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <climits>

#include "engine/core/Log.h"
#include "engine/core/Random.h"
#include "engine/core/Trace.h"
#include "engine/render/Camera.h"
#include "game/GameManager.h"
#include "game/RunState.h"
#include "ladders/Ladder.h"
#include "ladders/LadderGenerator.h"

namespace rr {

namespace {

// The cast is needed because isspace is undefined for negative char values.
bool Space(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

std::string_view Trim(std::string_view s) {
  while (!s.empty() && Space(s.front())) s.remove_prefix(1);
  while (!s.empty() && Space(s.back())) s.remove_suffix(1);
  return s;
}

// A signed decimal integer with white space around it, nothing else.
bool ParseCell(std::string_view field, int& out) {
  field = Trim(field);
  // from_chars does not accept a leading plus sign, so it is taken off here.
  if (!field.empty() && field.front() == '+') field.remove_prefix(1);
  if (field.empty()) return false;
  long long v = 0;
  const auto [end, ec] = std::from_chars(field.data(), field.data() + field.size(), v);
  // The end test rejects text such as 3x, where parsing stops early, and the range test rejects
  // 3000000000, which fits v but not an int.
  if (ec != std::errc() || end != field.data() + field.size() || v < INT_MIN || v > INT_MAX) return false;
  out = static_cast<int>(v);
  return true;
}

std::string Shown(std::string_view field) {
  std::string s(field.substr(0, 20));
  if (field.size() > 20) s += "...";
  return s;
}

}  // namespace

// Problems are reported but do not stop the parse: a bad cell becomes 0, a short row is dropped
// and the rest is still returned, so a caller that wants to refuse a level has to ask HasErrors.
// Lines and columns in the issues count from 1, and 0 stands for no particular place.
std::vector<LadderGenerator2::LadderQueue::Row> LadderGenerator2::ParseLevel(std::string_view text,
                                                                              std::vector<LevelIssue>& issues) {
  std::vector<LadderQueue::Row> rows;
  std::array<bool, NUM_COLS> used{};
  bool anyLadder = false;
  int lineNo = 0;
  size_t pos = 0;
  while (pos <= text.size()) {
    size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    std::string_view line = text.substr(pos, end - pos);
    const bool last = end == text.size();
    pos = end + 1;
    ++lineNo;
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    // Blank lines (the piece after a final line feed among them) and comments hold no row.
    if (Trim(line).empty() || Trim(line).front() == '#') {
      if (last) break;
      continue;
    }
    std::vector<std::string_view> fields;
    size_t f = 0;
    while (true) {
      // Each single space splits, so two in a row make an empty cell: a 1, two spaces and then 2 3
      // 4 5 6 count as seven fields, the second of which is reported and read as 0.
      const size_t sp = line.find(' ', f);
      fields.push_back(line.substr(f, sp == std::string_view::npos ? std::string_view::npos : sp - f));
      if (sp == std::string_view::npos) break;
      f = sp + 1;
    }
    if (fields.size() < NUM_COLS) {
      issues.push_back({lineNo, static_cast<int>(fields.size()), true,
                        Str("a row needs 7 cells separated by single spaces, this one has ", fields.size())});
      if (last) break;
      continue;
    }
    if (fields.size() > NUM_COLS) {
      // A trailing space makes one empty extra field; only say something about real text.
      bool extra = false;
      for (size_t k = NUM_COLS; k < fields.size(); ++k) extra = extra || !Trim(fields[k]).empty();
      if (extra) issues.push_back({lineNo, NUM_COLS + 1, false, "fields after the seventh are ignored"});
    }
    LadderQueue::Row row{};
    for (int c = 0; c < NUM_COLS; ++c) {
      int v = 0;
      if (!ParseCell(fields[static_cast<size_t>(c)], v)) {
        issues.push_back({lineNo, c + 1, true,
                          Str("'", Shown(fields[static_cast<size_t>(c)]), "' is not a whole number (it would read as 0)")});
        v = 0;
      } else if (v < -1 || v > 7) {
        issues.push_back({lineNo, c + 1, false, Str("unknown code ", v, " plays as a follow ladder")});
      }
      row[static_cast<size_t>(c)] = v;
      // FindNextAtCol hands out neither 0 nor -1 as a ladder, so neither counts as use of the
      // column.
      if (v != 0 && v != -1) {
        used[static_cast<size_t>(c)] = true;
        anyLadder = true;
      }
    }
    rows.push_back(row);
    if (last) break;
  }
  if (!anyLadder) {
    issues.push_back({0, 0, true, "the level holds no ladder"});
  } else {
    for (int c = 0; c < NUM_COLS; ++c) {
      if (!used[static_cast<size_t>(c)]) {
        issues.push_back({0, c + 1, false,
                          Str("column ", c + 1, " has no ladder: each of its spawns appends the level again")});
      }
    }
  }
  // AddRows takes a level whole or not at all, so one longer than the queue could never be played.
  if (static_cast<int>(rows.size()) > LadderQueue::MAX_ROWS) {
    issues.push_back({0, 0, true, Str("the level has ", rows.size(), " rows; the queue holds at most ",
                                      LadderQueue::MAX_ROWS)});
  }
  return rows;
}

bool LadderGenerator2::HasErrors(const std::vector<LevelIssue>& issues) {
  return std::any_of(issues.begin(), issues.end(), [](const LevelIssue& i) { return i.error; });
}

bool LadderGenerator2::LadderQueue::AddString(std::string_view toAdd, std::vector<LevelIssue>* issues) {
  std::vector<LevelIssue> local;
  return AddRows(ParseLevel(toAdd, issues ? *issues : local));
}

bool LadderGenerator2::LadderQueue::AddRows(const std::vector<Row>& rows) {
  // Checked for the whole batch first, so a level is never queued in part.
  if (length + static_cast<int>(rows.size()) > MAX_ROWS) return false;
  for (const Row& r : rows) Add(r);
  return true;
}

const std::vector<LadderGenerator2::LadderQueue::Row>& LadderGenerator2::RowsOf(size_t index) {
  if (parsed_.size() != levels.size()) parsed_.resize(levels.size());
  ParsedLevel& p = parsed_[index];
  // The text is compared with the copy kept from the last parse, so an edited level is parsed
  // again. Issues found here are dropped.
  if (!p.parsed || p.text != levels[index]) {
    p.text = levels[index];
    std::vector<LevelIssue> issues;
    p.rows = ParseLevel(p.text, issues);
    p.parsed = true;
  }
  return p.rows;
}

bool LadderGenerator2::LadderQueue::Add(const Row& toAdd) {
  if (length >= MAX_ROWS) return false;
  q.push_back(toAdd);
  length = static_cast<int>(q.size());
  return true;
}

void LadderGenerator2::LadderQueue::Clear() {
  q.clear();  // keeps its room for the next run's rows
  length = 0;
}

void LadderGenerator2::LadderQueue::Pop() {
  if (q.empty()) return;
  q.erase(q.begin());
  length = static_cast<int>(q.size());
}

// Taking a cell sets it to 0, so the rows themselves record how far each column has read. A column
// holding 0, -1 and 4 in successive rows passes the first, clears the second without a spawn, then
// clears and returns the 4. A result of -1 means nothing is left for the column.
int LadderGenerator2::LadderQueue::FindNextAtCol(int col) {
  if (col < 0 || col >= NUM_COLS) return -1;
  const auto c = static_cast<size_t>(col);
  for (size_t i = 0; i < q.size();) {
    Row& row = q[i];
    if (row[c] == 0) {
      ++i;
      continue;
    }
    // Copied before the erase below, which would leave row dangling.
    const int v = row[c];
    row[c] = 0;
    // The emptied row leaves the queue itself: removing the oldest one instead
    // would drop cells that other columns have not reached yet.
    if (std::all_of(row.begin(), row.end(), [](int x) { return x == 0; })) {
      q.erase(q.begin() + static_cast<std::ptrdiff_t>(i));
      length = static_cast<int>(q.size());
    } else {
      ++i;
    }
    if (v != -1) return v;
  }
  return -1;
}

void LadderGenerator2::AppendLevel(int index) {
  if (levels.empty()) return;
  index = std::clamp(index, 0, static_cast<int>(levels.size()) - 1);
  if (!laddersToSpawn.AddRows(RowsOf(static_cast<size_t>(index))) && !warnedFull) {
    warnedFull = true;
    Log::Warning(Str("LadderGenerator2: level ", index + 1, " does not fit in the queue (", laddersToSpawn.length,
                     " rows held); columns that ran dry get follow ladders"));
  }
  if (Trace* tr = scene().services.trace) tr->Event(scene(), "level").Int("level", index).Int("rows", laddersToSpawn.length);
}

void LadderGenerator2::Start() {
  laddersToSpawn = LadderQueue();
  level = 0;
  for (auto& t : topLadders) t.Reset();
  if (levels.empty()) Log::Error("LadderGenerator2: no level to play");
  AppendLevel(0);
}

// Only the queue and the level count start over; ladders already in the field stay, which is why
// Restart removes them before calling this.
void LadderGenerator2::Reset() {
  level = 0;
  laddersToSpawn.Clear();
  warnedFull = false;
  AppendLevel(0);
}

void LadderGenerator2::Restart() {
  for (GameObject* child : gameObject().children()) scene().Destroy(child);
  for (auto& t : topLadders) t.Reset();
  first.Reset();
  spawnTimer = 0;
  Reset();
}

int LadderGenerator2::FindLowest() {
  const Camera* cam = scene().mainCamera;
  const float camY = cam ? cam->transform().position().y : 0.0f;
  const float half = cam ? cam->orthographicSize : 5.0f;
  const int start = Random::Range(0, NUM_COLS);
  return PickColumn(topLadders, start, 0.05f, camY + 0.8f * half, [] { return Random::Value(); },
                    [](const Ladder&, float) { return false; });
}

Ladder* LadderGenerator2::Spawn(int col, int type) {
  Ladder* l = SpawnAtTop(*this, "LadderGenerator2", col, type);
  topLadders[static_cast<size_t>(col)] = l;
  if (!l) return nullptr;
  if (!first) first = l;
  const GameManager* gm = GameManager::instance;
  if (Trace* tr = scene().services.trace) {
    const glm::vec3 p = l->transform().position();
    tr->Event(scene(), "spawn")
        .Int("col", col)
        .Int("code", type)
        .Int("height", l->height)
        .Float("x", p.x)
        .Float("y", p.y)
        .Bool("inGame", gm && gm->inGame);
  }
  // Placed after the null check, so the request stays open until there is a ladder for the
  // character.
  if (needToSpawnPlayer) {
    needToSpawnPlayer = false;
    if (GameManager* m = GameManager::instance) m->gameObject().Invoke("SpawnPlayer", LadderGenerator::ColumnX(col));
  }
  return l;
}

Ladder* LadderGenerator2::SpawnNext(int col) {
  int v = laddersToSpawn.FindNextAtCol(col);
  if (v == -1) {
    // Past the end the last level repeats: with three levels, level 2 would go to 3 and is held at
    // 2. The inner max keeps the upper bound from falling below the lower one when there are no
    // levels.
    level = std::clamp(level + 1, 0, std::max(0, static_cast<int>(levels.size()) - 1));
    AppendLevel(level);
    // This can still give -1, when the queue had no room or the level has nothing in this column;
    // Spawn then gets -1 as its type.
    v = laddersToSpawn.FindNextAtCol(col);
  }
  return Spawn(col, v);
}

void LadderGenerator2::Update() {
  const float cs = RunState::Current().comboSpeed;
  // At comboSpeed 4 the timer runs twice as fast.
  spawnTimer -= scene().time.deltaTime * (1 + 0.25f * cs);
  if (spawnTimer >= 0) return;
  SpawnNext(FindLowest());
  // Set afresh, not added to, so the overshoot below zero is dropped and a long frame still spawns
  // just one ladder.
  spawnTimer = spawnTime;
}

}  // namespace rr
