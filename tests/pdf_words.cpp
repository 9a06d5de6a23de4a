/*
 * Runs pdftotext with bounding boxes on the file and reads all of its output through a pipe. A
 * regular expression then picks out each word element, parses its four coordinates and undoes the
 * text's character entities. A tool that fails or a file it cannot read gives empty output, and so
 * no words.
 */
#include "tests/pdf_words.h"

#include <cstdio>
#include <cstring>
#include <regex>
#include <utility>

namespace vd::test {

std::vector<PdfWord> PdfWords(const std::string& path) {
  std::string page;
  if (FILE* pipe = popen(("pdftotext -bbox '" + path + "' - 2>/dev/null").c_str(), "r")) {
    char buffer[4096];
    while (size_t n = fread(buffer, 1, sizeof buffer, pipe)) page.append(buffer, n);
    pclose(pipe);
  }
  static const std::regex word(
      "<word xMin=\"([-0-9.]+)\" yMin=\"([-0-9.]+)\" xMax=\"([-0-9.]+)\" "
      "yMax=\"([-0-9.]+)\">([^<]*)</word>");
  std::vector<PdfWord> words;
  for (auto it = std::sregex_iterator(page.begin(), page.end(), word);
       it != std::sregex_iterator(); ++it) {
    const std::smatch& m = *it;
    std::string text = m[5];
    for (const auto& [entity, character] :
         {std::pair{"&apos;", "'"}, {"&#39;", "'"}, {"&quot;", "\""}, {"&lt;", "<"},
          {"&gt;", ">"}, {"&amp;", "&"}}) {
      // The ampersand entity is undone last, so "&amp;lt;" becomes "&lt;" rather than "<".
      for (size_t at; (at = text.find(entity)) != std::string::npos;)
        text.replace(at, std::strlen(entity), character);
    }
    words.push_back({std::stod(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), text});
  }
  return words;
}

}  // namespace vd::test
