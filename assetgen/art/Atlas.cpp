/*
 * Turns an art set into one packed sheet image and the JSON text that locates its sprites and
 * glyphs there. Sprites and glyphs are reduced to distinct images, sorted by size and shelf-packed
 * at several widths to find the best sheet. Pixels are then copied and JSON written from the same
 * rectangles, so the two agree. The packing items point into the ArtSet, which has to stay
 * unchanged during the call.
 */
#include "assetgen/art/Atlas.h"

#include <algorithm>
#include <map>
#include <nlohmann/json.hpp>

namespace rr::art {
namespace {

constexpr int kPad = 1;  // transparent gap so neighbours never bleed into each other
constexpr int kMaxSide = 4096;

struct Rect {
  int x = 0, y = 0, w = 0, h = 0;
};

struct Item {
  const Image* image;
  std::string key;  // first name that uses it, for a stable order
  Rect rect;
};

// Doubles from 1 until v is reached: 33 gives 64, 64 stays 64, and zero or less gives 1.
int NextPow2(int v) {
  int p = 1;
  while (p < v) p *= 2;
  return p;
}

// Shelf packing at a fixed width; returns the height used or -1 if an item is too wide.
int PackShelves(std::vector<Item>& items, int width) {
  int x = kPad, y = kPad, shelf = 0;
  for (Item& it : items) {
    if (it.image->w + 2 * kPad > width) return -1;
    // At width 32, a 20 x 10 image lands at (1, 1) and leaves x at 22; a 12 x 8 one would need 35,
    // so it opens a shelf at (1, 12) and the height returned is 21.
    if (x + it.image->w + kPad > width) {
      y += shelf + kPad;
      x = kPad;
      shelf = 0;
    }
    it.rect = {x, y, it.image->w, it.image->h};
    x += it.image->w + kPad;
    shelf = std::max(shelf, it.image->h);
  }
  return y + shelf + kPad;
}

nlohmann::json RectJson(const Rect& r) { return {{"x", r.x}, {"y", r.y}, {"w", r.w}, {"h", r.h}}; }

}  // namespace

// Both failure returns come before `out` is touched, so a failed call leaves it as it was.
bool BuildSheet(const ArtSet& art, Sheet& out, std::string& error) {
  // One rectangle per distinct image; names map onto them.
  std::vector<Item> items;
  // Size is part of the key because images of different shape, such as 2 x 8 and 4 x 4, can hold
  // the same bytes.
  std::map<std::pair<std::pair<int, int>, std::vector<std::uint8_t>>, size_t> distinct;
  std::map<std::string, size_t> spriteItem, glyphItem;
  auto add = [&](const Image& img, const std::string& key) {
    auto k = std::make_pair(std::make_pair(img.w, img.h), img.px);
    // For a repeated image emplace keeps the earlier entry, so that index comes back; indices stay
    // valid while items grows.
    auto [it, fresh] = distinct.emplace(std::move(k), items.size());
    if (fresh) items.push_back(Item{&img, key, {}});
    return it->second;
  };
  for (const Sprite& s : art.sprites) spriteItem[s.name] = add(s.image, "s:" + s.name);
  for (const Glyph& g : art.font.glyphs) glyphItem[g.ch] = add(g.image, "g:" + g.ch);
  if (items.empty()) {
    error = "nothing to pack";
    return false;
  }

  std::vector<size_t> order(items.size());
  for (size_t i = 0; i < order.size(); ++i) order[i] = i;
  // std::sort is not stable, so the key settles equal sizes and keeps the layout repeatable.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    const Image &ia = *items[a].image, &ib = *items[b].image;
    if (ia.h != ib.h) return ia.h > ib.h;
    if (ia.w != ib.w) return ia.w > ib.w;
    return items[a].key < items[b].key;
  });
  std::vector<Item> sorted;
  for (size_t i : order) sorted.push_back(items[i]);

  // Smallest power-of-two sheet, then the squarer one.
  int bestW = 0, bestH = 0;
  for (int w = 32; w <= kMaxSide; w *= 2) {
    const int used = PackShelves(sorted, w);
    if (used < 0) continue;
    const int h = NextPow2(used);
    if (h > kMaxSide) continue;
    const long area = long(w) * h, bestArea = long(bestW) * bestH;
    // On equal area the shorter long side wins: 128 x 128 replaces 64 x 256, and 256 x 64 then
    // does not replace it.
    if (bestW == 0 || area < bestArea || (area == bestArea && std::max(w, h) < std::max(bestW, bestH))) {
      bestW = w;
      bestH = h;
    }
  }
  if (bestW == 0) {
    error = "the sprites do not fit a 4096 x 4096 sheet";
    return false;
  }
  // Each trial overwrote the rectangles, so pack again at the chosen width; order[n] then carries
  // them back to items, which the name maps index.
  PackShelves(sorted, bestW);
  for (size_t n = 0; n < order.size(); ++n) items[order[n]].rect = sorted[n].rect;

  Image& sheet = out.image;
  sheet.w = bestW;
  sheet.h = bestH;
  sheet.px.assign(size_t(bestW) * bestH * 4, 0);
  for (const Item& it : items) {
    for (int y = 0; y < it.rect.h; ++y) {
      const auto* src = &it.image->px[size_t(y) * it.image->w * 4];
      std::copy(src, src + size_t(it.rect.w) * 4, &sheet.px[(size_t(it.rect.y + y) * bestW + it.rect.x) * 4]);
    }
  }

  nlohmann::json j;
  j["image"] = {{"file", "sheet.png"}, {"w", bestW}, {"h", bestH}};
  j["sprites"] = nlohmann::json::object();
  for (const Sprite& s : art.sprites) {
    // Names sharing an image get the same rectangle but keep their own pivot and border.
    nlohmann::json e = RectJson(items[spriteItem[s.name]].rect);
    e["pivotX"] = s.pivotX;
    e["pivotY"] = s.pivotY;
    if (s.hasBorder) e["border"] = {s.border[0], s.border[1], s.border[2], s.border[3]};
    j["sprites"][s.name] = e;
  }
  j["animations"] = nlohmann::json::object();
  for (const Animation& a : art.animations) {
    nlohmann::json ranges = nlohmann::json::array();
    for (const Range& r : a.ranges)
      ranges.push_back({{"name", r.name},
                        {"first", r.first},
                        {"last", r.last},
                        {"speed", r.speed},
                        {"exit", r.exit},
                        {"highPriority", r.highPriority}});
    j["animations"][a.name] = {
        {"frames", a.frames}, {"ranges", ranges}, {"defaultState", a.defaultState}, {"time", a.time}};
  }
  nlohmann::json glyphs = nlohmann::json::object();
  for (const Glyph& g : art.font.glyphs) {
    nlohmann::json e = RectJson(items[glyphItem[g.ch]].rect);
    e["advance"] = g.advance;
    glyphs[g.ch] = e;
  }
  j["font"] = {{"height", art.font.height},
               {"baseline", art.font.baseline},
               {"spacing", art.font.spacing},
               {"spaceAdvance", art.font.spaceAdvance},
               {"glyphs", glyphs}};
  j["palette"] = nlohmann::json::object();
  for (const PaletteEntry& e : art.palette) j["palette"][e.name] = ToHex(e.color);
  j["colors"] = nlohmann::json::object();
  for (const auto& [name, list] : art.colors) {
    nlohmann::json arr = nlohmann::json::array();
    for (const Rgba& c : list) arr.push_back(ToHex(c));
    j["colors"][name] = arr;
  }
  out.atlasJson = j.dump(1) + "\n";
  return true;
}

}  // namespace rr::art
