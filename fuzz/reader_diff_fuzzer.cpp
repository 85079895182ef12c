// Arbitrary bytes through our own reader alone and through libxml2's alone: our reader either
// declines or gives libxml2's verdict, and when both read the document, the same tree. Read in
// pieces of 1, 2, 3 and 7 bytes, so that a piece ends inside every construct, ours must give
// what it gives reading the text whole; loaded with packed leaves turned off, every reader
// gives the same again, and every tree holds its invariants before the walk that turns its
// leaves into nodes.
//
// The library picks the reader per thread through nexloS::internal::SetReaderChoice, so this
// target links the public library like the others and reads through loadXML, as a host does.
#include <cstddef>
#include <cstdint>
#include <string>

#include "dom_describe.h"
#include "fuzz_check.h"
#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/reader.h"

namespace {

using nexloS::internal::ReaderChoice;
using wagemill_testing::LoadOutcome;

LoadOutcome LoadBy(const std::string& text, ReaderChoice choice, std::size_t pieces = 0,
                   bool pack = true) {
  const ReaderChoice before = nexloS::internal::SetReaderChoice(choice);
  const std::size_t pieces_before = nexloS::internal::SetReaderChunk(pieces);
  const bool packed_before = nexloS::internal::SetPacking(pack);
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  const bool loaded = doc->loadXML(text);
  nexloS::internal::SetPacking(packed_before);
  nexloS::internal::SetReaderChunk(pieces_before);
  nexloS::internal::SetReaderChoice(before);
  if (loaded) {
    const std::string broken = nexloS::CheckTree(doc);
    FUZZ_CHECK(broken.empty(), broken);
  }
  return wagemill_testing::Outcome(doc, loaded);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const LoadOutcome own = LoadBy(text, ReaderChoice::kOwnOnly);
  static constexpr std::size_t kPieces[] = {1, 2, 3, 7};
  for (const std::size_t pieces : kPieces) {
    const LoadOutcome in_pieces = LoadBy(text, ReaderChoice::kOwnOnly, pieces);
    const std::string what = "in pieces of " + std::to_string(pieces) + ": ";
    FUZZ_CHECK(in_pieces.loaded == own.loaded && in_pieces.reason == own.reason,
               what + in_pieces.reason + " / whole: " + own.reason);
    FUZZ_CHECK(in_pieces.tree == own.tree, what + "\n" + in_pieces.tree + "whole:\n" + own.tree);
    FUZZ_CHECK(in_pieces.xml == own.xml, what + in_pieces.xml + "\nwhole: " + own.xml);
  }
  const LoadOutcome theirs = LoadBy(text, ReaderChoice::kLibxmlOnly);
  if (!own.loaded) {
    // Ours never refuses on its own account: it declines, and libxml2 says why. Only what
    // loadXML refuses before either reader starts (text in another encoding) is refused alike.
    if (own.reason.rfind(nexloS::internal::kDeclinedReason, 0) != 0)
      FUZZ_CHECK(!theirs.loaded && own.reason == theirs.reason, own.reason);
    return 0;
  }
  FUZZ_CHECK(theirs.loaded, "our reader took what libxml2 refuses: " + theirs.reason);
  FUZZ_CHECK(own.tree == theirs.tree, "ours:\n" + own.tree + "libxml2's:\n" + theirs.tree);
  FUZZ_CHECK(own.xml == theirs.xml, "ours: " + own.xml + "\nlibxml2's: " + theirs.xml);
  // The default, ours first, gives the same.
  const LoadOutcome both = LoadBy(text, ReaderChoice::kBoth);
  FUZZ_CHECK(both.loaded && both.tree == own.tree, text);
  const LoadOutcome unpacked = LoadBy(text, ReaderChoice::kBoth, 0, false);
  FUZZ_CHECK(unpacked.loaded && unpacked.tree == own.tree && unpacked.xml == own.xml,
             "packed:\n" + own.tree + "nodes:\n" + unpacked.tree);
  return 0;
}
