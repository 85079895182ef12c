// The file save (save.cpp), for the document's save, the prefix rewriting and the indented
// saves that write without a tree. Never installed.
#ifndef WAGEMILL_RUNTIME_DOM_SAVE_H_
#define WAGEMILL_RUNTIME_DOM_SAVE_H_

#include <functional>
#include <string>
#include <string_view>

#include "wagemill/runtime/dom.h"

namespace nexloS {

namespace internal {

// What a save has just made durable, for the tests that check that it does: the new file's
// data, before the file takes the target's name, and then the folder that holds the name.
enum class Synced { kFile, kFolder };
// Called after each fsync that succeeds in a save on this thread, with the descriptor synced.
using SyncObserver = std::function<void(Synced what, int fd)>;
// Sets this thread's observer (empty: none) and returns the one before.
SyncObserver SetSyncObserver(SyncObserver observer);

}  // namespace internal

namespace dom {

// Writes n to a temporary file beside path, then renames it into place; refuses what the parser
// would not read back, and, unless allow_owner_change, a target whose owner cannot be kept.
// With text, writes that in place of n's serialisation: a layout of the same document, by the
// same rules. Without n, text is any bytes (see SaveFileAtomically).
void SaveAtomically(const IXMLDOMNode* n, const std::string& path, bool allow_owner_change,
                    const std::string* text = nullptr);
// The same steps for bytes made while the save goes: produce puts them, in order, through the
// function it is given. A failed write is the save's failure; whatever produce throws ends the
// save, leaving the target as it was.
using SavePut = std::function<void(std::string_view)>;
void SaveProduced(const std::string& path, bool allow_owner_change,
                  const std::function<void(const SavePut& put)>& produce);

// The serialiser's half of a save (writer.cpp): the document, or text in its place, or what
// produce makes, written to fd. Returns the errno of a write that failed, or 0; a document the
// writer refuses throws as xml() does.
int WriteDocument(int fd, const IXMLDOMNode* doc, const std::string* text,
                  const std::function<void(const SavePut&)>* produce);

}  // namespace dom
}  // namespace nexloS

#endif  // WAGEMILL_RUNTIME_DOM_SAVE_H_
