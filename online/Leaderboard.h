#pragma once
// The online leaderboard: posts the stored name and high score to the score
// server (at launch, after a beaten high score, after a name change) and fills
// the list of rows when the leaderboard screen asks for it.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"
#include "engine/core/Handle.h"
#include "engine/core/Routine.h"
#include "engine/core/Scene.h"
#include "engine/net/Http.h"

namespace rr {

class Text;

class Leaderboard : public Component {
 public:
  // Base address of the score server ("https://host[:port]"); getURL and addURL
  // are derived from it when they are left empty.
  std::string serverUrl;
  // Shared with the server and hashed into every score post; comes from the
  // online configuration, never from code.
  std::string key;
  int32_t id = -1;
  std::string getURL;
  std::string addURL;
  // Whole runs go here, to be replayed and kept as verified scores.
  std::string runsURL;
  // The list with each player's best replayed score, so verified rows carry a
  // mark; a server without it gets the list request at getURL instead.
  std::string boardURL;
  int32_t ver = 0;
  // Row of the list: a Text (rank and name) whose first child with a Text
  // shows the score. Named with a trailing underscore: `template` is a keyword.
  TemplateRef template_;
  Ref<GameObject> content;
  Ref<Text> version;
  // Says what the list shows when it cannot show the server's: offline, with
  // the stored best. Empty once a list has come.
  Ref<Text> status;
  // The rows' layout in font pixels: the name's column (the rank's tab stop)
  // and the whole row's width, whose right end the score is aligned to. Names
  // and scores are shortened so that neither runs into the other; a width of
  // 0 shortens nothing.
  float nameColumn = 30;
  float rowWidth = 0;
  float widestGlyph = 6;  // the font's widest letter

  // Highlight of the player's own row.
  static constexpr const char* kOwnColor = "<color=#ff206e>";
  // Put before a score when the server has replayed a run that reached it.
  static constexpr const char* kVerifiedMark = "<color=#39d353>V</color> ";
  // Rows of one answer beyond this are not shown.
  static constexpr int kMaxRows = 1000;
  // Steps the server replays at most (30 minutes).
  static constexpr int kMaxRunSteps = 30 * 60 * 60;

  void Awake() override;
  void Start() override;

  Routine AddScoreRoutine();
  Routine GetScoresRoutine();
  void AddScore();
  void GetScores();
  // Posts the run that just ended: its seed, the simulation version and every
  // input of this session by step. Never waits and never fails the game.
  // `seedBefore` and `seedStep`: the seed drawn from until the answer and the
  // step the answer came in (-1: the seed was fixed).
  void PostRun(int32_t score, int32_t seed, int32_t seedBefore, int seedStep);
  Routine PostRunRoutine(int32_t score, int32_t seed, int32_t seedBefore, int seedStep);
  // What the server said of the last posted run ("verified", "refused",
  // "outdated": the server replays another simulation); empty until an answer came.
  std::string runVerdict;
  static constexpr const char* kOutdated = "OLD GAME: NOT VERIFIED";
  // On the game-over screen: whether the server replayed this run, and whether
  // the player's best is one it replayed.
  Ref<Text> runStatus;

  // Where a best score stands on the board: its rank and the player just above
  // it. Equal scores keep the one who reached it first above.
  struct Place {
    int rank = 0;              // from 1; 0: below a full list, not known
    long long gap = -1;        // points to the player above; -1: nobody above
    int aboveRank = 0;
    std::string aboveName;     // as the server sent it
  };
  // `list` is a score list answer, `ownId` the player's id in decimal digits.
  // The player's own row counts when it holds the best already; otherwise the
  // best goes after every other row that scores as much (the server's post may
  // not have arrived). A list of `fullList` rows or more may be cut short.
  static Place PlaceOnBoard(std::string_view list, std::string_view ownId, long long best, int fullList);
  // The rows a list answer is cut to by the server (its default).
  int fullList = 100;
  // Game over, online: fetches the list and shows where `best` stands in
  // `place` and `gap`. Offline, or before an answer, both stay empty.
  void ShowPlace(long long best);
  // A world without the board (or none online): no rank on the screen.
  void HidePlace();
  Routine ShowPlaceRoutine(long long best);
  Ref<Text> place, gap;

  // MD5 of the UTF-8 bytes as 32 lower-case hex digits.
  std::string Md5Sum(std::string strToEncrypt) const;

  // Server-given text as plain text: no '<' can open or close a colour tag and
  // no control character can break the row.
  static std::string PlainText(const std::string& serverText);
  // At most `chars` characters of the text; a longer one ends in "..".
  static std::string Shorten(const std::string& utf8, int chars);

 private:
  // A form post; a GET when `fields` is null.
  std::shared_ptr<HttpRequest> Send(const std::string& url, const HttpFields* fields, const HttpHeaders& headers);
  // The HTTP client, when there is one and the address is safe to send to.
  HttpClient* ClientFor(const std::string& url);
  std::shared_ptr<HttpRequest> SendBytes(const std::string& url, const std::string& body, const HttpHeaders& headers);
  void FillList(const std::string& answer);
};

}  // namespace rr
