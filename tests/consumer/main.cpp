// Loads, walks and saves a document through the installed headers and library.
#include <wagemill/wagemill.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 2) return 2;
  nexloS::IXMLDOMDocumentPtr doc = nexloS::CreateXMLDOMDocument();
  if (!doc->loadXML("<r xmlns='urn:r'><v>1</v><v>2</v></r>")) return 1;
  int count = 0;
  for (nexloS::IXMLDOMNodePtr c = doc->documentElement()->firstChild(); c; c = c->nextSibling())
    ++count;
  doc->save(argv[1]);
  nexloS::IXMLDOMDocumentPtr back = nexloS::CreateXMLDOMDocument();
  if (!back->load(argv[1]) || count != 2) return 1;
  std::printf("%s\n", back->xml().c_str());
  return 0;
}
