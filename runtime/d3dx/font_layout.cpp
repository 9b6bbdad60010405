#include "font_layout.h"

#include <algorithm>

namespace pex::d3dx {

namespace {

// Length of the line break starting at `at` (0 when there is none).
std::size_t breakLength(std::string_view text, std::size_t at) {
  if (text[at] == '\n') return 1;
  if (text[at] == '\r') return at + 1 < text.size() && text[at + 1] == '\n' ? 2 : 1;
  return 0;
}

// Splits one hard line into lines no wider than `width` where a break between
// words allows it; a word wider than `width` keeps a line of its own. The
// blanks at a break belong to neither line.
void wrapLine(FontFace& face, std::string_view line, const LayoutRules& rules, std::vector<TextLine>& lines) {
  const int width = rules.wrapWidth;
  std::size_t start = 0;
  while (true) {
    std::size_t fitEnd = std::string_view::npos;  // end of the longest run of words that fits
    std::size_t scan = start;
    while (scan < line.size()) {
      std::size_t wordEnd = line.find(' ', scan);
      if (wordEnd == std::string_view::npos) wordEnd = line.size();
      if (fitEnd != std::string_view::npos &&
          lineWidth(face, line.substr(start, wordEnd - start), rules) > width)
        break;
      fitEnd = wordEnd;
      scan = line.find_first_not_of(' ', wordEnd);
      if (scan == std::string_view::npos) scan = line.size();
    }
    if (fitEnd == std::string_view::npos) fitEnd = line.size();
    const std::string_view piece = line.substr(start, fitEnd - start);
    lines.push_back({piece, lineWidth(face, piece, rules)});
    if (scan >= line.size()) return;
    start = scan;
  }
}

}  // namespace

int lineWidth(FontFace& face, std::string_view line, const LayoutRules& rules) {
  int inkEnd = 0;
  const int penEnd = forEachGlyph(face, line, rules, [&](const Glyph& glyph, int pen) {
    if (glyph.width > 0) inkEnd = std::max(inkEnd, pen + glyph.left + glyph.width);
  });
  return std::max(penEnd, inkEnd);
}

void layoutLines(FontFace& face, std::string_view text, const LayoutRules& rules,
                 std::vector<TextLine>& lines) {
  lines.clear();
  if (text.empty()) return;
  auto addLine = [&](std::string_view line) {
    if (rules.wrapWidth > 0 && line.find(' ') != std::string_view::npos)
      wrapLine(face, line, rules, lines);
    else
      lines.push_back({line, lineWidth(face, line, rules)});
  };
  if (rules.singleLine) {
    addLine(text);
    return;
  }
  std::size_t start = 0;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t length = breakLength(text, i);
    if (length == 0) {
      ++i;
      continue;
    }
    addLine(text.substr(start, i - start));
    i += length;
    start = i;
  }
  addLine(text.substr(start));
}

}  // namespace pex::d3dx
