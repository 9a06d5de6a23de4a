#pragma once
// The words of a printed PDF page as an independent reader (pdftotext) places them: what the
// user reads on the paper, and where.
#include <string>
#include <vector>

namespace vd::test {

// A word of a PDF page, in points from the page's top left.
struct PdfWord {
  double left = 0, top = 0, right = 0, bottom = 0;
  std::string text;
  double Width() const { return right - left; }
  double Height() const { return bottom - top; }
  double CentreX() const { return (left + right) / 2; }
  double CentreY() const { return (top + bottom) / 2; }
  bool Overlaps(const PdfWord& other) const {
    constexpr double kTouch = 0.1;  // boxes that only touch do not overlap
    return left < other.right - kTouch && other.left < right - kTouch &&
           top < other.bottom - kTouch && other.top < bottom - kTouch;
  }
};

// The words of every page of the file (none when it can't be read).
std::vector<PdfWord> PdfWords(const std::string& path);

}  // namespace vd::test
