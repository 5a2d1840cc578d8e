// The simple case folding table and the UTF-8 walk over it.
#include "platform/case_folding.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace tesselon {

namespace casefold {

namespace {

// The code points that fold, in runs: every `stride`-th code point from `first` to `last` folds
// to itself plus `delta`. Made from Unicode 13's CaseFolding.txt (statuses C and S); the test
// holds it to the toolkit's own folding for every code point.
struct FoldRun {
  // Runs stand in the table in ascending order of `first` and do not overlap; the binary search in
  // `folded` needs both, so a new run has to go in at its sorted place.
  std::uint32_t first;
  // Inclusive, and itself a code point that folds: a run of one code point has `first` equal to
  // `last`.
  std::uint32_t last;
  // 1 where neighbours all fold, 2 where capitals and small letters alternate: the run from U+0100
  // to U+012E folds U+0100 and U+0102 but leaves U+0101 alone.
  std::uint32_t stride;
  // Signed, since the folded form can lie below the original: U+0178 with -121 gives U+00FF.
  std::int32_t delta;
};

// clang-format off
constexpr FoldRun kRuns[] = {
    {0x00041, 0x0005A, 1, 32},
    {0x000B5, 0x000B5, 1, 775},
    {0x000C0, 0x000D6, 1, 32},
    {0x000D8, 0x000DE, 1, 32},
    {0x00100, 0x0012E, 2, 1},
    {0x00132, 0x00136, 2, 1},
    {0x00139, 0x00147, 2, 1},
    {0x0014A, 0x00176, 2, 1},
    {0x00178, 0x00178, 1, -121},
    {0x00179, 0x0017D, 2, 1},
    {0x0017F, 0x0017F, 1, -268},
    {0x00181, 0x00181, 1, 210},
    {0x00182, 0x00184, 2, 1},
    {0x00186, 0x00186, 1, 206},
    {0x00187, 0x00187, 1, 1},
    {0x00189, 0x0018A, 1, 205},
    {0x0018B, 0x0018B, 1, 1},
    {0x0018E, 0x0018E, 1, 79},
    {0x0018F, 0x0018F, 1, 202},
    {0x00190, 0x00190, 1, 203},
    {0x00191, 0x00191, 1, 1},
    {0x00193, 0x00193, 1, 205},
    {0x00194, 0x00194, 1, 207},
    {0x00196, 0x00196, 1, 211},
    {0x00197, 0x00197, 1, 209},
    {0x00198, 0x00198, 1, 1},
    {0x0019C, 0x0019C, 1, 211},
    {0x0019D, 0x0019D, 1, 213},
    {0x0019F, 0x0019F, 1, 214},
    {0x001A0, 0x001A4, 2, 1},
    {0x001A6, 0x001A6, 1, 218},
    {0x001A7, 0x001A7, 1, 1},
    {0x001A9, 0x001A9, 1, 218},
    {0x001AC, 0x001AC, 1, 1},
    {0x001AE, 0x001AE, 1, 218},
    {0x001AF, 0x001AF, 1, 1},
    {0x001B1, 0x001B2, 1, 217},
    {0x001B3, 0x001B5, 2, 1},
    {0x001B7, 0x001B7, 1, 219},
    {0x001B8, 0x001B8, 1, 1},
    {0x001BC, 0x001BC, 1, 1},
    {0x001C4, 0x001C4, 1, 2},
    {0x001C5, 0x001C5, 1, 1},
    {0x001C7, 0x001C7, 1, 2},
    {0x001C8, 0x001C8, 1, 1},
    {0x001CA, 0x001CA, 1, 2},
    {0x001CB, 0x001DB, 2, 1},
    {0x001DE, 0x001EE, 2, 1},
    {0x001F1, 0x001F1, 1, 2},
    {0x001F2, 0x001F4, 2, 1},
    {0x001F6, 0x001F6, 1, -97},
    {0x001F7, 0x001F7, 1, -56},
    {0x001F8, 0x0021E, 2, 1},
    {0x00220, 0x00220, 1, -130},
    {0x00222, 0x00232, 2, 1},
    {0x0023A, 0x0023A, 1, 10795},
    {0x0023B, 0x0023B, 1, 1},
    {0x0023D, 0x0023D, 1, -163},
    {0x0023E, 0x0023E, 1, 10792},
    {0x00241, 0x00241, 1, 1},
    {0x00243, 0x00243, 1, -195},
    {0x00244, 0x00244, 1, 69},
    {0x00245, 0x00245, 1, 71},
    {0x00246, 0x0024E, 2, 1},
    {0x00345, 0x00345, 1, 116},
    {0x00370, 0x00372, 2, 1},
    {0x00376, 0x00376, 1, 1},
    {0x0037F, 0x0037F, 1, 116},
    {0x00386, 0x00386, 1, 38},
    {0x00388, 0x0038A, 1, 37},
    {0x0038C, 0x0038C, 1, 64},
    {0x0038E, 0x0038F, 1, 63},
    {0x00391, 0x003A1, 1, 32},
    {0x003A3, 0x003AB, 1, 32},
    {0x003C2, 0x003C2, 1, 1},
    {0x003CF, 0x003CF, 1, 8},
    {0x003D0, 0x003D0, 1, -30},
    {0x003D1, 0x003D1, 1, -25},
    {0x003D5, 0x003D5, 1, -15},
    {0x003D6, 0x003D6, 1, -22},
    {0x003D8, 0x003EE, 2, 1},
    {0x003F0, 0x003F0, 1, -54},
    {0x003F1, 0x003F1, 1, -48},
    {0x003F4, 0x003F4, 1, -60},
    {0x003F5, 0x003F5, 1, -64},
    {0x003F7, 0x003F7, 1, 1},
    {0x003F9, 0x003F9, 1, -7},
    {0x003FA, 0x003FA, 1, 1},
    {0x003FD, 0x003FF, 1, -130},
    {0x00400, 0x0040F, 1, 80},
    {0x00410, 0x0042F, 1, 32},
    {0x00460, 0x00480, 2, 1},
    {0x0048A, 0x004BE, 2, 1},
    {0x004C0, 0x004C0, 1, 15},
    {0x004C1, 0x004CD, 2, 1},
    {0x004D0, 0x0052E, 2, 1},
    {0x00531, 0x00556, 1, 48},
    {0x010A0, 0x010C5, 1, 7264},
    {0x010C7, 0x010C7, 1, 7264},
    {0x010CD, 0x010CD, 1, 7264},
    {0x013F8, 0x013FD, 1, -8},
    {0x01C80, 0x01C80, 1, -6222},
    {0x01C81, 0x01C81, 1, -6221},
    {0x01C82, 0x01C82, 1, -6212},
    {0x01C83, 0x01C84, 1, -6210},
    {0x01C85, 0x01C85, 1, -6211},
    {0x01C86, 0x01C86, 1, -6204},
    {0x01C87, 0x01C87, 1, -6180},
    {0x01C88, 0x01C88, 1, 35267},
    {0x01C90, 0x01CBA, 1, -3008},
    {0x01CBD, 0x01CBF, 1, -3008},
    {0x01E00, 0x01E94, 2, 1},
    {0x01E9B, 0x01E9B, 1, -58},
    {0x01E9E, 0x01E9E, 1, -7615},
    {0x01EA0, 0x01EFE, 2, 1},
    {0x01F08, 0x01F0F, 1, -8},
    {0x01F18, 0x01F1D, 1, -8},
    {0x01F28, 0x01F2F, 1, -8},
    {0x01F38, 0x01F3F, 1, -8},
    {0x01F48, 0x01F4D, 1, -8},
    {0x01F59, 0x01F5F, 2, -8},
    {0x01F68, 0x01F6F, 1, -8},
    {0x01F88, 0x01F8F, 1, -8},
    {0x01F98, 0x01F9F, 1, -8},
    {0x01FA8, 0x01FAF, 1, -8},
    {0x01FB8, 0x01FB9, 1, -8},
    {0x01FBA, 0x01FBB, 1, -74},
    {0x01FBC, 0x01FBC, 1, -9},
    {0x01FBE, 0x01FBE, 1, -7173},
    {0x01FC8, 0x01FCB, 1, -86},
    {0x01FCC, 0x01FCC, 1, -9},
    {0x01FD8, 0x01FD9, 1, -8},
    {0x01FDA, 0x01FDB, 1, -100},
    {0x01FE8, 0x01FE9, 1, -8},
    {0x01FEA, 0x01FEB, 1, -112},
    {0x01FEC, 0x01FEC, 1, -7},
    {0x01FF8, 0x01FF9, 1, -128},
    {0x01FFA, 0x01FFB, 1, -126},
    {0x01FFC, 0x01FFC, 1, -9},
    {0x02126, 0x02126, 1, -7517},
    {0x0212A, 0x0212A, 1, -8383},
    {0x0212B, 0x0212B, 1, -8262},
    {0x02132, 0x02132, 1, 28},
    {0x02160, 0x0216F, 1, 16},
    {0x02183, 0x02183, 1, 1},
    {0x024B6, 0x024CF, 1, 26},
    {0x02C00, 0x02C2F, 1, 48},
    {0x02C60, 0x02C60, 1, 1},
    {0x02C62, 0x02C62, 1, -10743},
    {0x02C63, 0x02C63, 1, -3814},
    {0x02C64, 0x02C64, 1, -10727},
    {0x02C67, 0x02C6B, 2, 1},
    {0x02C6D, 0x02C6D, 1, -10780},
    {0x02C6E, 0x02C6E, 1, -10749},
    {0x02C6F, 0x02C6F, 1, -10783},
    {0x02C70, 0x02C70, 1, -10782},
    {0x02C72, 0x02C72, 1, 1},
    {0x02C75, 0x02C75, 1, 1},
    {0x02C7E, 0x02C7F, 1, -10815},
    {0x02C80, 0x02CE2, 2, 1},
    {0x02CEB, 0x02CED, 2, 1},
    {0x02CF2, 0x02CF2, 1, 1},
    {0x0A640, 0x0A66C, 2, 1},
    {0x0A680, 0x0A69A, 2, 1},
    {0x0A722, 0x0A72E, 2, 1},
    {0x0A732, 0x0A76E, 2, 1},
    {0x0A779, 0x0A77B, 2, 1},
    {0x0A77D, 0x0A77D, 1, -35332},
    {0x0A77E, 0x0A786, 2, 1},
    {0x0A78B, 0x0A78B, 1, 1},
    {0x0A78D, 0x0A78D, 1, -42280},
    {0x0A790, 0x0A792, 2, 1},
    {0x0A796, 0x0A7A8, 2, 1},
    {0x0A7AA, 0x0A7AA, 1, -42308},
    {0x0A7AB, 0x0A7AB, 1, -42319},
    {0x0A7AC, 0x0A7AC, 1, -42315},
    {0x0A7AD, 0x0A7AD, 1, -42305},
    {0x0A7AE, 0x0A7AE, 1, -42308},
    {0x0A7B0, 0x0A7B0, 1, -42258},
    {0x0A7B1, 0x0A7B1, 1, -42282},
    {0x0A7B2, 0x0A7B2, 1, -42261},
    {0x0A7B3, 0x0A7B3, 1, 928},
    {0x0A7B4, 0x0A7C2, 2, 1},
    {0x0A7C4, 0x0A7C4, 1, -48},
    {0x0A7C5, 0x0A7C5, 1, -42307},
    {0x0A7C6, 0x0A7C6, 1, -35384},
    {0x0A7C7, 0x0A7C9, 2, 1},
    {0x0A7D0, 0x0A7D0, 1, 1},
    {0x0A7D6, 0x0A7D8, 2, 1},
    {0x0A7F5, 0x0A7F5, 1, 1},
    {0x0AB70, 0x0ABBF, 1, -38864},
    {0x0FF21, 0x0FF3A, 1, 32},
    {0x10400, 0x10427, 1, 40},
    {0x104B0, 0x104D3, 1, 40},
    {0x10570, 0x1057A, 1, 39},
    {0x1057C, 0x1058A, 1, 39},
    {0x1058C, 0x10592, 1, 39},
    {0x10594, 0x10595, 1, 39},
    {0x10C80, 0x10CB2, 1, 64},
    {0x118A0, 0x118BF, 1, 32},
    {0x16E40, 0x16E5F, 1, 32},
    {0x1E900, 0x1E921, 1, 34},
};
// clang-format on

// One UTF-8 sequence at `text[at]`: its code point and length, or length 0 where the bytes there
// are not a valid sequence (RFC 3629: no overlong form, no surrogate, nothing past U+10FFFF).
struct Decoded {
  // Means something only when `length` is not 0. A NUL byte decodes to code point 0 with length 1,
  // so callers have to test the length and not the code point.
  char32_t c = 0;
  std::size_t length = 0;
};

// `at` must be less than `text.size()`, because the first byte is read without a check; the loop
// in `folded` guarantees it. Later bytes are read only after the sequence is known to fit.
Decoded decodeAt(std::string_view text, std::size_t at) {
  // Where plain `char` is signed, a byte such as 0xC3 would be negative and pass the ASCII test
  // below, hence the cast.
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char b0 = byte(at);
  if (b0 < 0x80) return {b0, 1};
  std::size_t length = 0;
  char32_t c = 0;
  // The smallest code point that needs this many bytes. A result below it is an overlong form:
  // 0xC0 0x80 gives 0, which is under 0x80, and is refused.
  char32_t least = 0;
  // The high bits of the first byte give the length and the rest are the top bits of the code
  // point. First bytes that can never begin a valid sequence, such as 0xC0 or 0xF5, still pass
  // here and fall to the range check at the end.
  if ((b0 & 0xE0) == 0xC0) {
    length = 2, c = b0 & 0x1F, least = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    length = 3, c = b0 & 0x0F, least = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    length = 4, c = b0 & 0x07, least = 0x10000;
  } else {
    // A continuation byte (0x80 to 0xBF) with no sequence before it, or a byte from 0xF8 up.
    return {};
  }
  // A sequence cut off by the end of the text; without this the loop would read past the view.
  if (at + length > text.size()) return {};
  for (std::size_t i = 1; i < length; ++i) {
    const unsigned char b = byte(at + i);
    if ((b & 0xC0) != 0x80) return {};
    // Each continuation byte adds six bits: 0xC3 0x80 starts as 3 and becomes 3 * 64 + 0 = 0xC0.
    c = (c << 6) | (b & 0x3F);
  }
  // Well-formed bits can still be no character: 0xED 0xA0 0x80 gives the surrogate U+D800, and
  // 0xF4 0x90 0x80 0x80 gives 0x110000.
  if (c < least || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return {};
  return {c, length};
}

// The inverse of `decodeAt`, choosing the shortest form by size. It checks nothing, so `c` must
// already be a valid code point.
void append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    // For example, U+1E01 is written as 0xE1 0xB8 0x81.
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

// One lookup and at most one addition; the result is not looked up again, so each table entry has
// to lead straight to the final form.
char32_t folded(char32_t c) {
  // Finds the first run that begins after `c`; the run before it is the only one that can contain
  // `c`.
  const auto* run = std::upper_bound(std::begin(kRuns), std::end(kRuns), c,
                                     [](char32_t v, const FoldRun& r) { return v < r.first; });
  // `c` lies below the first run (under U+0041), and stepping back would leave the array.
  if (run == std::begin(kRuns)) return c;
  --run;
  // `c` falls in the gap after the run, as U+005B does after U+005A, or between its strides, as
  // U+0101 does.
  if (c > run->last || (c - run->first) % run->stride != 0) return c;
  // Added in a signed 64-bit type because `delta` may be negative: 0x1E9E - 7615 = 0xDF.
  return static_cast<char32_t>(static_cast<std::int64_t>(c) + run->delta);
}

std::string folded(std::string_view text) {
  std::string out;
  // Only a starting size, since folding can change the byte count: U+023A takes two bytes and its
  // folding U+2C65 three, while U+212A shrinks from three to one.
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    const Decoded d = decodeAt(text, at);
    if (d.length == 0) {
      // Moves on by a single byte, so decoding resumes at the very next one: in 0xC3 followed by
      // "A", the "A" is still folded.
      out += text[at++];  // not text: kept as the byte it is
      continue;
    }
    append(out, folded(d.c));
    // The length read from the input, not the length just written, which may differ.
    at += d.length;
  }
  return out;
}

bool sameIgnoringCase(std::string_view a, std::string_view b) {
  // Identical bytes fold identically, so the first test only spares building two strings. Unequal
  // sizes can't be used to answer early, as U+212A and "k" match with three bytes against one.
  return a == b || folded(a) == folded(b);
}

}  // namespace casefold

}  // namespace tesselon
