/*
 * Tests both binary value classes through their public interface: text in, bytes out and back, and
 * who owns the buffer after a copy, a move or SetData. Tables of cases pin down the conversions,
 * including skipped characters, odd lengths and line breaks. The ownership tests compare buffer
 * addresses to tell a copy from a handover, then change the source bytes to show that copies are
 * independent. The two Bytes helpers turn a buffer into a std::string so that contents can be
 * compared by value.
 */
#include "wagemill/schema_types/schema_binary.h"

#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

namespace nexloS {
namespace {

// The size is passed along, so zero bytes inside the data survive. A null buffer is mapped to the
// empty string, since std::string must not be built from a null pointer.
std::string Bytes(CSchemaBase64Binary& b) {
  return b.GetData() != nullptr ? std::string(reinterpret_cast<const char*>(b.GetData()),
                                              static_cast<std::size_t>(b.GetSize()))
                                : std::string();
}

std::string Bytes(CSchemaHexBinary& b) {
  return b.GetData() != nullptr ? std::string(reinterpret_cast<const char*>(b.GetData()),
                                              static_cast<std::size_t>(b.GetSize()))
                                : std::string();
}

// The string is taken by value because the constructor wants a pointer to non-const bytes. With
// copy true the object does not depend on this local string.
CString Base64Of(std::string bytes, int max_line_length = 0) {
  CSchemaBase64Binary b(reinterpret_cast<unsigned char*>(bytes.data()),
                        static_cast<int>(bytes.size()), true);
  b.SetMaxLineLength(max_line_length);
  return CString(b);
}

TEST(SchemaBase64, Encodes) {
  struct Case {
    const char* bytes;
    const char* text;
  };
  // Lengths 0 to 6 reach both kinds of padding and the unpadded end. The last case reaches the two
  // highest indexes: FB FF BF splits into 62, 63, 62, 63.
  const Case kCases[] = {{"", ""},
                         {"M", "TQ=="},
                         {"Ma", "TWE="},
                         {"Man", "TWFu"},
                         {"foob", "Zm9vYg=="},
                         {"fooba", "Zm9vYmE="},
                         {"foobar", "Zm9vYmFy"},
                         {"\xFB\xFF\xBF", "+/+/"}};
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Base64Of(c.bytes), c.text);
  }
  CSchemaBase64Binary empty;
  EXPECT_EQ(CString(empty), "");
  EXPECT_EQ(empty.GetData(), nullptr);
  EXPECT_EQ(empty.GetSize(), 0);
}

TEST(SchemaBase64, DecodesSkippingEverythingOutsideTheAlphabet) {
  struct Case {
    std::string text;
    std::string bytes;
  };
  // One literal is broken up after \x01 because the F that follows is a hexadecimal digit and
  // would become part of the escape. "TQ==TQ==" counts as the four characters TQTQ, hence three
  // bytes and not two.
  const Case kCases[] = {
      {"TWFu", "Man"},
      {"T W F u", "Man"},
      {"TWFu\r\n", "Man"},
      {"==TWFu", "Man"},
      {"\x80\xFF"
       "TW\x01"
       "Fu",
       "Man"},
      {"TWE=", "Ma"},
      {"TQ", "M"},
      {"TWE", "Ma"},
      {"T", ""},
      {"=", ""},
      {"", ""},
      {"!!! ===", ""},
      {"TQ==TQ==", "\x4D\x04\xD0"},  // a pad does not end the data
      {"TWFu=TWE", "ManMa"},
      {std::string("TW\0Fu", 5), "Man"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    // The text is a std::string, so the case with an embedded zero arrives with its full length of
    // 5.
    CSchemaBase64Binary b(c.text);
    EXPECT_EQ(Bytes(b), c.bytes);
    EXPECT_EQ(b.GetSize(), static_cast<int>(c.bytes.size()));
    // No bytes must mean a null pointer, not an empty allocation.
    if (c.bytes.empty()) {
      EXPECT_EQ(b.GetData(), nullptr);
    }
  }
  // The cast selects the C string constructor, which must not pass null on to strlen.
  EXPECT_EQ(CSchemaBase64Binary(static_cast<const char*>(nullptr)).GetSize(), 0);
  EXPECT_EQ(CSchemaBase64Binary("TWFu").GetSize(), 3);
}

TEST(SchemaBase64, EveryByteValueRoundTrips) {
  std::string all;
  for (int i = 0; i < 256; ++i) all += static_cast<char>(i);
  // The lengths run 0, 37, 74 and so on to 222. As 37 leaves 1 when divided by 3, they pass
  // through all three remainders and so all three endings of the text.
  for (std::size_t length = 0; length <= all.size(); length += 37) {
    const std::string bytes = all.substr(all.size() - length);
    // 0 writes one line and 4 breaks after every full group, so decoding also has to skip the CR
    // LFs that encoding put in.
    for (int line : {0, 4, 76}) {
      CSchemaBase64Binary decoded(Base64Of(bytes, line));
      EXPECT_EQ(Bytes(decoded), bytes) << length << " bytes, line " << line;
    }
  }
}

TEST(SchemaBase64, BreaksLinesAtMultiplesOfFour) {
  struct Case {
    int size;
    int max_line_length;
    std::vector<std::size_t> lines;  // lengths of the lines between CR LFs
    bool ends_with_break;
  };
  // 57 bytes fill a line of 76 exactly, so the text ends with a break; one byte more adds a padded
  // group that gets none. Limit 6 rounds up to 8, limit 1 to 4. The limit of 2147483647 would
  // overflow if it were rounded up in int.
  const Case kCases[] = {
      {57, 76, {76}, true},
      {58, 76, {76, 4}, false},
      {114, 76, {76, 76}, true},
      {115, 76, {76, 76, 4}, false},
      {6, 6, {8}, true},
      {9, 6, {8, 4}, false},
      {7, 6, {8, 4}, false},
      {3, 1, {4}, true},
      {5, 1, {4, 4}, false},
      {100, 0, {136}, false},
      {100, -3, {136}, false},
      {2, 76, {4}, false},
      {300, 2147483647, {400}, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(testing::Message() << c.size << " bytes, line " << c.max_line_length);
    const std::string bytes(static_cast<std::size_t>(c.size), '\xA5');
    const CString text = Base64Of(bytes, c.max_line_length);
    std::vector<std::size_t> lines;
    std::size_t start = 0;
    // Each pass records the length up to a CR LF and moves start behind it. If the text ends with
    // a break, start finishes at text.size() and there is no last line to add.
    for (std::size_t pos; (pos = text.find("\r\n", start)) != CString::npos; start = pos + 2) {
      lines.push_back(pos - start);
    }
    const bool ends_with_break = start == text.size();
    if (!ends_with_break) lines.push_back(text.size() - start);
    EXPECT_EQ(lines, c.lines);
    EXPECT_EQ(ends_with_break, c.ends_with_break);
    // Checks both ways: a single unbroken line holds no CR or LF at all, and every other case
    // holds some.
    EXPECT_EQ(text.find_first_of("\r\n", 0) == CString::npos,
              c.lines.size() == 1 && !c.ends_with_break);
  }
}

TEST(SchemaBase64, BorrowedBuffersAreNeverFreed) {
  // An array on the stack: if the class freed it by mistake, delete[] would be given memory that
  // did not come from new.
  unsigned char buffer[] = {'M', 'a', 'n'};
  {
    CSchemaBase64Binary borrowed(buffer, 3, false);
    EXPECT_EQ(borrowed.GetData(), buffer);
    borrowed.SetMaxLineLength(4);
    CSchemaBase64Binary copy(borrowed);
    EXPECT_NE(copy.GetData(), buffer);
    EXPECT_EQ(CString(copy), "TWFu\r\n");  // the line length is copied too
    CSchemaBase64Binary assigned(CString("TQ=="));
    assigned = borrowed;
    EXPECT_NE(assigned.GetData(), buffer);
    // The change shows through the borrowing object only; the two copies were made before it and
    // keep 'M'.
    buffer[0] = 'X';
    EXPECT_EQ(Bytes(copy), "Man");
    EXPECT_EQ(Bytes(assigned), "Man");
    EXPECT_EQ(Bytes(borrowed), "Xan");
    // Replacing a borrowed buffer leaves it alone, too.
    borrowed.SetData(buffer, 2, true);
    EXPECT_NE(borrowed.GetData(), buffer);
    // Borrows again, so that the destructor at the end of the block meets a borrowed buffer and
    // not the copy made just before.
    borrowed.SetData(buffer, 3, false);
  }
  EXPECT_EQ(buffer[1], 'a');
}

TEST(SchemaBase64, CopiesOwnTheirBytes) {
  unsigned char source[] = {1, 2, 3, 4};
  CSchemaBase64Binary owned(source, 4, true);
  EXPECT_NE(owned.GetData(), source);
  source[0] = 9;
  EXPECT_EQ(owned.GetData()[0], 1);
  // The reference names the same object, so the next assignment copies from the buffer it is about
  // to replace.
  const CSchemaBase64Binary& same = owned;
  owned = same;  // self-assignment keeps the bytes
  EXPECT_EQ(Bytes(owned), std::string("\x01\x02\x03\x04", 4));
  // Borrowing the object's own buffer takes a copy before the old buffer goes.
  owned.SetData(owned.GetData() + 1, 3, false);
  EXPECT_EQ(Bytes(owned), std::string("\x02\x03\x04", 3));
  // The same overlap with copy true: the source is the object's own buffer, which must be read
  // before it is freed.
  owned.SetData(owned.GetData(), 2, true);
  EXPECT_EQ(Bytes(owned), std::string("\x02\x03", 2));
  // A null pointer gives no data whatever the size says; the next call has a valid pointer but a
  // negative size, with the same result.
  owned.SetData(nullptr, 5, true);
  EXPECT_EQ(owned.GetSize(), 0);
  owned.SetData(source, -1, true);
  EXPECT_EQ(owned.GetData(), nullptr);
  EXPECT_EQ(CSchemaBase64Binary(nullptr, 3, false).GetSize(), 0);
}

// A move hands the buffer over as it was held, owned or borrowed, and leaves no data behind.
TEST(SchemaBase64, MovesHandTheBufferOver) {
  unsigned char buffer[] = {'M', 'a', 'n'};
  {
    // The inner block makes the destructors run before the last check reads the array.
    CSchemaBase64Binary borrowed(buffer, 3, false);
    borrowed.SetMaxLineLength(4);
    CSchemaBase64Binary moved(std::move(borrowed));
    // The same address shows that the move took the borrowed pointer over without copying the
    // bytes.
    EXPECT_EQ(moved.GetData(), buffer);
    EXPECT_EQ(CString(moved), "TWFu\r\n");
    EXPECT_EQ(borrowed.GetData(), nullptr);
    EXPECT_EQ(borrowed.GetSize(), 0);

    CSchemaBase64Binary owned(CString("TQ=="));
    // Kept for comparison: after the move the other object must hold this same allocation.
    const unsigned char* bytes = owned.GetData();
    moved = std::move(owned);  // the borrowed buffer is let go, not freed
    EXPECT_EQ(moved.GetData(), bytes);
    EXPECT_EQ(Bytes(moved), "M");
    EXPECT_EQ(owned.GetData(), nullptr);
    CSchemaBase64Binary& same = moved;
    // Self-move must return early, or the buffer would be released before it is taken over.
    moved = std::move(same);
    EXPECT_EQ(Bytes(moved), "M");
    owned = CSchemaBase64Binary(buffer, 2, true);  // a moved-from object takes data again
    EXPECT_EQ(Bytes(owned), "Ma");
  }
  EXPECT_EQ(buffer[0], 'M');
}

TEST(SchemaHex, ReadsPairsWithInvalidDigitsAsZero) {
  struct Case {
    const char* text;
    std::string bytes;
    const char* written;
  };
  // An odd last digit is dropped, so "0aF" gives one byte and "F" none. 'G' and the blank count as
  // 0, so "G1" and " 1" both give 01. The single zero byte is built with a count because a C
  // string would end at it.
  const Case kCases[] = {
      {"0aFF", "\x0A\xFF", "0AFF"},
      {"0aF", "\x0A", "0A"},
      {"zz", std::string(1, '\0'), "00"},
      {"G1", "\x01", "01"},
      {" 1", "\x01", "01"},
      {"", "", ""},
      {"F", "", ""},
      {"fF0a9", "\xFF\x0A", "FF0A"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.text);
    CSchemaHexBinary hex(c.text);
    EXPECT_EQ(Bytes(hex), c.bytes);
    EXPECT_EQ(CString(hex), c.written);
    if (c.bytes.empty()) {
      EXPECT_EQ(hex.GetData(), nullptr);
    }
  }
  // Builds the digits of all 256 byte values in upper case, the case the class writes, so that the
  // text must come back unchanged.
  std::string all;
  for (int i = 0; i < 256; ++i) {
    all += "0123456789ABCDEF"[i >> 4];
    all += "0123456789ABCDEF"[i & 15];
  }
  CSchemaHexBinary every(all);
  EXPECT_EQ(every.GetSize(), 256);
  EXPECT_EQ(CString(every), all);
  EXPECT_EQ(CString(CSchemaHexBinary()), "");
  EXPECT_EQ(CSchemaHexBinary(static_cast<const char*>(nullptr)).GetSize(), 0);
}

TEST(SchemaHex, CopiesAreDeepAndFreedOnce) {
  CSchemaHexBinary a(CString("0102"));
  CSchemaHexBinary b(CString("FFFFFF"));
  // The target held three bytes and the source two, so the size must be replaced along with the
  // buffer.
  b = a;
  EXPECT_NE(b.GetData(), a.GetData());
  EXPECT_EQ(CString(b), "0102");
  // Writes through the non-const GetData; b still reads "0102" because its buffer is its own.
  a.GetData()[0] = 0xEE;
  EXPECT_EQ(CString(b), "0102");
  CSchemaHexBinary c(a);
  EXPECT_NE(c.GetData(), a.GetData());
  EXPECT_EQ(CString(c), "EE02");
  const CSchemaHexBinary& same = c;
  c = same;
  EXPECT_EQ(CString(c), "EE02");
  CSchemaHexBinary empty;
  // Assigning from an object without data must free the old bytes and leave null and 0.
  c = empty;
  EXPECT_EQ(c.GetData(), nullptr);
  EXPECT_EQ(c.GetSize(), 0);
}

TEST(SchemaHex, MovesHandTheBufferOver) {
  CSchemaHexBinary a(CString("0102"));
  // The address is followed through two moves, first into a new object and then into one that
  // already holds bytes of its own.
  const unsigned char* bytes = a.GetData();
  CSchemaHexBinary b(std::move(a));
  EXPECT_EQ(b.GetData(), bytes);
  EXPECT_EQ(a.GetData(), nullptr);
  EXPECT_EQ(a.GetSize(), 0);
  CSchemaHexBinary c(CString("FFFF"));
  c = std::move(b);
  EXPECT_EQ(c.GetData(), bytes);
  EXPECT_EQ(CString(c), "0102");
  EXPECT_EQ(CString(b), "");
  CSchemaHexBinary& same = c;
  // The self-move guard is what keeps these bytes from being deleted.
  c = std::move(same);
  EXPECT_EQ(CString(c), "0102");
}

}  // namespace
}  // namespace nexloS
