// gSOAP's data binding for W2Batch: classes generated from schemas/W2Batch.xsd by wsdl2h -g
// (root element types) and soapcpp2 -0 (XML only, no SOAP), in the build folder. Reads with
// soap_read__w2__W2Batch from a file descriptor into objects allocated in the soap context;
// writes by filling those objects and soap_write__w2__W2Batch.
#include <fcntl.h>

#include "common.h"
#include "soapw2H.h"
#include "w2.nsmap"

namespace {

using namespace peers;

soap* NewContext() {
  // Tree XML without id-refs; output buffered (gSOAP's default writes once per tag).
  soap* ctx = soap_new2(SOAP_C_UTFSTRING | SOAP_XML_TREE,
                        SOAP_C_UTFSTRING | SOAP_XML_TREE | SOAP_IO_BUFFER);
  ctx->maxoccurs = 1L << 30;  // gSOAP refuses more than 100,000 repeats of an element by default
  soap_set_namespaces(ctx, namespaces);
  return ctx;
}

}  // namespace

int main(int argc, char** argv) {
  const Args a = ParseArgs(argc, argv, true, false);
  Probe p;
  soap* ctx = NewContext();
  if (a.write) {
    w2__W2BatchType* batch = soap_new_w2__W2BatchType(ctx);
    batch->Version = "1.0";
    batch->W3Form = soap_new_w2__W3FormType(ctx);
    batch->W3Form->EIN = kEIN;
    batch->W3Form->OtherEIN = kOtherEIN;
    batch->W3Form->TaxPeriodEnd = kTaxPeriodEnd;
    batch->W3Form->KindOfPayer = "R";
    batch->W3Form->FinalReturnInd = soap_new_bool(ctx);
    *batch->W3Form->FinalReturnInd = false;
    batch->W2Member.reserve(static_cast<size_t>(a.n));
    for (long i = 0; i < a.n; ++i) {
      w2__W2MemberType* m = soap_new_w2__W2MemberType(ctx);
      m->SSN = MemberSSN(i);
      m->RecNum = static_cast<unsigned int>(MemberRecNum(i));
      batch->W2Member.push_back(m);
    }
    ctx->sendfd = open(a.file, O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (ctx->sendfd < 0) Fail("cannot write");
    if (soap_write__w2__W2Batch(ctx, batch) != SOAP_OK) Fail("soap_write failed");
    if (close(ctx->sendfd) != 0) Fail("cannot write");
    SyncWritten(a.file);
    ReportWrite(p);
  }
  ctx->recvfd = open(a.file, O_RDONLY);
  if (ctx->recvfd < 0) Fail("cannot open");
  w2__W2BatchType* batch = soap_new_w2__W2BatchType(ctx);
  if (soap_read__w2__W2Batch(ctx, batch) != SOAP_OK) {
    soap_print_fault(ctx, stderr);
    Fail("soap_read failed");
  }
  Checksum c;
  if (batch->W3Form) c.Text(batch->W3Form->EIN);
  for (const w2__W2MemberType* m : batch->W2Member) {
    c.Record();
    c.Text(m->SSN);
    c.Number(m->RecNum);
  }
  ReportRead(p, c);
}
