#pragma once
// The online leaderboard: posts the stored name and high score to the score
// server (at launch, after a beaten high score, after a name change) and fills
// the list of rows when the leaderboard screen asks for it.
#include <cstdint>
#include <memory>
#include <string>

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
  // Rows of one answer beyond this are not shown.
  static constexpr int kMaxRows = 1000;

  void Awake() override;
  void Start() override;

  Routine AddScoreRoutine();
  Routine GetScoresRoutine();
  void AddScore();
  void GetScores();

  // MD5 of the UTF-8 bytes as 32 lower-case hex digits.
  std::string Md5Sum(std::string strToEncrypt) const;

  // Server-given text as plain text: no '<' can open or close a colour tag and
  // no control character can break the row.
  static std::string PlainText(const std::string& serverText);
  // At most `chars` characters of the text; a longer one ends in "..".
  static std::string Shorten(const std::string& utf8, int chars);

 private:
  std::shared_ptr<HttpRequest> Send(const std::string& url, const HttpFields& fields, const HttpHeaders& headers);
  void FillList(const std::string& answer);
};

}  // namespace rr
