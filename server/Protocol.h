#pragma once
// Text rules of the score protocol, kept apart from HTTP and storage so they can
// be checked on their own.
#include <cstdint>
#include <ctime>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rr {

// Longest stored name, in characters (code points).
constexpr int kMaxNameLength = 16;

// A name as it is stored and listed: invalid UTF-8 dropped; what could break the
// list text or the client's colour mark-up (";", ",", "<", ">") dropped; every
// invisible character (controls, line breaks, bidi controls, zero-width and other
// default-ignorable characters) dropped, so that "no\u200dne" is just "none";
// every kind of space one plain space, runs folded, ends trimmed; normalised to
// NFC; at most kMaxNameLength code points, cut between whole characters. Letters
// of every script are kept. Always valid UTF-8; cleaning twice changes nothing.
std::string CleanName(std::string_view raw);

bool IsValidUtf8(std::string_view text);

// HTML form encoding ("a=1&b=x%20y"). The first of repeated fields wins.
// nullopt for a broken percent escape.
std::optional<std::map<std::string, std::string>> ParseForm(std::string_view body);

// Canonical decimal within 32 bits: "0", or digits without a leading zero after
// an optional "-". "007", "-0", "+1" and spaces are refused, so one number has
// exactly one spelling (and one hash).
std::optional<std::int32_t> ParseInt32(std::string_view text);

// 32 lower-case hex digits / 64 lower-case hex digits.
std::string Md5Hex(std::string_view text);
std::string Sha256Hex(std::string_view text);

// The seed of one UTC day ("2024-05-01"), derived from the server's secret so
// that nobody can tell tomorrow's world from today's.
std::int32_t DailySeed(std::string_view secret, std::string_view utcDate);
// Today's date in UTC as "YYYY-MM-DD" (or that of `at`).
std::string UtcDate();
std::string UtcDate(std::time_t at);
// Whether a run on `seed` belongs to the day of `now`: that day's seed, or in
// the day's first minutes the day before's (a run may go on past midnight).
bool SeedOfTheDay(std::string_view secret, std::int32_t seed, std::time_t now);
// Minutes after midnight UTC in which runs on the day before's seed are still taken.
constexpr int kMidnightGraceMinutes = 35;

}  // namespace rr
