// Loading: load and loadXML, our own reader first (reader.cpp) and, for everything ours
// declines, the secure reading by libxml2 (driver.h), building our nodes through the same
// Builder. Our reader refuses nothing itself: whatever it does not read, libxml2 reads and the
// driver words, as it does for the checker and format.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <libxml/xmlerror.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "wagemill/runtime/dom/driver.h"
#include "wagemill/runtime/dom/impl.h"
#include "wagemill/runtime/dom/reader.h"
#include "wagemill/runtime/dom/width.h"

namespace nexloS {
namespace dom {

int OpenToRead(const std::string& path, struct stat* st, FileRefusal* why) {
  *why = FileRefusal{};
  if (path.find('\0') != std::string::npos) {
    why->nul = true;
    why->what = "Cannot open";
    return -1;
  }
  // Without O_NONBLOCK, opening a FIFO would wait for a writer that may never come.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    why->what = "Cannot open";
    why->error = errno;
    return -1;
  }
  why->what = "Cannot read";
  const mode_t m = ::fstat(fd, st) == 0 ? st->st_mode : 0;
  if (m == 0) {
    why->error = errno;
  } else if (S_ISDIR(m)) {
    why->error = EISDIR;
  } else if (!S_ISREG(m)) {
    why->kind = S_ISFIFO(m)   ? "a FIFO"
                : S_ISCHR(m)  ? "a character device"
                : S_ISBLK(m)  ? "a block device"
                : S_ISSOCK(m) ? "a socket"
                              : "of an unknown kind";
  } else {
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0 && ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) == 0) return fd;
    why->error = errno;
  }
  ::close(fd);
  return -1;
}

std::string LoadWords(const std::string& path, const FileRefusal& why) {
  if (why.nul) {
    std::string shown;
    for (const char c : path) shown += c == '\0' ? std::string("\\0") : std::string(1, c);
    return std::string(why.what) + " '" + shown + "': The path holds a NUL character";
  }
  return std::string(why.what) + " '" + path + "': " +
         (why.kind ? std::string("Not a regular file (") + why.kind + ")"
                   : std::string(std::strerror(why.error)));
}

std::size_t ReadFull(int fd, char* into, std::size_t size, int* error) {
  std::size_t used = 0;
  while (used < size) {
    const ssize_t n = ::read(fd, into + used, size - used);
    if (n > 0) {
      used += static_cast<std::size_t>(n);
      continue;
    }
    if (n == 0) break;
    if (errno == EINTR) continue;
    *error = errno;
    break;
  }
  return used;
}

namespace {

std::string Where(const Builder& b) {
  return dom::Where(ParseFailure{b.Code(), b.Reason(), b.Line(), b.Column()});
}

bool Finish(IXMLDOMDocument* doc, Builder& b) {
  IXMLDOMParseErrorPtr error(Impl::NewParseError());
  if (b.Failed()) {
    Impl::SetParseError(error.GetInterfacePtr(), b.Code(), b.Line(), b.Column(), Where(b));
  } else {
    Impl::AdoptParsed(doc, b.Holder());
  }
  Impl::State(doc)->error = error;
  return !b.Failed();
}

thread_local internal::ReaderChoice t_choice = internal::ReaderChoice::kBoth;
thread_local std::uint64_t t_ownBuilds = 0;
thread_local std::size_t t_chunk = 0;   // SetReaderChunk
thread_local std::size_t t_window = 0;  // OwnReaderWindow

// A file for our reader: the head that load read already, then the rest, read on from there.
class FileSource final : public InputSource {
 public:
  FileSource(int fd, std::string_view head) : m_fd(fd), m_head(head) {}
  FileSource(const FileSource&) = delete;
  FileSource& operator=(const FileSource&) = delete;

  // Whether it has read the file beyond the head.
  bool ReadOn() const { return m_readOn; }

  std::ptrdiff_t Read(char* into, std::size_t room) override {
    if (!m_head.empty()) {
      const std::size_t n = std::min(room, m_head.size());
      std::memcpy(into, m_head.data(), n);
      m_head.remove_prefix(n);
      return static_cast<std::ptrdiff_t>(n);
    }
    m_readOn = true;
    for (;;) {
      const ssize_t n = ::read(m_fd, into, room);
      if (n >= 0) return n;
      if (errno != EINTR) return -1;
    }
  }

 private:
  int m_fd;
  std::string_view m_head;
  bool m_readOn = false;
};

// loadXML's text in pieces, for the tests (SetReaderChunk).
class TextSource final : public InputSource {
 public:
  explicit TextSource(std::string_view text) : m_rest(text) {}
  std::ptrdiff_t Read(char* into, std::size_t room) override {
    const std::size_t n = std::min(room, m_rest.size());
    std::memcpy(into, m_rest.data(), n);
    m_rest.remove_prefix(n);
    return static_cast<std::ptrdiff_t>(n);
  }

 private:
  std::string_view m_rest;
};

// Loads the whole input into doc: our own reader first where it may read the input
// (read_own(b), true when it read it), libxml2's from the start when ours declines (its tree
// is dropped first, so that only one is held). first is the input's first chunk and next()
// gives libxml2 the rest, chunk by chunk; after libxml2's reading, failed(b) may put another
// failure in place of its outcome (true when it did).
template <class ReadOwnFn, class Next, class Failed>
bool Load(IXMLDOMDocument* doc, bool own_may_read, ReadOwnFn&& read_own, std::string_view first,
          Next&& next, bool from_string, Units units, Failed&& failed) {
  t_window = 0;
  const bool eligible = own_may_read && units == Units::kBytes;
  if (t_choice != internal::ReaderChoice::kLibxmlOnly && eligible) {
    Builder own;
    bool built = false;
    try {
      built = read_own(own) && !own.Failed();
    } catch (const _com_error&) {
      built = false;  // libxml2's reading says what failed
    } catch (const std::bad_alloc&) {
      built = false;
    }
    if (built) {
      ++t_ownBuilds;
      return Finish(doc, own);
    }
  }
  if (t_choice == internal::ReaderChoice::kOwnOnly) {
    Builder declined;
    declined.Fail(kErrDeclined, internal::kDeclinedReason, 0, 0);
    return Finish(doc, declined);
  }
  Builder b;
  RunLibxml(b, first, next, from_string);
  Builder other;
  if (failed(other)) return Finish(doc, other);
  return Finish(doc, b);
}

}  // namespace

}  // namespace dom

namespace dom {
namespace {

bool LoadText(IXMLDOMDocument* self, const CString& sXML, ReadEvents* also) {
  const std::string refused = dom::EncodingRefusal(sXML, "loadXML", true);
  if (!refused.empty()) {
    dom::Builder b;
    b.Fail(XML_ERR_UNSUPPORTED_ENCODING, refused, 1, 1);
    return dom::Finish(self, b);
  }
  // Bytes that are not UTF-8 are refused as a file's are, not mended: a mended text would read
  // as something else than what was handed in.
  // Fed in pieces like a file: libxml2 refuses a single chunk beyond its lookup limit.
  std::string_view rest = sXML;
  const auto next = [&rest] {
    const std::string_view piece = rest.substr(0, dom::kReadChunk);
    rest.remove_prefix(piece.size());
    return piece;
  };
  const std::string_view first = next();
  // The text is held whole by the host; the tests have it read in pieces.
  const auto read_own = [&sXML, also](dom::Builder& own) {
    if (!dom::t_chunk)
      return also ? dom::ReadOwn(sXML, true, own, *also) : dom::ReadOwn(sXML, true, own);
    dom::TextSource source(sXML);
    return also ? dom::ReadOwn(source, dom::t_chunk, true, own, *also, &dom::t_window)
                : dom::ReadOwn(source, dom::t_chunk, true, own, &dom::t_window);
  };
  return dom::Load(self, true, read_own, first, next, true, dom::Units::kBytes,
                   [](dom::Builder&) { return false; });
}

bool LoadFile(IXMLDOMDocument* self, const CString& sPath, ReadEvents* also) {
  dom::Builder b;
  struct stat st;
  dom::FileRefusal why;
  const int fd = dom::OpenToRead(sPath, &st, &why);
  if (fd < 0) {
    b.Fail(dom::kErrFile, dom::LoadWords(sPath, why), 0, 0);
    return dom::Finish(self, b);
  }
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  // Neither reader holds the whole file. The first chunk is read here, to tell the encoding
  // by; our reader takes it and the rest through a window of a few chunks, and when it
  // declines, libxml2 reads the file again from the start, chunk by chunk. A read that fails
  // part way leaves what came before it: our reader declines there (and is not tried when the
  // first chunk met it), and libxml2 is told of the failure where it reaches that point, as
  // when it read the file itself.
  // Left unfilled: a small file touches only the pages its bytes are read into.
  const std::unique_ptr<char[]> head_buffer(new char[dom::kReadChunk]);
  int read_error = 0;
  const std::string_view head(head_buffer.get(),
                              dom::ReadFull(fd, head_buffer.get(), dom::kReadChunk, &read_error));
  if (read_error && head.empty()) {
    b.Fail(dom::kErrFile, "Cannot read '" + sPath + "': " + std::strerror(read_error), 0, 0);
    return dom::Finish(self, b);
  }
  std::string refused;
  const dom::Units units = dom::DetectUnits(head, &refused);
  if (!refused.empty()) {
    b.Fail(XML_ERR_UNSUPPORTED_ENCODING, refused, 1, 1);
    return dom::Finish(self, b);
  }
  dom::FileSource source(fd, head);
  const auto read_own = [&source, also](dom::Builder& own) {
    const std::size_t chunk = dom::t_chunk ? dom::t_chunk : dom::kOwnChunk;
    return also ? dom::ReadOwn(source, chunk, false, own, *also, &dom::t_window)
                : dom::ReadOwn(source, chunk, false, own, &dom::t_window);
  };
  bool ended = head.size() < dom::kReadChunk;  // the first read met the end or a failure
  bool rewound = false;
  std::string piece;
  int reached_error = 0;
  const auto next = [&]() -> std::string_view {
    std::size_t n = 0;
    if (!ended && source.ReadOn() && !rewound) {
      // Our reader read on from the head: libxml2 reads the same bytes again.
      rewound = true;
      if (::lseek(fd, static_cast<off_t>(head.size()), SEEK_SET) < 0) {
        read_error = errno;
        ended = true;
      }
    }
    if (!ended) {
      piece.resize(dom::kReadChunk);
      n = dom::ReadFull(fd, piece.data(), piece.size(), &read_error);
      ended = n < piece.size();
    }
    if (n == 0) reached_error = read_error;
    return std::string_view(piece.data(), n);
  };
  return dom::Load(
      self, read_error == 0, read_own, head, next, false, units, [&](dom::Builder& failed) {
        if (!reached_error) return false;
        failed.Fail(dom::kErrFile, "Cannot read '" + sPath + "': " + std::strerror(reached_error),
                    0, 0);
        return true;
      });
}

}  // namespace

bool LoadAlso(IXMLDOMDocument* doc, const CString& sPath, ReadEvents& also, bool* seen) {
  const std::uint64_t before = t_ownBuilds;
  const bool loaded = LoadFile(doc, sPath, &also);
  *seen = t_ownBuilds != before;
  return loaded;
}

bool LoadXMLAlso(IXMLDOMDocument* doc, const CString& sXML, ReadEvents& also, bool* seen) {
  const std::uint64_t before = t_ownBuilds;
  const bool loaded = LoadText(doc, sXML, &also);
  *seen = t_ownBuilds != before;
  return loaded;
}

}  // namespace dom

bool IXMLDOMDocument::loadXML(const CString& sXML) { return dom::LoadText(this, sXML, nullptr); }

bool IXMLDOMDocument::load(const CString& sPath) { return dom::LoadFile(this, sPath, nullptr); }

namespace internal {

ReaderChoice SetReaderChoice(ReaderChoice choice) noexcept {
  const ReaderChoice before = dom::t_choice;
  dom::t_choice = choice;
  return before;
}

ReaderChoice CurrentReaderChoice() noexcept { return dom::t_choice; }

std::uint64_t OwnReaderBuilds() noexcept { return dom::t_ownBuilds; }

std::size_t SetReaderChunk(std::size_t bytes) noexcept {
  const std::size_t before = dom::t_chunk;
  dom::t_chunk = bytes;
  return before;
}

std::size_t CurrentReaderChunk() noexcept { return dom::t_chunk; }

std::size_t OwnReaderWindow() noexcept { return dom::t_window; }

}  // namespace internal

}  // namespace nexloS
