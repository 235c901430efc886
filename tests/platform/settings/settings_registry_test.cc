// Tests of the registry key store: typed values, keys, errors and a damaged store file.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <fstream>
#include <string>

#include "platform/win32.h"

namespace {

// The store file lies under the temporary config home (`orvane/registry`, appended to directly
// below).
class SettingsRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/orvane_registry_XXXXXX";
    dir_ = mkdtemp(tmpl);
    setenv("XDG_CONFIG_HOME", dir_.c_str(), 1);
  }
  void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }
  // Creates or opens a key under HKCU with all access. A failure is a non-fatal expectation, so a
  // null key may be returned.
  HKEY Create(const char* path, DWORD* disposition = nullptr) {
    HKEY key = nullptr;
    EXPECT_EQ(
        RegCreateKeyExA(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, disposition),
        static_cast<LONG>(ERROR_SUCCESS));
    return key;
  }
  std::string dir_;
};

TEST_F(SettingsRegistry, ValuesKeepTheirTypeAndBytesAcrossHandles) {
  DWORD disposition;
  HKEY key = Create("Software\\Amber Quill\\demo\\表示", &disposition);
  EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
  DWORD v = 0x12345678;
  // Kept as the bytes lie in memory, so 0x12345678 reads back as 78 56 34 12 in the table below.
  ASSERT_EQ(RegSetValueExA(key, "Int", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  // Six bytes, the terminator included. '|', '%' and the newline are kept byte for byte.
  ASSERT_EQ(RegSetValueExA(key, "Text", 0, REG_SZ, reinterpret_cast<const BYTE*>("a|b%\n"), 6), 0);
  const BYTE bin[] = {0, 0xFF, '|', '\n'};
  ASSERT_EQ(RegSetValueExA(key, "Bin", 0, REG_BINARY, bin, 4), 0);
  // A `REG_DWORD` value of 3 bytes is refused.
  EXPECT_EQ(RegSetValueExA(key, "Bad", 0, REG_DWORD, bin, 3), static_cast<LONG>(ERROR_INVALID_PARAMETER));
  RegCloseKey(key);

  // The same path in other case opens the existing key.
  key = Create("SOFTWARE\\amber quill\\DEMO\\表示", &disposition);
  EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
  struct Case {
    const char* name;
    DWORD type;
    std::string bytes;
  } cases[] = {{"int", REG_DWORD, std::string("\x78\x56\x34\x12", 4)},
               {"TEXT", REG_SZ, std::string("a|b%\n\0", 6)},
               {"bin", REG_BINARY, std::string("\0\xFF|\n", 4)}};
  for (const Case& c : cases) {
    DWORD type = 0, size = 0;
    // With no data buffer, the query reports the type and the size needed.
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, nullptr, &size), 0) << c.name;
    EXPECT_EQ(type, c.type);
    ASSERT_EQ(size, c.bytes.size());
    std::string data(size, '\0');
    // One byte short: `ERROR_MORE_DATA`, with the size set to the full need.
    DWORD small = size - 1;
    EXPECT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &small),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(small, size);
    ASSERT_EQ(RegQueryValueExA(key, c.name, nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size), 0);
    EXPECT_EQ(data, c.bytes);
  }
  EXPECT_EQ(RegQueryValueExA(key, "missing", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // Value names are deleted without regard to case.
  EXPECT_EQ(RegDeleteValueA(key, "INT"), 0);
  EXPECT_EQ(RegQueryValueExA(key, "int", nullptr, nullptr, nullptr, nullptr),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  RegCloseKey(key);
  // A second close of the same handle is refused.
  EXPECT_EQ(RegCloseKey(key), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(SettingsRegistry, OpenNeedsAnExistingKeyAndDeleteNeedsNoSubKeys) {
  HKEY key = nullptr;
  EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, KEY_READ, &key),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // Creating X\Y creates X as well, so X can then be opened.
  RegCloseKey(Create("Software\\X\\Y"));
  ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\X", 0, KEY_READ, &key), 0);
  RegCloseKey(key);
  // HKLM is separate from HKCU: the key made under HKCU is not found there.
  EXPECT_EQ(RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\X", 0, KEY_READ, &key),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // A key that still has subkeys cannot be deleted.
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\X"), static_cast<LONG>(ERROR_ACCESS_DENIED));
  EXPECT_EQ(RegDeleteKeyA(HKEY_CURRENT_USER, "Software\\X\\Y"), 0);
  EXPECT_EQ(RegSetValueExA(reinterpret_cast<HKEY>(0x99), "v", 0, REG_SZ, nullptr, 0),
            static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(SettingsRegistry, DamagedLinesOfTheStoreAreSkipped) {
  HKEY key = Create("Software\\Keep");
  DWORD v = 5;
  ASSERT_EQ(RegSetValueExA(key, "v", 0, REG_DWORD, reinterpret_cast<BYTE*>(&v), 4), 0);
  {
    // Opened in append mode, so the value written above stays in the file.
    std::ofstream out(dir_ + "/orvane/registry", std::ios::app | std::ios::binary);
    out << "V|HKCU\\Software\\Keep|w|4|0G\nV|HKCU|%Z|1|00\nV|||\ngarbage\n\xFF\xFE|%\nV|HKCU\\Software\\Keep|"
           "u|4|050000\n";
  }
  DWORD type, size = 4, got = 0;
  // "w" is named only in a damaged line, so it is not found.
  EXPECT_EQ(RegQueryValueExA(key, "w", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size),
            static_cast<LONG>(ERROR_FILE_NOT_FOUND));
  // The well-formed line after the damaged ones is still read.
  ASSERT_EQ(RegQueryValueExA(key, "u", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), 0);
  EXPECT_EQ(got, 5u);
  // Reset, because the query above set `size` to the value's length.
  size = 4;
  // "v", written before the damaged lines, survives them.
  ASSERT_EQ(RegQueryValueExA(key, "v", nullptr, &type, reinterpret_cast<BYTE*>(&got), &size), 0);
  RegCloseKey(key);
}

}  // namespace
