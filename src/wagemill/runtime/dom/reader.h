// Loading's two readers and the tree builder they both feed. Never installed.
//
// A document is read by our own reader (reader.cpp) when it is UTF-8 or ASCII and holds nothing
// that reader leaves to libxml2; otherwise, and whenever our reader declines, libxml2's push
// parser (parser.cpp) reads the same input from the start. Both hand the Builder the same
// events, so the tree is the same whichever read it.
#ifndef WAGEMILL_RUNTIME_DOM_READER_H_
#define WAGEMILL_RUNTIME_DOM_READER_H_

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "wagemill/runtime/dom.h"
#include "wagemill/runtime/dom/limits.h"

namespace nexloS {

namespace internal {

// Which reader a load uses, for the differential tests: both in turn (ours, then libxml2's when
// ours declines), ours alone (a declined document is refused with kDeclinedReason), or
// libxml2's alone. Set per thread.
enum class ReaderChoice { kBoth, kOwnOnly, kLibxmlOnly };
inline constexpr const char* kDeclinedReason = "Declined by the reader";
// Sets this thread's choice and returns the one before.
ReaderChoice SetReaderChoice(ReaderChoice choice) noexcept;
// This thread's choice, which the checker follows too.
ReaderChoice CurrentReaderChoice() noexcept;
// How many documents our own reader has built on this thread.
std::uint64_t OwnReaderBuilds() noexcept;
// Whether loads on this thread keep leaves packed (the default), for the tests that compare a
// packed tree with the nodes it stands for. Returns the setting before.
bool SetPacking(bool pack) noexcept;
// For the tests: our reader takes its input in pieces of that many bytes on this thread, so
// that a piece can end inside every construct (0: as loading does, a file in chunks of
// kOwnChunk and loadXML's text whole). Returns the size before.
std::size_t SetReaderChunk(std::size_t bytes) noexcept;
// This thread's piece size (0: as loading does), which the checker follows too.
std::size_t CurrentReaderChunk() noexcept;
// The bytes our reader's window took up at most in this thread's last load of a file, or of a
// text read in pieces (see SetReaderChunk); 0 when it read no such input.
std::size_t OwnReaderWindow() noexcept;

}  // namespace internal

namespace dom {

struct QName;

// A namespace declaration of a start tag: its attribute's name (xmlns or xmlns:p) and the URI
// it binds, references decoded.
struct NsEvent {
  const QName* name;
  std::string_view uri;
};
// An attribute other than a declaration, its value decoded and normalised.
struct AttrEvent {
  const QName* name;
  std::string_view value;
};

// Builds our nodes from a reader's events, in document order. Names come from Name(), which
// holds one reference to each until the builder goes; every node made takes one of its own.
// Text is gathered until the next other event and then becomes a node of its own, the embedded
// text of an element that has no other child, or layout kept folded in the elements beside it.
// Adjacent CDATA sections are gathered into one node as libxml2's tree has them, and an empty
// one still makes a node.
// An element's leaves (children without attributes that hold one text or nothing) are gathered
// too, and become one packed block (see Packed in impl.h) when the element ends with nothing
// else; anything else among them makes them nodes first, so the tree is what nodes one by one
// would have made. An element with no attributes is not made until it shows it is no leaf.
class Builder {
 public:
  Builder();
  ~Builder();
  Builder(const Builder&) = delete;
  Builder& operator=(const Builder&) = delete;

  IXMLDOMNode* Holder() const { return m_holder.GetInterfacePtr(); }
  bool Failed() const { return m_failed; }
  long Code() const { return m_code; }
  long Line() const { return m_line; }
  long Column() const { return m_column; }
  const std::string& Reason() const { return m_reason; }
  // Records the first failure; later events are ignored.
  void Fail(long code, std::string message, long line, long column);

  // The interned name of that namespace URI and qualified name (both valid, see names.cpp).
  const QName* Name(std::string_view uri, std::string_view qname);
  // The name of the declaration of prefix (empty: the default namespace).
  const QName* DeclarationName(std::string_view prefix);

  // Depth is the number of open elements, so a reader checks its limit before StartElement.
  int Depth() const { return m_depth; }
  void StartElement(const QName* name, const NsEvent* ns, std::size_t ns_count,
                    const AttrEvent* attrs, std::size_t attr_count);
  void EndElement();
  void Characters(std::string_view text, bool cdata);
  // Characters(text, false) for layout text whose LayoutCode the reader found as it read it:
  // kept as the code alone until it is folded or made a node.
  void Layout(std::string_view text, std::uint16_t code);
  void Comment(std::string_view value);
  void ProcessingInstruction(std::string_view target, std::string_view data);
  // The XML declaration becomes the leading "xml" instruction, as the DOM of the original
  // platform has it; data is what that instruction holds (version="1.0" ...).
  void Declaration(std::string_view data);

  bool SawElement() const { return m_sawElement; }

 private:
  void Flush(bool closing, bool child_follows = false);
  bool Fold(bool child_follows);
  // The leaves gathered for the element being built, while it may still be packed.
  struct Level {
    bool packable = false;
    struct Leaf {
      const QName* name;    // held
      std::uint16_t size;   // of its value, the next in text
      std::uint16_t after;  // layout code
    };
    std::vector<Leaf> leaves;
    std::string text;
  };
  void OpenLevel();
  // The current element's leaves become nodes, and it is packed no more.
  void UnpackLevel();
  // The leaf being read turns out to be no leaf: it becomes a node, as do the leaves before it.
  void MakeLeaf();
  bool HasChildren();

  const QName* m_leaf = nullptr;   // the name of the leaf being read, not yet a node
  std::vector<Level> m_levels{1};  // one per element being built, the holder's first
  std::size_t m_level = 0;

  const bool m_pack;
  IXMLDOMNodePtr m_holder;
  IXMLDOMNode* m_current;
  int m_depth = 0;
  // Whether text or a CDATA section (which may be empty) waits to become a node. What waits is
  // in exactly one place: m_pending; the code m_pendingLayout (its text is LayoutText of it);
  // or, for the leaf being read (m_leaf), the tail of its level's text from m_leafFrom.
  bool HasPending() const {
    return m_pendingCdata || !m_pending.empty() || m_pendingLayout || m_leafText;
  }
  std::string m_pending;
  bool m_pendingCdata = false;  // what waits is a CDATA section
  std::uint16_t m_pendingLayout = 0;
  bool m_leafText = false;
  std::size_t m_leafFrom = 0;
  std::unordered_map<std::string, const QName*> m_names;  // uri + '\0' + qname
  std::string m_key;
  bool m_sawElement = false;
  bool m_failed = false;
  long m_code = 0, m_line = 0, m_column = 0;
  std::string m_reason;
};

// What our reader hands its events to when it builds no tree (the checker reads a file so):
// the Builder's events, with where each stands. Names come from Name() and DeclarationName(),
// which keep them until the sink goes.
class ReadEvents {
 public:
  struct Place {
    long line = 0;  // from 1; 0 when no reader is reading
    long column = 0;
  };

  virtual const QName* Name(std::string_view uri, std::string_view qname) = 0;
  virtual const QName* DeclarationName(std::string_view prefix) = 0;
  virtual void StartElement(const QName* name, const NsEvent* ns, std::size_t ns_count,
                            const AttrEvent* attrs, std::size_t attr_count) = 0;
  virtual void EndElement() = 0;
  virtual void Characters(std::string_view text, bool cdata) = 0;
  virtual void Layout(std::string_view text, std::uint16_t code) = 0;
  virtual void Comment(std::string_view value) = 0;
  virtual void ProcessingInstruction(std::string_view target, std::string_view data) = 0;
  virtual void Declaration(std::string_view data) = 0;

  // Where the event being handed over begins (a start tag's '<', a text's first character);
  // asked only during StartElement, Characters and Layout.
  Place Where() { return m_where ? m_where(m_reader) : Place{}; }
  // Set by the reader while it reads, cleared after.
  void SetPlaces(void* reader, Place (*where)(void*)) {
    m_reader = reader;
    m_where = where;
  }

 protected:
  ~ReadEvents() = default;

 private:
  void* m_reader = nullptr;
  Place (*m_where)(void*) = nullptr;
};

// load and loadXML, the events of our reader handed to also in the same pass; *seen says
// whether also saw the whole document (our reader read it: not when libxml2 read it instead,
// and also saw part of it or nothing). Returns what load returns.
bool LoadAlso(IXMLDOMDocument* doc, const CString& sPath, ReadEvents& also, bool* seen);
bool LoadXMLAlso(IXMLDOMDocument* doc, const CString& sXML, ReadEvents& also, bool* seen);

// Hands the element and everything in it to sink as our reader would hand the text that saving
// it writes (walk.cpp); as (when not null) stands for the element's own name. Each text,
// attribute value, comment and instruction is passed to value_check (when given); returns false
// when it refused one. No place is told: Where() gives 0 and 0.
bool WalkElement(const IXMLDOMNode* element, const QName* as, ReadEvents& sink,
                 bool (*value_check)(std::string_view) = nullptr);

// How much our reader asks of a file at a time. Smaller than libxml2's chunks: the window
// (four of them) is reused from its front, so a quarter of a MiB stays in the cache and a
// file's bytes fault in no more of its pages than that.
inline constexpr std::size_t kOwnChunk = 64 * 1024;

// Where our reader takes input from that it does not hold whole: Read puts up to room bytes
// at into and returns how many, 0 at the end of the input, or -1 when reading failed (the
// reader then declines).
class InputSource {
 public:
  virtual std::ptrdiff_t Read(char* into, std::size_t room) = 0;

 protected:
  ~InputSource() = default;
};

// Reads input, the whole document, into b with our own reader. Returns false when it declines
// (b then holds part of a tree and is to be thrown away): the input is then for libxml2 to read.
// from_string says the text came through loadXML, which reads it as UTF-8 whatever its
// declaration says.
bool ReadOwn(std::string_view input, bool from_string, Builder& b);
// The same over the document that source gives, asked for chunk bytes at a time; the reader
// holds a window of a few chunks, never the whole input. *window (when given) is set to the
// bytes that window took up at most.
bool ReadOwn(InputSource& source, std::size_t chunk, bool from_string, Builder& b,
             std::size_t* window = nullptr);
// The same readings into a sink of events, for the checker; false when our reader declines (the
// sink has then seen part of the document: it is for libxml2 to read again from the start).
bool ReadOwn(std::string_view input, bool from_string, ReadEvents& events);
bool ReadOwn(InputSource& source, std::size_t chunk, bool from_string, ReadEvents& events);
// Loading's readings, the builder's events handed to also as well (a strict document's check,
// in the same pass).
bool ReadOwn(std::string_view input, bool from_string, Builder& b, ReadEvents& also);
bool ReadOwn(InputSource& source, std::size_t chunk, bool from_string, Builder& b, ReadEvents& also,
             std::size_t* window = nullptr);

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_READER_H_
