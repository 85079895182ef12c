// CodeSynthesis XSD's C++/Tree mapping for W2Batch, generated from schemas/W2Batch.xsd by xsdcxx
// cxx-tree (with serialization) in the build folder. Reads with the generated W2Batch() parsing
// function, flags::dont_validate: Xerces-C++ builds its DOM without checking it against the
// schema, and the tree is built from that DOM (the generated code still requires the elements in
// the schema's order). Writes by constructing the objects and the serializing W2Batch().
#include <fstream>

#include "W2Batch.hxx"
#include "common.h"

using namespace peers;

int main(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, true, false);
  xercesc::XMLPlatformUtils::Initialize();
  Probe p;
  const xml_schema::flags flags = xml_schema::flags::dont_initialize;
  try {
    if (a.write) {
      xw2::W3FormType form(kEIN, kOtherEIN, xml_schema::date(2026, 12, 31), "R");
      form.FinalReturnInd(false);
      xw2::W2BatchType batch(form, "1.0");
      xw2::W2BatchType::W2Member_sequence& members = batch.W2Member();
      for (long i = 0; i < a.n; ++i)
        members.push_back(xw2::W2MemberType(MemberSSN(i), MemberRecNum(i)));
      std::ofstream out(a.file);
      xml_schema::namespace_infomap map;
      map[""].name = kW2Namespace;
      xw2::W2Batch(out, batch, map, "UTF-8", flags);
      out.close();
      if (!out) Fail("cannot write");
      SyncWritten(a.file);
      ReportWrite(p);
    }
    std::unique_ptr<xw2::W2BatchType> batch =
        xw2::W2Batch(a.file, flags | xml_schema::flags::dont_validate);
    Checksum c;
    c.Text(batch->W3Form().EIN());
    for (const xw2::W2MemberType& m : batch->W2Member()) {
      c.Record();
      c.Text(m.SSN());
      c.Number(m.RecNum());
    }
    ReportRead(p, c);
  } catch (const xml_schema::exception& e) {
    Fail(e.what());
  }
}
