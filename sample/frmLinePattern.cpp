// The Line Pattern dialog's layout, its filling from a packed value and the
// checks OK makes before packing the two numbers back.
#include "sample/frmLinePattern.h"

#include <cstdio>
#include <string>

#include "framework/platform/d3dx8.h"

namespace {

constexpr int kMaxTextLength = 16;

std::string_view trimBlanks(std::string_view text) {
  const auto isBlank = [](char c) { return c == ' ' || c == '\t'; };
  while (!text.empty() && isBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && isBlank(text.back())) text.remove_suffix(1);
  return text;
}

bool hasHexPrefix(std::string_view text) {
  if (text.size() < 2) return false;
  const char first = text[0];
  const char second = text[1];
  return (first == '&' && (second == 'H' || second == 'h')) ||
         (first == '0' && (second == 'x' || second == 'X'));
}

int hexDigitValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

std::optional<std::int32_t> parseHexDigits(std::string_view digits) {
  if (digits.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (const char c : digits) {
    const int digit = hexDigitValue(c);
    if (digit < 0) return std::nullopt;
    value = value * 16 + static_cast<std::uint64_t>(digit);
    if (value > 0xFFFFFFFFu) return std::nullopt;
  }
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::optional<std::int32_t> parseDecimal(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty()) return std::nullopt;
  constexpr std::int64_t kLimit = std::int64_t{1} << 31;
  std::int64_t magnitude = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return std::nullopt;
    magnitude = magnitude * 10 + (c - '0');
    if (magnitude > kLimit) return std::nullopt;
  }
  if (!negative && magnitude == kLimit) return std::nullopt;
  return static_cast<std::int32_t>(negative ? -magnitude : magnitude);
}

std::string upperHex(unsigned value) {
  char text[16];
  std::snprintf(text, sizeof text, "%X", value);
  return text;
}

void selectAllText(gui::TextBox& box) {
  box.SetSelStart(0);
  box.SetSelLength(static_cast<int>(box.Text().size()));
}

}  // namespace

std::optional<std::int32_t> ParseNumberText(std::string_view text) {
  text = trimBlanks(text);
  if (hasHexPrefix(text)) return parseHexDigits(text.substr(2));
  return parseDecimal(text);
}

// Each label is added just before its text box, so its access key (Alt+R,
// Alt+L) moves focus there; the tab order runs top to bottom, then OK, Cancel.
frmLinePattern::frmLinePattern() : gui::Dialog("Line Pattern", 4680, 1830) {
  AddLabel("Label1", "&Repeat Count:", 0, 360, 1575, 255, gui::Alignment::Right);
  txtRepeat = &AddTextBox("txtRepeat", 1800, 360, 1215, 285);
  AddLabel("Label4", "(Example:1)", 1800, 720, 1215, 255);
  AddLabel("Label2", "&Line Pattern (Hex):", 0, 1080, 1575, 255, gui::Alignment::Right);
  txtPattern = &AddTextBox("txtPattern", 1800, 1080, 1215, 285);
  AddLabel("Label3", "(Example: &&HCCCC)", 1800, 1440, 2415, 255);
  auto& cmdOK = AddCommandButton("cmdOK", "OK", 3240, 240, 1215, 375, /*isDefault=*/true);
  auto& cmdCancel = AddCommandButton("cmdCancel", "Cancel", 3240, 720, 1215, 375, false, /*isCancel=*/true);

  for (gui::TextBox* box : {txtRepeat, txtPattern}) {
    box->SetMaxLength(kMaxTextLength);
    box->SetText("0");
    box->SetGotFocusHandler([box] { selectAllText(*box); });
  }
  cmdOK.SetClickHandler([this] { cmdOK_Click(); });
  cmdCancel.SetClickHandler([this] { cmdCancel_Click(); });
}

std::uint32_t frmLinePattern::SelectLinePattern(std::uint32_t PrevLinePattern) {
  m_selectedPattern = PrevLinePattern;
  txtPattern->SetText("&H" + upperHex(PrevLinePattern >> 16));
  txtRepeat->SetText(std::to_string(PrevLinePattern & 0xFFFFu));
  ShowModal();
  return m_selectedPattern;
}

void frmLinePattern::cmdOK_Click() {
  const std::optional<std::int32_t> pattern = ParseNumberText(txtPattern->Text());
  const std::optional<std::int32_t> repeat = ParseNumberText(txtRepeat->Text());
  if (!pattern || !repeat) {
    gui::MsgBox("An invalid value was entered.", gui::MsgBoxIcon::Warning, "Pexwick");
    return;
  }
  // Only the low 16 bits of each number count; the rest is dropped silently.
  m_selectedPattern =
      D3DColorARGB((*pattern >> 8) & 0xFF, *pattern & 0xFF, (*repeat >> 8) & 0xFF, *repeat & 0xFF);
  Close();
}

// m_selectedPattern still holds the value the dialog was opened with, which is
// also what the close box leaves behind.
void frmLinePattern::cmdCancel_Click() { Close(); }

std::uint32_t SelectLinePattern(std::uint32_t PrevLinePattern) {
  frmLinePattern dialog;
  return dialog.SelectLinePattern(PrevLinePattern);
}
