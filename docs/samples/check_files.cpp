// Checks a hand-written file, then rewrites a prefixed one so that the typed classes read it.
#include <wagemill/wagemill.h>

#include <iostream>

int main() {
  for (const char* path : {"hand_written.xml", "prefixed.xml"}) {
    const nexloS::check::CheckResult result = nexloS::check::CheckFile(path);
    for (const nexloS::check::Problem& p : result.problems)
      std::cout << path << ":" << p.nLine << ":" << p.nColumn << ": " << p.sPath << ": "
                << p.sMessage << "\n";
  }
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  if (!doc->load("prefixed.xml")) return 1;
  nexloS::check::RemoveVocabularyPrefixes(doc);         // <w2:W2Batch> becomes <W2Batch>
  nexloS::check::SaveIndented(doc, "readable.xml", 2);  // atomically, through save
  const W2BATCH::CW2BatchType batch = W2BATCH::CW2BatchDoc().LoadRoot("readable.xml");
  std::cout << "readable.xml: " << nexloS::check::CheckFile("readable.xml").problems.size()
            << " problems, " << batch.GetW2MemberCount() << " member\n";
}
