// The settings store against the system's own registry (or its POSIX stand-in).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "platform/platform.h"
#include "shell/profile_store.h"
#include "support/registry_sandbox.h"

namespace dovrin {
namespace {

// Checks where the store puts its values, what its calls return, and when it creates keys. SetUp
// names the store after the sandbox's maker, so each test works under Software\<maker>\Dovrin
// below the current user. Reads and writes go through the store, while keyExists, storedSize and
// storeRaw call the registry functions directly, so that the store is not its own witness. In
// these tests a read returns 1 when the key could be opened, even if the value then comes from the
// default, and 0 when there was no key.
class ProfileStoreTest : public testing::Test {
 protected:
  void SetUp() override { store_.setNames(sandbox_.maker().c_str(), "Dovrin"); }

  // `below` must bring its own leading backslash: key("\\Dovrin") is the store's key, key() the
  // maker's key above it.
  std::string key(const std::string& below = "") const {
    return "Software\\" + sandbox_.maker() + below;
  }
  // Opening never creates a key, unlike RegCreateKeyA, so asking does not disturb what the test
  // checks.
  bool keyExists(const std::string& path) const {
    platform::HKey opened = 0;
    if (platform::RegOpenKeyExA(platform::kCurrentUser, path.c_str(), platform::kKeyQueryValue,
                                &opened) != platform::kErrorSuccess) {
      return false;
    }
    platform::RegCloseKey(opened);
    return true;
  }
  // The value's type and size as the registry reports them, or -1 without the value.
  long storedSize(const std::string& path, const char* name, std::uint32_t* type) const {
    platform::HKey opened = 0;
    if (platform::RegOpenKeyExA(platform::kCurrentUser, path.c_str(), platform::kKeyQueryValue,
                                &opened) != platform::kErrorSuccess) {
      return -1;
    }
    unsigned char data[1024];
    std::uint32_t size = sizeof data;
    const long error = platform::RegQueryValueExA(opened, name, type, data, &size);
    platform::RegCloseKey(opened);
    return error == platform::kErrorSuccess ? static_cast<long>(size) : -1;
  }
  // Writes past the store, so a test can plant a value of any length. The size counts the closing
  // zero. A failed ASSERT_EQ leaves only this helper, not the test that called it.
  void storeRaw(const char* name, const std::string& text) {
    platform::HKey opened = 0;
    ASSERT_EQ(platform::RegCreateKeyA(platform::kCurrentUser, key("\\Dovrin").c_str(), &opened),
              platform::kErrorSuccess);
    platform::RegSetValueExA(opened, name, platform::kRegSz,
                             reinterpret_cast<const unsigned char*>(text.c_str()),
                             static_cast<std::uint32_t>(text.size() + 1));
    platform::RegCloseKey(opened);
  }

  test::RegistrySandbox sandbox_;
  ProfileStore store_;
  // Starts with text no test expects, so a read that left the buffer alone would show.
  char result_[platform::kMaxValueSize] = "garbage";
};

TEST_F(ProfileStoreTest, AFirstReadGivesTheDefaultAndCreatesNothing) {
  EXPECT_EQ(store_.readString("", "latepath", result_, "c:\\"), 0);
  EXPECT_STREQ(result_, "c:\\");
  EXPECT_FALSE(keyExists(key()));
  // A null default reads as an empty text; the buffer still held "c:\" from the read before, so it
  // must have been overwritten.
  EXPECT_EQ(store_.readString("", "latepath", result_, nullptr), 0);
  EXPECT_STREQ(result_, "");
}

TEST_F(ProfileStoreTest, AFirstWriteCreatesTheKeyAndTheKeysAboveIt) {
  EXPECT_EQ(store_.writeString("", "latepath", "D:\\Downloads\\"), 1);
  EXPECT_TRUE(keyExists(key()));
  EXPECT_TRUE(keyExists(key("\\Dovrin")));
  std::uint32_t type = 0;
  EXPECT_EQ(storedSize(key("\\Dovrin"), "latepath", &type), 14);  // 13 characters and the zero
  EXPECT_EQ(type, platform::kRegSz);
  EXPECT_EQ(store_.readString("", "latepath", result_, "c:\\"), 1);
  EXPECT_STREQ(result_, "D:\\Downloads\\");
}

TEST_F(ProfileStoreTest, AMissingValueInAnExistingKeyGivesTheDefault) {
  store_.writeString("", "other", "x");
  // The write of "other" made the key, hence 1 here, although the text is the default.
  EXPECT_EQ(store_.readString("", "latepath", result_, "c:\\"), 1);
  EXPECT_STREQ(result_, "c:\\");
}

TEST_F(ProfileStoreTest, ASectionAddressesTheSubkey) {
  EXPECT_EQ(store_.writeString("Section", "latepath", "E:\\x\\"), 1);
  std::uint32_t type = 0;
  // Five characters and the zero.
  EXPECT_EQ(storedSize(key("\\Dovrin\\Section"), "latepath", &type), 6);
  EXPECT_EQ(storedSize(key("\\Dovrin"), "latepath", &type), -1);
  EXPECT_EQ(store_.readString("Section", "latepath", result_, "c:\\"), 1);
  EXPECT_STREQ(result_, "E:\\x\\");
  EXPECT_EQ(store_.readString("", "latepath", result_, "c:\\"), 1);
  EXPECT_STREQ(result_, "c:\\");
}

TEST_F(ProfileStoreTest, TheLongestValueThatFitsReadsBackExactly) {
  // With its closing zero this fills result_ to the last byte.
  const std::string longest(platform::kMaxValueSize - 1, 'v');
  store_.writeString("", "latepath", longest.c_str());
  EXPECT_EQ(store_.readString("", "latepath", result_, "default"), 1);
  EXPECT_EQ(std::string(result_), longest);
  store_.writeString("", "latepath", "");  // an empty text is a value like any other
  EXPECT_EQ(store_.readString("", "latepath", result_, "default"), 1);
  EXPECT_STREQ(result_, "");
}

TEST_F(ProfileStoreTest, AValueTooLongToReadKeepsTheDefault) {
  // One character more than the longest: with the zero it is kMaxValueSize + 1 bytes, and no
  // cut-off part of it may reach the caller.
  storeRaw("latepath", std::string(platform::kMaxValueSize, 'v'));
  EXPECT_EQ(store_.readString("", "latepath", result_, "c:\\"), 1);
  EXPECT_STREQ(result_, "c:\\");
  storeRaw("latepath", std::string(platform::kMaxValueSize + 300, 'v'));
  EXPECT_EQ(store_.readString("", "latepath", result_, "c:\\"), 1);
  EXPECT_STREQ(result_, "c:\\");
}

TEST_F(ProfileStoreTest, NamesThatDoNotFitAddressNoKey) {
  ProfileStore store;
  store.setNames(std::string(300, 'm').c_str(), "Dovrin");
  EXPECT_EQ(store.openKey("", platform::kKeyWrite), 0u);
  EXPECT_EQ(store.writeString("", "latepath", "x"), 0);
  EXPECT_EQ(store.readString("", "latepath", result_, "c:\\"), 0);
  EXPECT_STREQ(result_, "c:\\");
  // A store never given names opens nothing either, even with write access.
  ProfileStore unnamed;
  EXPECT_EQ(unnamed.openKey("", platform::kKeyWrite), 0u);
}

TEST_F(ProfileStoreTest, OnlyAWriteAccessCreatesAKey) {
  EXPECT_EQ(store_.openKey("", platform::kKeyQueryValue), 0u);
  EXPECT_FALSE(keyExists(key("\\Dovrin")));
  const platform::HKey created = store_.openKey("", platform::kKeyWrite);
  EXPECT_NE(created, 0u);
  // The caller owns the handle openKey returns and gives it back through closeKey.
  store_.closeKey(created);
  EXPECT_TRUE(keyExists(key("\\Dovrin")));
}

}  // namespace
}  // namespace dovrin
