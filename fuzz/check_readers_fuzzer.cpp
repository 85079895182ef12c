// Arbitrary bytes checked through our own reader alone and through libxml2's alone: when ours
// reads the document, the two reports are one, places included, whatever the pieces our
// reader takes its input in (1, 2, 3 and 7 bytes: its window moves, and the lines and columns
// it counts must go with it). And the tree that loading the text makes, walked in memory,
// draws the same problems, without places. The validator knows names again by the address of
// their text; every source must keep that true.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "wagemill/check/check.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/reader.h"

namespace {

using nexloS::internal::ReaderChoice;

std::string Report(const std::vector<nexloS::check::Problem>& problems, bool bPlaces) {
  std::vector<std::string> lines;
  for (const nexloS::check::Problem& p : problems) {
    std::string line = std::to_string(p.eKind) + " ";
    if (bPlaces) line += std::to_string(p.nLine) + ":" + std::to_string(p.nColumn) + " ";
    lines.push_back(line + p.sPath + ": " + p.sMessage + "\n");
  }
  // Without places, the same problems in any order: a tree keeps document order, a file the
  // order of its places, which a lone carriage return (a line end to XML, none to libxml2's
  // line count) can set apart.
  if (!bPlaces) std::sort(lines.begin(), lines.end());
  std::string out;
  for (const std::string& line : lines) out += line;
  return out;
}

nexloS::check::CheckResult CheckBy(const std::string& text, ReaderChoice choice,
                                   std::size_t pieces = 0) {
  const ReaderChoice before = nexloS::internal::SetReaderChoice(choice);
  const std::size_t pieces_before = nexloS::internal::SetReaderChunk(pieces);
  nexloS::check::CheckResult result = nexloS::check::CheckXML(text);
  nexloS::internal::SetReaderChunk(pieces_before);
  nexloS::internal::SetReaderChoice(before);
  return result;
}

bool Declined(const nexloS::check::CheckResult& result) {
  return !result.problems.empty() &&
         result.problems.back().sMessage == nexloS::internal::kDeclinedReason;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const nexloS::check::CheckResult theirs = CheckBy(text, ReaderChoice::kLibxmlOnly);
  const nexloS::check::CheckResult own = CheckBy(text, ReaderChoice::kOwnOnly);
  if (!Declined(own)) {
    // A carriage return without a line feed after it ends a line to XML and to our reader, but
    // not to libxml2's count of lines: there the places may differ.
    bool bLoneReturn = false;
    for (std::size_t k = 0; k < text.size(); ++k)
      if (text[k] == '\r' && (k + 1 == text.size() || text[k + 1] != '\n')) bLoneReturn = true;
    FUZZ_CHECK(
        Report(own.problems, !bLoneReturn) == Report(theirs.problems, !bLoneReturn),
        "ours:\n" + Report(own.problems, true) + "libxml2's:\n" + Report(theirs.problems, true));
    FUZZ_CHECK(own.eVocabulary == theirs.eVocabulary, "vocabulary");
    static constexpr std::size_t kPieces[] = {1, 2, 3, 7};
    for (const std::size_t pieces : kPieces) {
      const nexloS::check::CheckResult in_pieces = CheckBy(text, ReaderChoice::kOwnOnly, pieces);
      FUZZ_CHECK(Report(in_pieces.problems, true) == Report(own.problems, true),
                 "in pieces of " + std::to_string(pieces) + ":\n" +
                     Report(in_pieces.problems, true) + "whole:\n" + Report(own.problems, true));
    }
  }
  if (!theirs.Readable()) return 0;
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  if (!doc->loadXML(text)) return 0;
  try {
    const nexloS::check::CheckResult walked = nexloS::check::CheckDocument(doc);
    FUZZ_CHECK(
        Report(walked.problems, false) == Report(theirs.problems, false),
        "walked:\n" + Report(walked.problems, false) + "read:\n" + Report(theirs.problems, false));
  } catch (const nexloS::_com_error&) {
    // A tree that loading made and saving cannot write (as xml() says) is checked no further.
  }
  return 0;
}
