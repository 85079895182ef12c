// Helpers shared by the test programs.
#ifndef WAGEMILL_TESTS_SUPPORT_TEST_SUPPORT_H_
#define WAGEMILL_TESTS_SUPPORT_TEST_SUPPORT_H_

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>

#include "wagemill/platform/com_error.h"
#include "wagemill/runtime/xml_exception.h"

namespace wagemill_testing {

// Expects fn to throw CXmlException with code 0 and exactly this message.
template <typename Fn>
void ExpectXmlError(Fn&& fn, const std::string& message) {
  try {
    fn();
  } catch (const nexloS::CXmlException& e) {
    EXPECT_EQ(e.GetCode(), 0);
    EXPECT_EQ(e.GetMessage(), message);
    return;
  }
  ADD_FAILURE() << "no CXmlException, wanted \"" << message << "\"";
}

// Expects fn to throw _com_error with this status and a description holding fragment.
template <typename Fn>
void ExpectComError(Fn&& fn, nexloS::HRESULT hr, const std::string& fragment = "") {
  try {
    fn();
  } catch (const nexloS::_com_error& e) {
    EXPECT_EQ(e.Error(), hr) << e.Description();
    EXPECT_NE(e.Description().find(fragment), std::string::npos) << e.Description();
    return;
  }
  ADD_FAILURE() << "no _com_error";
}

// The message of the CXmlException (code 0) that validate throws, or "" when it returns.
inline std::string ValidationMessage(const std::function<void()>& validate) {
  try {
    validate();
  } catch (const nexloS::CXmlException& e) {
    EXPECT_EQ(e.GetCode(), 0);
    return e.GetMessage();
  }
  return "";
}

inline std::string ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// A fresh directory, removed with everything in it.
class TempDir {
 public:
  TempDir() {
    char pattern[] = "/tmp/wagemill-test-XXXXXX";
    m_path = mkdtemp(pattern);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::permissions(m_path, std::filesystem::perms::owner_all, ec);
    std::filesystem::remove_all(m_path, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const std::filesystem::path& path() const { return m_path; }
  std::filesystem::path operator/(const std::string& name) const { return m_path / name; }

 private:
  std::filesystem::path m_path;
};

// A file of this text in the temporary folder, removed with the object.
class TempFile {
 public:
  explicit TempFile(const std::string& text) {
    static int counter = 0;
    m_path =
        std::filesystem::temp_directory_path() /
        ("wagemill_test_" + std::to_string(::getpid()) + "_" + std::to_string(++counter) + ".xml");
    std::ofstream(m_path, std::ios::binary) << text;
  }
  ~TempFile() { std::filesystem::remove(m_path); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  std::string Path() const { return m_path.string(); }

 private:
  std::filesystem::path m_path;
};

}  // namespace wagemill_testing

#endif  // WAGEMILL_TESTS_SUPPORT_TEST_SUPPORT_H_
